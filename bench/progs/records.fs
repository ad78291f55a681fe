\ records: N text records stored in fixed slots and hashed back, R times, as
\ bench/progs/records.tav does it.
: get-arg ( -- n ) next-arg s>number? drop d>s ;
get-arg constant n  get-arg constant rounds
create slots n 16 * allot
: slot ( i -- addr ) 16 * slots + ;
: build-one ( i -- )
  dup 37 * 11 + 1000 mod 0 <# #s [char] : hold 2drop dup 0 #s #> ( i c-addr u )
  rot slot 2dup c! 1+ swap move ;
: build n 0 ?do i build-one loop ;
: hash-one ( h i -- h ) slot count bounds ?do 31 * i c@ + 65535 and loop ;
: main 0 rounds 0 ?do build n 0 ?do i hash-one loop loop 0 .r ;
main bye
