-- Tree: a complete binary tree of depth 17 built bottom-up, then walked, each end found by `t ~= 0`
local function Tree(left, right)
  return {left = left, right = right}
end

local function make(d)
  if d == 0 then
    return Tree(0, 0)
  end
  return Tree(make(d - 1), make(d - 1))
end

local function count(t)
  if t ~= 0 then
    return 1 + count(t.left) + count(t.right)
  end
  return 0
end

local t = make(17)
print(count(t))
