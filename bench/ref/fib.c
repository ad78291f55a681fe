/* Reference for fib.tav: the same recursion on 16-bit numbers in C. */
#include <stdio.h>

static unsigned short fib(unsigned short n) {
  return n <= 1 ? n : (unsigned short)(fib((unsigned short)(n - 1)) + fib((unsigned short)(n - 2)));
}

int main(int argc, char** argv) {
  (void)argv;
  printf("%u", fib((unsigned short)(26 + argc)));
  return 0;
}
