# Nested loops: a hash of i*j reduced mod 1000003, and a count of cells above the diagonal
def main():
    t = 0
    above = 0
    i = 0
    while i < 1500:
        j = 0
        while j < 1500:
            t = t * 31 + i * j + 7
            t = t - (t // 1000003) * 1000003
            if j > i:
                above = above + 1
            j = j + 1
        i = i + 1
    print(t)
    print(above)


main()
