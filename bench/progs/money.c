/* money: savings accounts over ten years in doubles, as bench/progs/money.tav does it. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  long n = argc > 1 ? atol(argv[1]) : 1;
  double total = 0, opening = 100;
  for (long i = 0; i < n; ++i, opening += 0.01) {
    double b = opening;
    for (int m = 0; m < 120; ++m) b = b + b * 0.004375 * 0.75 + 8.75;
    total += b;
  }
  printf("0%d", (int)(total / (double)n * 100));
  return 0;
}
