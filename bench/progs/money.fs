\ money: savings accounts over ten years, as bench/progs/money.tav does it.
next-arg s>number? drop d>s constant n
: main 0e 100e n 0 ?do
    fdup 120 0 do fdup 0.004375e f* 0.75e f* f+ 8.75e f+ loop frot f+ fswap 0.01e f+
  loop fdrop n s>f f/ 100e f* f>s ." 0" 0 .r ;
main bye
