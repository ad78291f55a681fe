"""series: three series to N terms in floats, as bench/progs/series.tav does it."""
import sys


def main():
    n = int(sys.argv[1])
    s, k = 0.0, 1.0
    for _ in range(n):
        s += 1.0 / (k * k)
        k += 1.0
    p, k = 1.0, 1.0
    for _ in range(n):
        f = k * k * 4.0
        p *= f / (f - 1.0)
        k += 1.0
    t, j = 0.0, 0.0
    for _ in range(n):
        t += 8.0 / ((j * 4.0 + 1.0) * (j * 4.0 + 3.0))
        j += 1.0
    sys.stdout.write("0%d 0%d 0%d" % (int(s * 10000.0), int(p * 10000.0), int(t * 10000.0)))


main()
