// tav87: the TAV compiler and run-time with reals as the 8087 computes them.
#include "main.h"

int main(int argc, char** argv) { return tav::program_main(tav::Variant::Tav87, argc, argv); }
