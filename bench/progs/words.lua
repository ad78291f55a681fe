-- words: numbers written into a text and read back, as bench/progs/words.tav does it.
local n, rounds, total = tonumber(arg[1]), tonumber(arg[2]), 0
for _ = 1, rounds do
  local parts = {}
  for i = n, 1, -1 do parts[#parts + 1] = i .. " " end
  local text = table.concat(parts)
  for word in text:gmatch("%d+") do total = total + tonumber(word) end
  total = total + #text
end
io.write(total % 65536)
