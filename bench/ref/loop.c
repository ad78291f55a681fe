/* Reference for loop.tav: the same nested count-down loops in C. */
#include <stdio.h>

int main(void) {
  volatile unsigned short outer = 1000, inner;
  while (outer) {
    inner = 60000;
    while (inner) inner = (unsigned short)(inner - 1);
    outer = (unsigned short)(outer - 1);
  }
  fputs("done", stdout);
  return 0;
}
