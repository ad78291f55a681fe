/* records: N text records stored in fixed slots and hashed back, R times, as
   bench/progs/records.tav does it. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  int n = argc > 1 ? atoi(argv[1]) : 1, rounds = argc > 2 ? atoi(argv[2]) : 1;
  char(*slots)[16] = malloc((size_t)n * 16);
  unsigned char* lens = malloc((size_t)n);
  unsigned h = 0;
  for (int r = 0; r < rounds; ++r) {
    for (int i = 0; i < n; ++i)
      lens[i] = (unsigned char)sprintf(slots[i], "%d:%d", i, (37 * i + 11) % 1000);
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < lens[i]; ++k) h = (h * 31 + (unsigned char)slots[i][k]) & 0xFFFF;
  }
  printf("%u", h);
  free(slots);
  free(lens);
  return 0;
}
