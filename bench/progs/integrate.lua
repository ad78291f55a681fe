-- integrate: two integrals by the midpoint rule, as bench/progs/integrate.tav does it.
local n = tonumber(arg[1])
local h = 1.0 / n
local s, x = 0.0, h * 0.5
for _ = 1, n do s = s + 4.0 / (x * x + 1.0); x = x + h end
local pi = math.floor(s * h * 10000.0)
s, x = 0.0, h * 0.5 + 1.0
for _ = 1, n do s = s + 1.0 / x; x = x + h end
io.write(string.format("0%d 0%d", pi, math.floor(s * h * 10000.0)))
