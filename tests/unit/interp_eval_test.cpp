// The evaluator called directly: memory use across a loop, the remembered
// slots, the variable limit, and the trace that the driver never asks for.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "capture.h"
#include "heap/allocator.h"
#include "heap/collector.h"
#include "heap/value.h"
#include "interp/env.h"
#include "interp/evaluator.h"

namespace {

class Evaluator : public ::testing::Test {
 protected:
  void SetUp() override {
    a = ZORVA_CreateAllocator();
    env = Env{};
    eval_reset_step();
  }
  void TearDown() override { ZORVA_DestroyAllocator(a); }

  RunResult run(Node *root, int32_t trace = 0, int32_t collect = 1) {
    return capture([&] { eval(root, &env, a, trace, collect); });
  }

  Allocator *a = nullptr;
  static Env env;
};

Env Evaluator::env;

TEST_F(Evaluator, CountingToAThousandStaysInTheFirstArena) {
  RunResult r = run(parse_text("x = 0\nwhile x < 1000:\n    x = x + 1\nprintln(x)\n"));
  EXPECT_FALSE(r.ended);
  EXPECT_EQ(r.output, "1000\n");
  EXPECT_EQ(a->capacity, 1024u);
  EXPECT_TRUE(gc_chain_is_tidy(a));
}

TEST_F(Evaluator, WithoutCollectionTheSameLoopGrowsTheArena) {
  RunResult r = run(parse_text("x = 0\nwhile x < 1000:\n    x = x + 1\n"), 0, 0);
  EXPECT_FALSE(r.ended);
  EXPECT_GT(a->capacity, 1024u);
}

TEST_F(Evaluator, RootBlockCollectsBeforeItsFirstStatement) {
  Handle stale = obj_new_int(a, 5);  // held by no variable
  RunResult r = run(parse_text("x = 1\n"));
  EXPECT_FALSE(r.ended);
  EXPECT_EQ(env_get(&env, "x"), stale) << "the freed first block is reused";
  EXPECT_EQ(obj_int_value(a, env_get(&env, "x")), 1);
}

// Where the body's first record lands tells whether the body collected the
// condition's records before it ran.
struct BodyCase {
  const char *program;
  int32_t collect;
  Handle x;
};

class BodyCollection : public Evaluator, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(BodyCollection, BodyStartCollectsTheConditionsRecords) {
  RunResult r = run(parse_text(GetParam().program), 0, GetParam().collect);
  EXPECT_FALSE(r.ended);
  EXPECT_EQ(env_get(&env, "x"), GetParam().x);
}

INSTANTIATE_TEST_SUITE_P(Cases, BodyCollection,
                         ::testing::Values(BodyCase{"if 1:\n    x = 2\n", 1, 16},
                                           BodyCase{"if 1:\n    x = 2\n", 0, 72},
                                           BodyCase{"if 2 > 1:\n    x = 2\n", 1, 16},
                                           BodyCase{"if 2 > 1:\n    x = 2\n", 0, 184}));

TEST_F(Evaluator, ConcatenationSurvivesGrowthInTheMiddle) {
  // 64 bytes of text twice: each string takes 40 + 65 bytes, so the third
  // allocation of the statement's operands already grows the arena.
  std::string lit(64, 'q');
  std::string program = "s = \"" + lit + "\"\nt = s + \"" + lit + "\" + s + s + s + s + s\nprintln(len(t))\n";
  RunResult r = run(parse_text(program.c_str()));
  EXPECT_FALSE(r.ended);
  EXPECT_EQ(r.output, "448\n");
  EXPECT_GT(a->capacity, 1024u);
  EXPECT_EQ(std::string(obj_string_chars(a, env_get(&env, "t"))), std::string(7 * 64, 'q'));
}

TEST_F(Evaluator, VariableNodesRememberTheirSlot) {
  Node *root = parse_text("a = 1\nb = 2\nc = b\n");
  RunResult r = run(root);
  EXPECT_FALSE(r.ended);
  Node *assign_c = root->statements[2];
  EXPECT_EQ(root->statements[0]->cache, 1);
  EXPECT_EQ(root->statements[1]->cache, 2);
  EXPECT_EQ(assign_c->cache, 3);
  EXPECT_EQ(assign_c->value->cache, 2) << "b is slot 1";
}

TEST_F(Evaluator, RememberedSlotIsCheckedAgainstAnotherTable) {
  Node *root = parse_text("a = 1\nb = a + 1\n");
  ASSERT_FALSE(run(root).ended);
  // The same tree over a table where the slots lie elsewhere.
  env = Env{};
  env_set(&env, "z", obj_new_int(a, 9));
  env_set(&env, "q", obj_new_int(a, 8));
  RunResult r = run(root);
  EXPECT_FALSE(r.ended);
  EXPECT_EQ(env.count, 4);
  EXPECT_EQ(obj_int_value(a, env_get(&env, "z")), 9);
  EXPECT_EQ(obj_int_value(a, env_get(&env, "q")), 8);
  EXPECT_EQ(obj_int_value(a, env_get(&env, "b")), 2);
}

TEST_F(Evaluator, TwoHundredFiftySeventhVariableEndsTheRun) {
  // 255 names on one line and two in an if body: 256 statements in the root,
  // within the lexer's 1024 tokens.
  std::string program;
  char assignment[32];
  for (int i = 0; i < 255; i++) {
    std::snprintf(assignment, sizeof assignment, "v%d = %d ", i, i);
    program += assignment;
  }
  program += "\nif 1:\n    v0 = 7\n    w = 1\n    extra = 2\n";
  RunResult r = run(parse_text(program.c_str()));
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "ERROR: demasiadas variables (max 256)\n");
  EXPECT_EQ(env.count, 256);
  EXPECT_EQ(obj_int_value(a, env_get(&env, "w")), 1);
  EXPECT_EQ(obj_int_value(a, env_get(&env, "v0")), 7);
}

