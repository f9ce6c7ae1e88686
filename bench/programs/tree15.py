# Tree: a complete binary tree of depth 15 built bottom-up, then walked, each end found by `t != 0`
import sys
sys.setrecursionlimit(10000)


class Tree:
    def __init__(self, left, right):
        self.left = left
        self.right = right


def make(d):
    if d == 0:
        return Tree(0, 0)
    return Tree(make(d - 1), make(d - 1))


def count(t):
    if t != 0:
        return 1 + count(t.left) + count(t.right)
    return 0


t = make(15)
print(count(t))
