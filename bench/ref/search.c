/* Reference for search.tav: the same text and the same searches with memmem. */
#define _GNU_SOURCE
#include <stdio.h>
#include <string.h>

int main(void) {
  static char text[60000];
  size_t n = 0;
  for (int i = 0; i < 2000; ++i) {
    memcpy(text + n, "lorem ipsum dolor sit amet, ", 28);
    n += 28;
  }
  memcpy(text + n, "NEEDLE", 6);
  n += 6;
  volatile size_t found = 0;
  for (int i = 0; i < 3000; ++i) {
    const char* p = memmem(text, n, "NEEDLE", 6);
    found += (size_t)(p - text);
  }
  fputs(found ? "found" : "", stdout);
  return 0;
}
