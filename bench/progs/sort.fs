\ sort: insertion sort of N pseudo-random 16-bit words, as bench/progs/sort.tav does it.
next-arg s>number? drop d>s constant n
create a n cells allot
: cell@ ( i -- x ) cells a + @ ;
: cell! ( x i -- ) cells a + ! ;
: .u ( n -- ) 0 .r ;
: fill-a 1 n 0 ?do dup i cell! 25173 * 13849 + 65535 and loop drop ;
: sort-a n 1 ?do
    i cell@ i begin dup 0> while 2dup 1- cell@ < while dup 1- cell@ over cell! 1- repeat then cell!
  loop ;
: checksum 0 n 0 ?do 31 * i cell@ + 65535 and loop ;
fill-a sort-a
0 cell@ .u space n 2/ cell@ .u space n 1- cell@ .u space checksum .u bye
