/* sieve: the sieve of Eratosthenes on 8191 flags, as bench/progs/sieve.tav does it. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  int runs = argc > 1 ? atoi(argv[1]) : 1;
  static char flags[8191];
  unsigned total = 0;
  for (int r = 0; r < runs; ++r) {
    unsigned count = 0;
    for (int i = 0; i < 8191; ++i) flags[i] = 1;
    for (int i = 0; i <= 8190; ++i)
      if (flags[i]) {
        int p = i + i + 3;
        for (int k = i + p; k <= 8190; k += p) flags[k] = 0;
        ++count;
      }
    total += count;
  }
  printf("%u", total & 0xFFFF);
  return 0;
}
