"""newton: square roots by twenty Newton steps, as bench/progs/newton.tav does it."""
import sys


def root(n):
    x = n
    for _ in range(20):
        x = (x + n / x) * 0.5
    return x


def main():
    count = int(sys.argv[1])
    total, n = 0.0, 1.0
    for _ in range(count):
        total += root(n)
        n += 1.0
    n -= 1.0
    sys.stdout.write("0%d 0%d" % (int(total / n * 100.0), int(root(n) * 100.0)))


main()
