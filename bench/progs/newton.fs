\ newton: square roots by twenty Newton steps, as bench/progs/newton.tav does it.
next-arg s>number? drop d>s constant numbers
: newton-root ( n -- x ) fdup 20 0 do fover fover f/ f+ 0.5e f* loop fswap fdrop ;
: .scaled ( r -- ) 100e f* f>s ." 0" 0 .r ;
: main 0e 1e numbers 0 ?do fdup newton-root frot f+ fswap 1e f+ loop 1e f-
  fswap fover f/ .scaled space newton-root .scaled ;
main bye
