-- Objects: instances, fields and method calls
-- For LuaJIT, which has no integer division operator: the floor of the quotient, which is what // gives
-- for these non-negative operands.
local floor = math.floor
local Counter = {}
Counter.__index = Counter

function Counter.new(step)
    local self = setmetatable({}, Counter)
    self.n = 0
    self.step = step
    return self
end

function Counter:bump()
    self.n = self.n + self.step
    return self.n
end

function Counter:get()
    return self.n
end

local Pt = {}
Pt.__index = Pt

function Pt.new(x, y)
    local self = setmetatable({}, Pt)
    self.x = x
    self.y = y
    return self
end

function Pt:dot(o)
    return self.x * o.x + self.y * o.y
end

local c = Counter.new(3)
local acc = 0
local t = 0
local i = 0
while i < 600000 do
    local p = Pt.new(i - floor(i / 100) * 100, 7)
    local q = Pt.new(3, i - floor(i / 50) * 50)
    acc = acc + p:dot(q)
    t = c:bump()
    acc = acc - floor(acc / 1000003) * 1000003
    i = i + 1
end
print(acc)
print(c:get())
print(t)
