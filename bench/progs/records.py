# records: N text records stored in fixed slots and hashed back, R times (as records.tav).
import sys


def main():
    n, r = int(sys.argv[1]), int(sys.argv[2])
    slots = [b""] * n
    h = 0
    for _ in range(r):
        for i in range(n):
            slots[i] = b"%d:%d" % (i, (37 * i + 11) % 1000)
        for i in range(n):
            for b in slots[i]:
                h = (h * 31 + b) & 0xFFFF
    print(h, end="")


main()
