# Recursive Fibonacci: one call per node of the call tree
def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)


def main():
    r = fib(32)
    print(r)


main()
