# Integer loop: a counter and a running sum of i mod 8 (same result as int_loop.zv)
def main():
    i = 0
    acc = 0
    while i < 6000000:
        acc = acc + i - (i // 8) * 8
        i = i + 1
    print(acc)
    print(i)


main()
