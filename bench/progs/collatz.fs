\ collatz: the longest Collatz chain up to N, as bench/progs/collatz.tav does it.
next-arg s>number? drop d>s constant n
: steps ( x -- count )
  0 swap begin dup 1 <> while swap 1+ swap dup 1 and if 3 * 1+ else 2/ then repeat drop ;
: main 1 0 n 1+ 1 do i steps 2dup < if nip nip i swap else drop then loop
  swap ." 0" 0 .r space 0 .r ;
main bye
