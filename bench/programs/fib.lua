-- Recursive Fibonacci: one call per node of the call tree
local function fib(n)
    if n < 2 then
        return n
    end
    return fib(n - 1) + fib(n - 2)
end
local r = fib(32)
print(r)
