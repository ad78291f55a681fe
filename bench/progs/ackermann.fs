\ ackermann: A(3, n) by plain recursion, as bench/progs/ackermann.tav does it.
: ack ( m n -- r )
  over 0= if nip 1+ exit then
  dup 0= if drop 1- 1 recurse exit then
  over swap 1- recurse swap 1- swap recurse ;
3 next-arg s>number? drop d>s ack 65535 and 0 .r bye
