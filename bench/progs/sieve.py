"""sieve: the sieve of Eratosthenes on 8191 flags, as bench/progs/sieve.tav does it."""
import sys


def main():
    runs = int(sys.argv[1])
    total = 0
    for _ in range(runs):
        flags = [True] * 8191
        count = 0
        for i in range(8191):
            if flags[i]:
                p = i + i + 3
                k = i + p
                while k <= 8190:
                    flags[k] = False
                    k += p
                count += 1
        total += count
    sys.stdout.write(str(total & 0xFFFF))


main()
