# gcds: the sum of gcd(i, j) for i and j from 1 to N, modulo 65536 (as gcds.tav).
import sys


def main():
    n = int(sys.argv[1])
    s = 0
    for i in range(n, 0, -1):
        for j in range(n, 0, -1):
            a, b = i, j
            while b != 0:
                a, b = b, a % b
            s = (s + a) & 0xFFFF
    print(s, end="")


main()
