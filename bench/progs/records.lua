-- records: N text records stored in fixed slots and hashed back, R times, as
-- bench/progs/records.tav does it.
local n, rounds, h = tonumber(arg[1]), tonumber(arg[2]), 0
local slots = {}
for _ = 1, rounds do
  for i = 0, n - 1 do slots[i] = string.format("%d:%d", i, (37 * i + 11) % 1000) end
  for i = 0, n - 1 do
    local t = slots[i]
    for k = 1, #t do h = (h * 31 + t:byte(k)) % 65536 end
  end
end
io.write(h)
