-- Integer loop: a counter and a running sum of i mod 8 (same result as int_loop.zv)
-- For LuaJIT, which has no integer division operator: the floor of the quotient, which is what // gives
-- for these non-negative operands.
local floor = math.floor
local i = 0
local acc = 0
while i < 6000000 do
    acc = acc + i - floor(i / 8) * 8
    i = i + 1
end
print(acc)
print(i)
