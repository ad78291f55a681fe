/* gcds: the sum of gcd(i, j) for i and j from 1 to N, modulo 65536, as bench/progs/gcds.tav. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  int n = argc > 1 ? atoi(argv[1]) : 1;
  unsigned s = 0;
  for (int i = n; i > 0; --i)
    for (int j = n; j > 0; --j) {
      unsigned a = (unsigned)i, b = (unsigned)j;
      while (b != 0) {
        unsigned t = a % b;
        a = b;
        b = t;
      }
      s = (s + a) & 0xFFFF;
    }
  printf("%u", s);
  return 0;
}
