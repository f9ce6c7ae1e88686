// Everything the program prints goes through out(): standard output unless a
// test or a fuzz harness points it somewhere else.
#pragma once
#include <cstdio>

FILE *out();
void out_redirect(FILE *stream);  // nullptr restores standard output
