/* collatz: the longest Collatz chain up to N with 32-bit integers, as bench/progs/collatz.tav. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  int n = argc > 1 ? atoi(argv[1]) : 1;
  int best_n = 1, best = 0;
  for (int i = 1; i <= n; ++i) {
    int x = i, steps = 0;
    while (x != 1) {
      ++steps;
      x = x % 2 ? 3 * x + 1 : x / 2;
    }
    if (steps > best) best = steps, best_n = i;
  }
  printf("0%d %d", best_n, best);
  return 0;
}
