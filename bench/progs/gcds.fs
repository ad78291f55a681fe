\ gcds: the sum of gcd(i, j) for i and j from 1 to N, modulo 65536, as bench/progs/gcds.tav.
: get-arg ( -- n ) next-arg s>number? drop d>s ;
get-arg constant n
: gcd ( a b -- g ) begin dup while tuck mod repeat drop ;
: main 0 1 n do 1 n do j i gcd + -1 +loop -1 +loop 65535 and 0 .r ;
main bye
