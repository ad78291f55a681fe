/* newton: square roots by twenty Newton steps in doubles, as bench/progs/newton.tav does it. */
#include <stdio.h>
#include <stdlib.h>

static double root(double n) {
  double x = n;
  for (int i = 0; i < 20; ++i) x = (x + n / x) * 0.5;
  return x;
}

int main(int argc, char** argv) {
  long count = argc > 1 ? atol(argv[1]) : 1;
  double sum = 0, n = 1;
  for (long i = 0; i < count; ++i, n += 1) sum += root(n);
  n -= 1;
  printf("0%d 0%d", (int)(sum / n * 100), (int)(root(n) * 100));
  return 0;
}
