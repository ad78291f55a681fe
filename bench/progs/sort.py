"""sort: insertion sort of N pseudo-random 16-bit words, as bench/progs/sort.tav does it."""
import sys


def main():
    n = int(sys.argv[1])
    a = []
    x = 1
    for _ in range(n):
        a.append(x)
        x = (x * 25173 + 13849) & 0xFFFF
    for i in range(1, n):
        key = a[i]
        j = i
        while j > 0 and a[j - 1] > key:
            a[j] = a[j - 1]
            j -= 1
        a[j] = key
    h = 0
    for w in a:
        h = (h * 31 + w) & 0xFFFF
    sys.stdout.write("%d %d %d %d" % (a[0], a[n // 2], a[n - 1], h))


main()
