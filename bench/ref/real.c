/* Reference for real.tav: the same multiply-adds on doubles. */
#include <stdio.h>

int main(void) {
  volatile double m = 1.0000001, a = 0.5;
  double x = 1.0;
  for (int i = 0; i < 10000000; ++i) x = x * m + a;
  printf("%g", x);
  return 0;
}
