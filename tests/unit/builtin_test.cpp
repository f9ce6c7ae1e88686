// The one table of built-ins: which names each mode knows. eval has print,
// println and len; vm has those and debugHeap.
#include <gtest/gtest.h>

#include <string>

#include "frontend/builtin.h"

namespace {

// Names that neither mode knows carry BUILTIN_COUNT, which the test then never compares.
struct Case {
  const char *name;
  bool in_eval;
  bool in_vm;
  Builtin builtin;  // when either mode has it
};

// GoogleTest finds this by argument-dependent lookup and shows the name in messages; without it
// the parameter would appear as raw bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << '"' << c.name << '"'; }

class BuiltinTable : public ::testing::TestWithParam<Case> {};

TEST_P(BuiltinTable, EachModeKnowsItsOwn) {
  const Case &c = GetParam();
  Builtin found = BUILTIN_COUNT;
  EXPECT_EQ(find_builtin(c.name, IN_EVAL, &found), c.in_eval);
  if (c.in_eval) {
    EXPECT_EQ(found, c.builtin);
  }
  // Reset so that the answer of the eval lookup cannot pass for the vm one.
  found = BUILTIN_COUNT;
  EXPECT_EQ(find_builtin(c.name, IN_VM, &found), c.in_vm);
  if (c.in_vm) {
    EXPECT_EQ(found, c.builtin);
  }
}

// The refused names are near misses: "Print" differs in case, "printl" lies between two known
// names and "lens" extends one, so a match must cover the whole name exactly.
INSTANTIATE_TEST_SUITE_P(Names, BuiltinTable,
                         ::testing::Values(Case{"print", true, true, BUILTIN_PRINT},
                                           Case{"println", true, true, BUILTIN_PRINTLN},
                                           Case{"len", true, true, BUILTIN_LEN},
                                           Case{"debugHeap", false, true, BUILTIN_DEBUG_HEAP},
                                           Case{"Print", false, false, BUILTIN_COUNT},
                                           Case{"printl", false, false, BUILTIN_COUNT},
                                           Case{"lens", false, false, BUILTIN_COUNT},
                                           Case{"", false, false, BUILTIN_COUNT}),
                         [](const ::testing::TestParamInfo<Case> &info) {
                           // GoogleTest does not accept an empty test name, so the case with the
                           // empty string needs a substitute.
                           std::string n = info.param.name;
                           return n.empty() ? std::string("empty") : n;
                         });

}  // namespace
