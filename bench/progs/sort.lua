-- sort: insertion sort of N pseudo-random 16-bit words, as bench/progs/sort.tav does it.
local n = tonumber(arg[1])
local a, x = {}, 1
for i = 0, n - 1 do
  a[i] = x
  x = (x * 25173 + 13849) % 65536
end
for i = 1, n - 1 do
  local key, j = a[i], i
  while j > 0 and a[j - 1] > key do
    a[j] = a[j - 1]
    j = j - 1
  end
  a[j] = key
end
local h = 0
for i = 0, n - 1 do h = (h * 31 + a[i]) % 65536 end
io.write(string.format("%d %d %d %d", a[0], a[math.floor(n / 2)], a[n - 1], h))
