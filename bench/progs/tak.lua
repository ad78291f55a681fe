-- tak: the Takeuchi function of three arguments, as bench/progs/tak.tav does it.
local function tak(x, y, z)
  if x <= y then return z end
  return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y))
end
io.write(tak(tonumber(arg[1]), tonumber(arg[2]), tonumber(arg[3])))
