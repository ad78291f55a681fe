-- series: three series to N terms in doubles, as bench/progs/series.tav does it.
local n = tonumber(arg[1])
local s, k = 0.0, 1.0
for _ = 1, n do s = s + 1.0 / (k * k); k = k + 1.0 end
local p = 1.0
k = 1.0
for _ = 1, n do
  local f = k * k * 4.0
  p = p * (f / (f - 1.0))
  k = k + 1.0
end
local t, j = 0.0, 0.0
for _ = 1, n do t = t + 8.0 / ((j * 4.0 + 1.0) * (j * 4.0 + 3.0)); j = j + 1.0 end
local trunc = function(v) return v >= 0 and math.floor(v) or math.ceil(v) end
io.write(string.format("0%d 0%d 0%d", trunc(s * 10000.0), trunc(p * 10000.0), trunc(t * 10000.0)))
