-- Integer loop: a counter and a running sum of i mod 8 (same result as int_loop.zv)
local i = 0
local acc = 0
while i < 6000000 do
    acc = acc + i - (i // 8) * 8
    i = i + 1
end
print(acc)
print(i)
