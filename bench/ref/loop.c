/* Reference for loop.tav: the same nested count-down loops in C. */
#include <stdio.h>

int main(void) {
  volatile unsigned short outer = 10000, inner;
  while (outer) {
    inner = 10000;
    while (inner) inner = (unsigned short)(inner - 1);
    outer = (unsigned short)(outer - 1);
  }
  fputs("D", stdout);
  return 0;
}
