-- Nested loops: a hash of i*j reduced mod 1000003, and a count of cells above the diagonal
local t = 0
local above = 0
local i = 0
while i < 1500 do
    local j = 0
    while j < 1500 do
        t = t * 31 + i * j + 7
        t = t - (t // 1000003) * 1000003
        if j > i then
            above = above + 1
        end
        j = j + 1
    end
    i = i + 1
end
print(t)
print(above)
