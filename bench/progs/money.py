"""money: savings accounts over ten years, as bench/progs/money.tav does it."""
import sys


def main():
    n = int(sys.argv[1])
    total, opening = 0.0, 100.0
    for _ in range(n):
        b = opening
        for _ in range(120):
            b = b + b * 0.004375 * 0.75 + 8.75
        total += b
        opening += 0.01
    sys.stdout.write("0%d" % int(total / n * 100.0))


main()
