\ sieve: the sieve of Eratosthenes on 8191 flags, as bench/progs/sieve.tav does it.
next-arg s>number? drop d>s constant runs
create flags 8191 allot
: sieve ( -- count )
  flags 8191 1 fill 0
  8191 0 do
    flags i + c@ if
      i i + 3 + dup i + begin dup 8190 <= while 0 over flags + c! over + repeat 2drop 1+
    then
  loop ;
: main 0 runs 0 ?do sieve + loop 65535 and 0 .r ;
main bye