// The dump of a 1024-byte arena whose chain is empty, or holds only an integer
// 7 at handle 16, in the visualizer's cells.
std::string dump(bool with_seven) {
  auto cell = [](const char *colour, const char *hex) { return std::string(colour) + hex + "\x1b[0m"; };
  const char *green = "\x1b[32m", *cyan = "\x1b[46m", *red = "\x1b[41m";
  std::string text;
  for (int offset = 0; offset < 1024; offset++) {
    if (offset % 40 == 0) text += "[";
    if (with_seven && offset < 16) {
      text += cell(cyan, offset == 0 ? "28" : offset == 8 ? "01" : "00");
    } else if (with_seven && offset < 56) {
      text += cell(red, offset == 24 ? "07" : "00");
    } else {
      text += cell(green, "00");
    }
    if (offset % 40 == 39 || offset == 1023) text += "]\n";
  }
  return text;
}

TEST_F(Evaluator, TracePrintsStepSubtreeAndDumpBeforeEveryNode) {
  RunResult r = run(parse_text("x = 7\nprint(x)"), 1);
  EXPECT_FALSE(r.ended);
  std::string want =
      "===== VM Step: 1 =====\n"
      "executing node:\n"
      "`-- NODE_BLOCK\n"
      "    |-- NODE_ASSIGN { name:\"x\" }\n"
      "    |   `-- NODE_INT_LIT(7)\n"
      "    `-- NODE_CALL(\"print\")\n"
      "        `-- NODE_VAR(\"x\")\n"
      "\n" +
      dump(false) +
      "===== VM Step: 2 =====\n"
      "executing node:\n"
      "`-- NODE_ASSIGN { name:\"x\" }\n"
      "    `-- NODE_INT_LIT(7)\n"
      "\n" +
      dump(false) +
      "===== VM Step: 3 =====\n"
      "executing node:\n"
      "`-- NODE_INT_LIT(7)\n"
      "\n" +
      dump(false) +
      "===== VM Step: 4 =====\n"
      "executing node:\n"
      "`-- NODE_CALL(\"print\")\n"
      "    `-- NODE_VAR(\"x\")\n"
      "\n" +
      dump(true) +
      "===== VM Step: 5 =====\n"
      "executing node:\n"
      "`-- NODE_VAR(\"x\")\n"
      "\n" +
      dump(true) + "7";
  EXPECT_EQ(r.output, want);
}

TEST_F(Evaluator, StepCountsAcrossCallsUntilReset) {
  Node *root = parse_text("x = 1\n");
  ASSERT_FALSE(run(root, 1).ended);
  EXPECT_EQ(step, 3);
  RunResult again = run(root, 1);
  EXPECT_EQ(again.output.rfind("===== VM Step: 4 =====\n", 0), 0u);
  EXPECT_EQ(step, 6);
  RunResult quiet = run(root, 0);
  EXPECT_EQ(quiet.output, "");
  EXPECT_EQ(step, 6);
  eval_reset_step();
  EXPECT_EQ(step, 0);
}

TEST_F(Evaluator, IgnoredKindsAreNotEvaluatedAndYieldNoValue) {
  Node *root = parse_text("fn f(a):\n    return missing\nclass C:\n    fn g():\n        h()\np.x = q\n");
  for (int32_t i = 0; i < root->statement_count; i++) {
    Handle result = 1;
    RunResult r = capture([&] { result = eval(root->statements[i], &env, a, 0, 1); });
    EXPECT_FALSE(r.ended) << i;
    EXPECT_EQ(r.output, "") << i;
    EXPECT_EQ(result, 0u) << i;
  }
  EXPECT_EQ(ZORVA_used(a), 0u) << "nothing was allocated";
}

}  // namespace
