/* Reference for calls.tav: 10^7 calls of a function that is not inlined. */
#include <stdio.h>

__attribute__((noinline)) static unsigned short a(void) {
  volatile unsigned short x = 1, y = 2;
  return (unsigned short)(x + y);
}

int main(void) {
  volatile unsigned short sink = 0;
  for (int i = 0; i < 1000; ++i)
    for (int j = 0; j < 10000; ++j) sink = a();
  (void)sink;
  fputs("D", stdout);
  return 0;
}
