-- ackermann: A(3, n) by plain recursion, as bench/progs/ackermann.tav does it.
local function ack(m, n)
  if m == 0 then return n + 1 end
  if n == 0 then return ack(m - 1, 1) end
  return ack(m - 1, ack(m, n - 1))
end
io.write(ack(3, tonumber(arg[1])) % 65536)
