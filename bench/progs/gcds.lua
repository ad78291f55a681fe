-- gcds: the sum of gcd(i, j) for i and j from 1 to N, modulo 65536, as bench/progs/gcds.tav.
local n, s = tonumber(arg[1]), 0
for i = n, 1, -1 do
  for j = n, 1, -1 do
    local a, b = i, j
    while b ~= 0 do a, b = b, a % b end
    s = (s + a) % 65536
  end
end
io.write(s)
