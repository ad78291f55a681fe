-- newton: square roots by twenty Newton steps, as bench/progs/newton.tav does it.
local function root(n)
  local x = n
  for _ = 1, 20 do x = (x + n / x) * 0.5 end
  return x
end
local count, total, n = tonumber(arg[1]), 0.0, 1.0
for _ = 1, count do total = total + root(n); n = n + 1.0 end
n = n - 1.0
io.write(string.format("0%d 0%d", math.floor(total / n * 100.0), math.floor(root(n) * 100.0)))
