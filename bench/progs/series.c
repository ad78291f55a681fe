/* series: three series to N terms in doubles, as bench/progs/series.tav does it. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  long n = argc > 1 ? atol(argv[1]) : 1;
  double s = 0, k = 1;
  for (long i = 0; i < n; ++i, k += 1) s += 1 / (k * k);
  double p = 1;
  k = 1;
  for (long i = 0; i < n; ++i, k += 1) {
    double f = k * k * 4;
    p *= f / (f - 1);
  }
  double t = 0, j = 0;
  for (long i = 0; i < n; ++i, j += 1) t += 8 / ((j * 4 + 1) * (j * 4 + 3));
  printf("0%d 0%d 0%d", (int)(s * 10000), (int)(p * 10000), (int)(t * 10000));
  return 0;
}
