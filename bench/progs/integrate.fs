\ integrate: two integrals by the midpoint rule, as bench/progs/integrate.tav does it.
next-arg s>number? drop d>s constant n
1e n s>f f/ fconstant h
: .scaled ( r -- ) h f* 10000e f* f>s ." 0" 0 .r ;
: arctan 0e h 0.5e f* n 0 ?do fdup fdup f* 1e f+ 4e fswap f/ frot f+ fswap h f+ loop fdrop ;
: log2 0e h 0.5e f* 1e f+ n 0 ?do fdup 1e fswap f/ frot f+ fswap h f+ loop fdrop ;
arctan .scaled space log2 .scaled bye
