/* sort: insertion sort of N pseudo-random 16-bit words, as bench/progs/sort.tav does it. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  int n = argc > 1 ? atoi(argv[1]) : 1;
  unsigned short* a = malloc(sizeof *a * (size_t)n);
  unsigned short x = 1;
  for (int i = 0; i < n; ++i) {
    a[i] = x;
    /* Unsigned constants avoid signed overflow; the cast keeps the low 16 bits, so 1 is followed
       by 39022. */
    x = (unsigned short)(x * 25173u + 13849u);
  }
  for (int i = 1; i < n; ++i) {
    unsigned short key = a[i];
    int j = i;
    /* Testing j first keeps a[-1] from being read. */
    while (j > 0 && a[j - 1] > key) {
      a[j] = a[j - 1];
      --j;
    }
    a[j] = key;
  }
  unsigned short h = 0;
  /* The hash depends on order: 1, 2 gives 33, but 2, 1 gives 63. */
  for (int i = 0; i < n; ++i) h = (unsigned short)(h * 31u + a[i]);
  printf("%u %u %u %u", a[0], a[n / 2], a[n - 1], h);
  free(a);
  return 0;
}
