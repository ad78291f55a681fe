"""collatz: the longest Collatz chain up to N, as bench/progs/collatz.tav does it."""
import sys


def main():
    n = int(sys.argv[1])
    best_n, best = 1, 0
    for i in range(1, n + 1):
        x, steps = i, 0
        while x != 1:
            steps += 1
            x = 3 * x + 1 if x % 2 else x // 2
        if steps > best:
            best, best_n = steps, i
    sys.stdout.write("0%d %d" % (best_n, best))


main()
