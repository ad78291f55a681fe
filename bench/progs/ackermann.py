"""ackermann: A(3, n) by plain recursion, as bench/progs/ackermann.tav does it."""
import sys


def ack(m, n):
    if m == 0:
        return n + 1
    if n == 0:
        return ack(m - 1, 1)
    return ack(m - 1, ack(m, n - 1))


sys.setrecursionlimit(100000)
sys.stdout.write(str(ack(3, int(sys.argv[1])) & 0xFFFF))
