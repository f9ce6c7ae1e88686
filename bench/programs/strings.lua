-- String building: grow a string piece by piece and sum the lengths
local total = 0
local s = ""
local i = 0
while i < 180000 do
    s = ""
    local j = 0
    while j < 24 do
        s = s .. "ab"
        if j > 15 then
            s = s .. "c"
        end
        j = j + 1
    end
    total = total + #s
    i = i + 1
end
print(total)
print(#s)
print(s)
