# Startup: a program that prints one line
print("hello")
