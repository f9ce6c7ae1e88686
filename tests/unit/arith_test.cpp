// The integer arithmetic both interpreters share: wrapping at 32 bits,
// truncating division, the most negative integer over -1, comparisons as 1 or
// 0, and division by zero left to the caller.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/arith.h"

namespace {

constexpr int32_t kMin = INT32_MIN;
constexpr int32_t kMax = INT32_MAX;

struct Case {
  ArithOp op;
  int32_t left, right;
  bool ok;
  int32_t result;  // when ok
};

// Wrapped results are the exact ones reduced by 2^32: kMax * 2 is 4294967294, which becomes -2,
// and 0 - kMin is 2^31, which becomes kMin again.
const Case kCases[] = {
    {ARITH_ADD, 2, 3, true, 5},
    {ARITH_ADD, kMax, 1, true, kMin},
    {ARITH_ADD, kMin, -1, true, kMax},
    {ARITH_SUB, kMin, 1, true, kMax},
    {ARITH_SUB, 0, kMin, true, kMin},
    {ARITH_SUB, 3, 5, true, -2},
    {ARITH_MUL, 65536, 65536, true, 0},
    {ARITH_MUL, kMax, 2, true, -2},
    {ARITH_MUL, kMin, -1, true, kMin},
    {ARITH_MUL, 46341, 46341, true, -2147479015},  // 2147488281 - 2^32
    {ARITH_DIV, 7, 2, true, 3},
    {ARITH_DIV, -7, 2, true, -3},
    {ARITH_DIV, 7, -2, true, -3},
    {ARITH_DIV, -7, -2, true, 3},
    {ARITH_DIV, 0, 5, true, 0},
    {ARITH_DIV, kMin, -1, true, kMin},
    {ARITH_DIV, kMin, 1, true, kMin},
    {ARITH_DIV, 5, 0, false, 0},
    {ARITH_DIV, 0, 0, false, 0},
    {ARITH_LT, -1, 0, true, 1},
    {ARITH_LT, 3, 3, true, 0},
    {ARITH_LT, kMin, kMax, true, 1},
    {ARITH_GT, kMax, kMin, true, 1},
    {ARITH_GT, 3, 3, true, 0},
    {ARITH_EQ, 3, 3, true, 1},
    {ARITH_EQ, 2, 3, true, 0},
    {ARITH_NE, 3, 3, true, 0},
    {ARITH_NE, kMin, kMax, true, 1},
};

TEST(Arith, EveryCaseAtCompileTimeAndAtRunTime) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(std::to_string(c.op) + ": " + std::to_string(c.left) + ", " + std::to_string(c.right));
    // No row expects 12345, so a result that was left alone can be told from one that was written.
    int32_t result = 12345;
    EXPECT_EQ(arith_apply(c.op, c.left, c.right, &result), c.ok);
    EXPECT_EQ(result, c.ok ? c.result : 12345) << "a division by zero leaves the result alone";
  }
  // Signed overflow is not allowed in a constant expression, so this compiles only if kMin / -1 is
  // handled without performing that division.
  static_assert([] {
    int32_t r = 0;
    return arith<ARITH_DIV>(kMin, -1, &r) && r == kMin && !arith<ARITH_DIV>(1, 0, &r);
  }());
}

TEST(Arith, OperatorCharactersOfTheTree) {
  const struct {
    char character;
    ArithOp op;
  } known[] = {{'+', ARITH_ADD}, {'-', ARITH_SUB}, {'*', ARITH_MUL}, {'/', ARITH_DIV},
               {'<', ARITH_LT},  {'>', ARITH_GT},  {'e', ARITH_EQ},  {'n', ARITH_NE}};
  for (const auto &k : known) {
    // ARITH_COUNT is not the answer for any known character, so it shows whether op was written.
    ArithOp op = ARITH_COUNT;
    EXPECT_TRUE(arith_of_operator(k.character, &op)) << k.character;
    EXPECT_EQ(op, k.op) << k.character;
  }
  // Equality and inequality are 'e' and 'n' in the tree, so '=', '!' and a capital 'E' must be
  // refused. The character is shown as a number because '\0' would not be visible in a message.
  for (char other : {'%', '=', '!', 'E', '\0'}) {
    ArithOp op = ARITH_COUNT;
    EXPECT_FALSE(arith_of_operator(other, &op)) << static_cast<int>(other);
    EXPECT_EQ(op, ARITH_COUNT);
  }
}

}  // namespace
