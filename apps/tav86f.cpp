// tav86f: the TAV compiler and run-time with software reals.
#include "main.h"

int main(int argc, char** argv) { return tav::program_main(tav::Variant::Tav86f, argc, argv); }
