/* integrate: two integrals by the midpoint rule in doubles, as bench/progs/integrate.tav does. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  long n = argc > 1 ? atol(argv[1]) : 1;
  double h = 1.0 / (double)n, s = 0, x = h * 0.5;
  for (long i = 0; i < n; ++i, x += h) s += 4 / (x * x + 1);
  int pi = (int)(s * h * 10000);
  s = 0;
  x = h * 0.5 + 1;
  for (long i = 0; i < n; ++i, x += h) s += 1 / x;
  printf("0%d 0%d", pi, (int)(s * h * 10000));
  return 0;
}
