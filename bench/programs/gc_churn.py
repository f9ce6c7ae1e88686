# Collector workload: several short-lived strings per turn, one kept every 1000 turns
def main():
    p = "alpha"
    q = "beta"
    r = "gamma"
    keep = "start"
    total = 0
    i = 0
    while i < 1300000:
        a = p + q
        b = a + r
        c = b + a + "delta"
        total = total + len(c) - len(b)
        if i - (i // 1000) * 1000 < 1:
            keep = c + q
        i = i + 1
    print(total)
    print(len(keep))
    print(keep)


main()
