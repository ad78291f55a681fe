\ tak: the Takeuchi function of three arguments, as bench/progs/tak.tav does it.
: tak ( x y z -- r )
  2 pick 2 pick <= if nip nip exit then
  2 pick 1- 2 pick 2 pick recurse >r
  over 1- over 4 pick recurse >r
  dup 1- 3 pick 3 pick recurse nip nip nip
  r> r> swap rot recurse ;
: get-arg ( -- n ) next-arg s>number? drop d>s ;
get-arg get-arg get-arg tak 0 .r bye
