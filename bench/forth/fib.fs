\ The recursion of fib.tav, on 16-bit numbers.
: fib dup 2 < if exit then dup 1- recurse swap 2 - recurse + 65535 and ; 27 fib . bye
