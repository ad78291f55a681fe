\ The counting loops of loop.tav: 10^8 inner steps.
: l 10000 0 do 10000 0 do loop loop ; l ." D" bye
