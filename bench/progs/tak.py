"""tak: the Takeuchi function of three arguments, as bench/progs/tak.tav does it."""
import sys


def tak(x, y, z):
    if x <= y:
        return z
    return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y))


sys.stdout.write(str(tak(int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]))))
