/* tak: the Takeuchi function of three arguments, as bench/progs/tak.tav does it. */
#include <stdio.h>
#include <stdlib.h>

static int tak(int x, int y, int z) {
  if (x <= y) return z;
  return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y));
}

int main(int argc, char** argv) {
  if (argc < 4) return 1;
  printf("%d", tak(atoi(argv[1]), atoi(argv[2]), atoi(argv[3])));
  return 0;
}
