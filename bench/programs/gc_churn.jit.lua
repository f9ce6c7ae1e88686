-- Collector workload: several short-lived strings per turn, one kept every 1000 turns
-- For LuaJIT, which has no integer division operator: the floor of the quotient, which is what // gives
-- for these non-negative operands.
local floor = math.floor
local p = "alpha"
local q = "beta"
local r = "gamma"
local keep = "start"
local total = 0
local i = 0
while i < 1300000 do
    local a = p .. q
    local b = a .. r
    -- left to right, two concatenations, as the ZORVA and Python programs evaluate b + a + "delta"
    local c = (b .. a) .. "delta"
    total = total + #c - #b
    if i - floor(i / 1000) * 1000 < 1 then
        keep = c .. q
    end
    i = i + 1
end
print(total)
print(#keep)
print(keep)
