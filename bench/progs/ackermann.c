/* ackermann: A(3, n) by plain recursion, as bench/progs/ackermann.tav does it. */
#include <stdio.h>
#include <stdlib.h>

static unsigned ack(unsigned m, unsigned n) {
  if (m == 0) return (n + 1) & 0xFFFF;
  if (n == 0) return ack(m - 1, 1);
  return ack(m - 1, ack(m, n - 1));
}

int main(int argc, char** argv) {
  printf("%u", ack(3, (unsigned)(argc > 1 ? atoi(argv[1]) : 1)));
  return 0;
}
