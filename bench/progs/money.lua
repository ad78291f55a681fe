-- money: savings accounts over ten years, as bench/progs/money.tav does it.
local n, total, opening = tonumber(arg[1]), 0.0, 100.0
for _ = 1, n do
  local b = opening
  for _ = 1, 120 do b = b + b * 0.004375 * 0.75 + 8.75 end
  total = total + b
  opening = opening + 0.01
end
io.write(string.format("0%d", math.floor(total / n * 100.0)))
