\ series: three series to N terms in floats, as bench/progs/series.tav does it.
next-arg s>number? drop d>s constant n
: .scaled ( r -- ) 10000e f* f>s ." 0" 0 .r ;
: squares 0e 1e n 0 ?do fdup fdup f* 1e fswap f/ frot f+ fswap 1e f+ loop fdrop ;
: wallis 1e 1e n 0 ?do fdup fdup f* 4e f* fdup 1e f- f/ frot f* fswap 1e f+ loop fdrop ;
: odds 0e 0e n 0 ?do
    fdup 4e f* 1e f+ fover 4e f* 3e f+ f* 8e fswap f/ frot f+ fswap 1e f+
  loop fdrop ;
squares .scaled space wallis .scaled space odds .scaled bye
