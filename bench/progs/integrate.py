"""integrate: two integrals by the midpoint rule, as bench/progs/integrate.tav does it."""
import sys


def main():
    n = int(sys.argv[1])
    h = 1.0 / n
    s, x = 0.0, h * 0.5
    for _ in range(n):
        s += 4.0 / (x * x + 1.0)
        x += h
    pi = int(s * h * 10000.0)
    s, x = 0.0, h * 0.5 + 1.0
    for _ in range(n):
        s += 1.0 / x
        x += h
    sys.stdout.write("0%d 0%d" % (pi, int(s * h * 10000.0)))


main()
