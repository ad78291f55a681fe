\ The calls of calls.tav: 10^7 calls of a word that adds two literals.
: a 1 2 + ; : c 1000 0 do 10000 0 do a drop loop loop ; c ." D" bye
