-- collatz: the longest Collatz chain up to N, as bench/progs/collatz.tav does it.
local n, best_n, best = tonumber(arg[1]), 1, 0
for i = 1, n do
  local x, steps = i, 0
  while x ~= 1 do
    steps = steps + 1
    if x % 2 == 1 then x = 3 * x + 1 else x = x / 2 end
  end
  if steps > best then best, best_n = steps, i end
end
io.write(string.format("0%d %d", best_n, best))
