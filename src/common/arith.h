// The integer arithmetic of both interpreters and of the register machine,
// defined once: 32-bit two's complement with every result wrapping modulo 2^32;
// a quotient truncates toward zero, and the most negative integer divided by -1
// is itself; a comparison gives 1 or 0. A division by zero has no result: each
// caller reports it in its own words.
#pragma once
#include <cstdint>

//  operation   the tree's operator character ("==" and "!=" are 'e' and 'n')
#define ZORVA_ARITH_OPS(X) \
  X(ARITH_ADD, '+')        \
  X(ARITH_SUB, '-')        \
  X(ARITH_MUL, '*')        \
  X(ARITH_DIV, '/')        \
  X(ARITH_LT, '<')         \
  X(ARITH_GT, '>')         \
  X(ARITH_EQ, 'e')         \
  X(ARITH_NE, 'n')

enum ArithOp : int32_t {
#define ZORVA_ARITH_ENUM(op, character) op,
  ZORVA_ARITH_OPS(ZORVA_ARITH_ENUM)
#undef ZORVA_ARITH_ENUM
  ARITH_COUNT
};

// `left op right` into *result; false, with *result untouched, only for a
// division by zero.
template <ArithOp kOp>
constexpr bool arith(int32_t left, int32_t right, int32_t *result) {
  const uint32_t l = static_cast<uint32_t>(left), r = static_cast<uint32_t>(right);
  switch (kOp) {
    case ARITH_ADD: *result = static_cast<int32_t>(l + r); return true;
    case ARITH_SUB: *result = static_cast<int32_t>(l - r); return true;
    case ARITH_MUL: *result = static_cast<int32_t>(l * r); return true;
    case ARITH_DIV:
      if (right == 0) return false;
      *result = left == INT32_MIN && right == -1 ? INT32_MIN : left / right;
      return true;
    case ARITH_LT: *result = left < right ? 1 : 0; return true;
    case ARITH_GT: *result = left > right ? 1 : 0; return true;
    case ARITH_EQ: *result = left == right ? 1 : 0; return true;
    case ARITH_NE: *result = left != right ? 1 : 0; return true;
    case ARITH_COUNT: break;
  }
  return false;
}

// arith for an operation known only at run time.
constexpr bool arith_apply(ArithOp op, int32_t left, int32_t right, int32_t *result) {
  switch (op) {
#define ZORVA_ARITH_CASE(name, character) \
  case name:                              \
    return arith<name>(left, right, result);
    ZORVA_ARITH_OPS(ZORVA_ARITH_CASE)
#undef ZORVA_ARITH_CASE
    case ARITH_COUNT: break;
  }
  return false;
}

// The operation a tree operator character stands for; false for a character
// the parser never stores.
constexpr bool arith_of_operator(char character, ArithOp *op) {
#define ZORVA_ARITH_MATCH(name, c) \
  if (character == (c)) {          \
    *op = name;                    \
    return true;                   \
  }
  ZORVA_ARITH_OPS(ZORVA_ARITH_MATCH)
#undef ZORVA_ARITH_MATCH
  return false;
}
