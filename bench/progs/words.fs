\ words: numbers written into a text and read back, as bench/progs/words.tav does it.
: get-arg ( -- n ) next-arg s>number? drop d>s ;
get-arg constant n  get-arg constant rounds
create text n 7 * allot  variable len
: add-text ( c-addr u -- ) tuck text len @ + swap move len +! ;
: build len off 1 n do i s>d <# bl hold #s #> add-text -1 +loop ;
: sum-words ( -- u )
  0 0 text len @ bounds ?do
    i c@ bl = if + 0 else 10 * i c@ [char] 0 - + then
  loop drop ;
: main 0 rounds 0 ?do build sum-words + len @ + loop 65535 and 0 .r ;
main bye
