// tav86: the TAV compiler and run-time with bytes and 16-bit words.
#include "main.h"

int main(int argc, char** argv) { return tav::program_main(tav::Variant::Tav86, argc, argv); }
