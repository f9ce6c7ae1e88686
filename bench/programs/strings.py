# String building: grow a string piece by piece and sum the lengths
def main():
    total = 0
    s = ""
    i = 0
    while i < 180000:
        s = ""
        j = 0
        while j < 24:
            s = s + "ab"
            if j > 15:
                s = s + "c"
            j = j + 1
        total = total + len(s)
        i = i + 1
    print(total)
    print(len(s))
    print(s)


main()
