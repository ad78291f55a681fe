"""words: numbers written into a text and read back, as bench/progs/words.tav does it."""
import sys


def main():
    n, rounds = int(sys.argv[1]), int(sys.argv[2])
    total = 0
    for _ in range(rounds):
        text = "".join("%d " % i for i in range(n, 0, -1))
        for word in text.split():
            total += int(word)
        total += len(text)
    sys.stdout.write(str(total & 0xFFFF))


main()
