// The flat variable table: lookup, replacement, case, and its 256-slot limit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "capture.h"
#include "interp/env.h"

namespace {

// Names that outlive every table, as the syntax tree's names do.
const char *name_of(int i) {
  // The static storage holds 300 rows, so i must stay below 300. Eight bytes are enough for the
  // longest text, "v299", which takes five with its terminator. A repeated call with the same i
  // rewrites the same row and returns the same address.
  static char names[300][8];
  std::snprintf(names[i], sizeof names[i], "v%d", i);
  return names[i];
}

TEST(Env, MissingNameEndsTheRun) {
  static Env env;
  env = {};
  env_set(test_run(), &env, "x", 16);
  RunResult r = capture([&] { env_get(test_run(), &env, "y"); });
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "ERROR: variable 'y' no definida\n");
}

// Lookup has to compare text, since the third call passes "a" from another address. It must
// overwrite slot 0 (16 becomes 128) and leave the count at 2 and b at index 1.
TEST(Env, ReassignmentKeepsTheFirstSlot) {
  static Env env;
  env = {};
  env_set(test_run(), &env, "a", 16);
  env_set(test_run(), &env, "b", 72);
  char again[] = "a";  // same text, another address
  env_set(test_run(), &env, again, 128);
  EXPECT_EQ(env.count, 2);
  EXPECT_STREQ(env.slots[0].name, "a");
  EXPECT_EQ(env.slots[0].value, 128u);
  EXPECT_EQ(env_get(test_run(), &env, "a"), 128u);
  EXPECT_EQ(env_get(test_run(), &env, "b"), 72u);
  EXPECT_EQ(env_find(&env, "b"), 1);
  EXPECT_EQ(env_find(&env, "c"), -1);
}

TEST(Env, NamesAreCaseSensitive) {
  static Env env;
  env = {};
  env_set(test_run(), &env, "x", 16);
  env_set(test_run(), &env, "X", 72);
  EXPECT_EQ(env.count, 2);
  EXPECT_EQ(env_get(test_run(), &env, "x"), 16u);
  EXPECT_EQ(env_get(test_run(), &env, "X"), 72u);
}

TEST(Env, FullTableStillReassigns) {
  static Env env;
  env = {};
  // Name i gets handle 16 + i, so the untouched middle entry v128 must still read 144 after both
  // ends are reassigned.
  for (int i = 0; i < 256; i++) env_set(test_run(), &env, name_of(i), static_cast<Handle>(16 + i));
  EXPECT_EQ(env.count, 256);
  env_set(test_run(), &env, name_of(0), 1000);
  env_set(test_run(), &env, name_of(255), 2000);
  EXPECT_EQ(env.count, 256);
  EXPECT_EQ(env_get(test_run(), &env, name_of(0)), 1000u);
  EXPECT_EQ(env_get(test_run(), &env, name_of(255)), 2000u);
  EXPECT_EQ(env_get(test_run(), &env, name_of(128)), 144u);
}

TEST(Env, TwoHundredFiftySeventhNameEndsTheRun) {
  static Env env;
  env = {};
  for (int i = 0; i < 256; i++) env_set(test_run(), &env, name_of(i), 16);
  // Index 256 is the 257th name. The count checked below stays at 256, so the refused name is not
  // counted.
  RunResult r = capture([&] { env_set(test_run(), &env, name_of(256), 16); });
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "ERROR: demasiadas variables (max 256)\n");
  EXPECT_EQ(env.count, 256);
}

}  // namespace
