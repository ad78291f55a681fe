\ Start-up: gforth-fast doing nothing.
bye
