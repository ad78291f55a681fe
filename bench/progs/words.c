/* words: numbers written into a text and read back, as bench/progs/words.tav does it. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  int n = argc > 1 ? atoi(argv[1]) : 1, rounds = argc > 2 ? atoi(argv[2]) : 1;
  char* text = malloc((size_t)n * 7 + 1);
  unsigned total = 0;
  for (int r = 0; r < rounds; ++r) {
    size_t len = 0;
    for (int i = n; i >= 1; --i) len += (size_t)sprintf(text + len, "%d ", i);
    for (char* p = text; *p;) {
      char* end;
      total += (unsigned)strtol(p, &end, 10);
      p = end + 1;
    }
    total += (unsigned)len;
  }
  printf("%u", total & 0xFFFF);
  free(text);
  return 0;
}
