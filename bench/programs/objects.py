# Objects: instances, fields and method calls
class Counter:
    def __init__(self, step):
        self.n = 0
        self.step = step

    def bump(self):
        self.n = self.n + self.step
        return self.n

    def get(self):
        return self.n


class Pt:
    def __init__(self, x, y):
        self.x = x
        self.y = y

    def dot(self, o):
        return self.x * o.x + self.y * o.y


def main():
    c = Counter(3)
    acc = 0
    t = 0
    i = 0
    while i < 600000:
        p = Pt(i - (i // 100) * 100, 7)
        q = Pt(3, i - (i // 50) * 50)
        acc = acc + p.dot(q)
        t = c.bump()
        acc = acc - (acc // 1000003) * 1000003
        i = i + 1
    print(acc)
    print(c.get())
    print(t)


main()
