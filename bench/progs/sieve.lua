-- sieve: the sieve of Eratosthenes on 8191 flags, as bench/progs/sieve.tav does it.
local runs, total = tonumber(arg[1]), 0
local flags = {}
for _ = 1, runs do
  local count = 0
  for i = 0, 8190 do flags[i] = true end
  for i = 0, 8190 do
    if flags[i] then
      local p = i + i + 3
      for k = i + p, 8190, p do flags[k] = false end
      count = count + 1
    end
  end
  total = total + count
end
io.write(total % 65536)
