-- Nested loops: a hash of i*j reduced mod 1000003, and a count of cells above the diagonal
-- For LuaJIT, which has no integer division operator: the floor of the quotient, which is what // gives
-- for these non-negative operands.
local floor = math.floor
local t = 0
local above = 0
local i = 0
while i < 1500 do
    local j = 0
    while j < 1500 do
        t = t * 31 + i * j + 7
        t = t - floor(t / 1000003) * 1000003
        if j > i then
            above = above + 1
        end
        j = j + 1
    end
    i = i + 1
end
print(t)
print(above)
