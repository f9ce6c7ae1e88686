// Whether a vm program will likely read a handle as a number where the
// collection schedule can show (an instance or a string in arithmetic): such
// a run would start again on the full schedule the first time it does, after
// the cheaper schedule had run it that far, so the driver starts it on the
// full schedule at once. A guess either way prints the same bytes (both
// schedules print what the full one prints); it only saves the first attempt.
#pragma once

#include "frontend/node.h"

// True when some arithmetic in the tree has an operand that is plainly an
// instance or a string: a constructor call of a class the program defines, a
// string literal, a concatenation, or a variable only ever assigned such
// values. The reads that cannot depend on layout are left out: `==` and `!=`,
// `<` and `>` against the literal 0, and `+` (a concatenation, or a type
// error).
bool likely_reads_handles(const Node *root);
