// The evaluator called directly: memory use across a loop, a tree run twice,
// the variable limit, and the trace that the driver never asks for.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "capture.h"
#include "common/run_memory.h"
#include "heap/allocator.h"
#include "heap/collector.h"
#include "heap/value.h"
#include "interp/env.h"
#include "interp/evaluator.h"
#include "interp/trace_settings.h"

namespace {

// Each test gets a fresh arena, table and trace. Within one test all three persist from one run()
// to the next, so a test can run a second tree over the first one's variables, or read the arena
// and the table after the run has ended.
class Evaluator : public ::testing::Test {
 protected:
  void SetUp() override {
    a = ZORVA_CreateAllocator(test_run());
    // The table is static and outlives each test object, so without this reset the variables of
    // the previous test, with handles into an arena already destroyed, would still be in it.
    env = Env{};
    trace = Trace{kEveryStep, 0};
  }
  void TearDown() override { ZORVA_DestroyAllocator(a); }

  // The lambda works on the fixture's own members, so only the printed text and the ending come
  // back in the result; a test reads everything else from a, env and trace. A zero for traced
  // passes a null trace to eval.
  RunResult run(Node *root, int32_t traced = 0, int32_t collect = 1) {
    return capture([&] { eval(root, &env, a, traced ? &trace : nullptr, collect); });
  }

  Allocator *a = nullptr;
  Trace trace{};
  static Env env;
};

Env Evaluator::env;

// An integer takes 56 bytes with its header, so the thousand values of x alone would need 56000.
// The arena can stay at 1024 only if the records dropped by one pass are reclaimed before later
// passes need the room.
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

// The stale integer sits at 16, the first handle of a fresh arena. If the root block did not
// collect before its first statement, x would be placed behind it at 72 instead of on the same
// handle.
TEST_F(Evaluator, RootBlockCollectsBeforeItsFirstStatement) {
  Handle stale = obj_new_int(a, 5);  // held by no variable
  RunResult r = run(parse_text("x = 1\n"));
  EXPECT_FALSE(r.ended);
  EXPECT_EQ(env_get(test_run(), &env, "x"), stale) << "the freed first block is reused";
  EXPECT_EQ(obj_int_value(a, env_get(test_run(), &env, "x")), 1);
}

// Where the body's first record lands tells whether the body collected the
// condition's records before it ran.
struct BodyCase {
  const char *program;
  int32_t collect;
  Handle x;
};

class BodyCollection : public Evaluator, public ::testing::WithParamInterface<BodyCase> {};

// The expected handles come from 56 bytes per integer. The condition "1" puts one record at 16, so
// the next free handle is 72. For "2 > 1" the operands lie at 16 and 72 and the result at 128, so
// the next is 184. When the body's start collects, all of these are freed and x lands at 16 in
// both programs.
TEST_P(BodyCollection, BodyStartCollectsTheConditionsRecords) {
  RunResult r = run(parse_text(GetParam().program), 0, GetParam().collect);
  EXPECT_FALSE(r.ended);
  EXPECT_EQ(env_get(test_run(), &env, "x"), GetParam().x);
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
  // The second statement joins seven pieces of 64 characters, which gives the length 448 printed
  // below. The arena's memory may move while operands are pending, so the text comes out right
  // only if they are still found after the move.
  std::string program = "s = \"" + lit + "\"\nt = s + \"" + lit + "\" + s + s + s + s + s\nprintln(len(t))\n";
  RunResult r = run(parse_text(program.c_str()));
  EXPECT_FALSE(r.ended);
  EXPECT_EQ(r.output, "448\n");
  EXPECT_GT(a->capacity, 1024u);
  EXPECT_EQ(std::string(obj_string_chars(a, env_get(test_run(), &env, "t"))), std::string(7 * 64, 'q'));
}

// Nothing of a run is kept in the tree: the same tree over another table, where
// the slots lie elsewhere, finds its variables afresh.
TEST_F(Evaluator, TheSameTreeRunsOverAnotherTable) {
  Node *root = parse_text("a = 1\nb = a + 1\n");
  ASSERT_FALSE(run(root).ended);
  // The same tree over a table where the slots lie elsewhere.
  env = Env{};
  // z and q take slots 0 and 1, which a and b held in the first run, so a and b now go to slots 2
  // and 3. Had the tree kept its old slot numbers, a = 1 would overwrite z, and the checks for 9
  // and 8 would fail.
  env_set(test_run(), &env, "z", obj_new_int(a, 9));
  env_set(test_run(), &env, "q", obj_new_int(a, 8));
  RunResult r = run(root);
  EXPECT_FALSE(r.ended);
  EXPECT_EQ(env.count, 4);
  EXPECT_EQ(obj_int_value(a, env_get(test_run(), &env, "z")), 9);
  EXPECT_EQ(obj_int_value(a, env_get(test_run(), &env, "q")), 8);
  EXPECT_EQ(obj_int_value(a, env_get(test_run(), &env, "b")), 2);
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
  // v0 to v254 fill 255 slots. Assigning v0 again needs no new slot, w takes the 256th and extra
  // is the one refused. The values of w and v0 checked below show that the statements before the
  // failure took effect.
  program += "\nif 1:\n    v0 = 7\n    w = 1\n    extra = 2\n";
  RunResult r = run(parse_text(program.c_str()));
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "ERROR: demasiadas variables (max 256)\n");
  EXPECT_EQ(env.count, 256);
  EXPECT_EQ(obj_int_value(a, env_get(test_run(), &env, "w")), 1);
  EXPECT_EQ(obj_int_value(a, env_get(test_run(), &env, "v0")), 7);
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

// The dump comes before the node is evaluated. Step 3, the literal itself, therefore still shows
// an empty arena, and the 7 first appears at step 4. The final "7" is the program's own output,
// printed after the last dump.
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

// The tree has three nodes to evaluate: block, assignment and literal. The first run ends at step
// 3 and the second starts at 4, because the count lives in the trace and not in the evaluation. A
// run without a trace leaves it at 6.
TEST_F(Evaluator, StepCountsAcrossCallsWithOneTrace) {
  Node *root = parse_text("x = 1\n");
  ASSERT_FALSE(run(root, 1).ended);
  EXPECT_EQ(trace.step, 3);
  RunResult again = run(root, 1);
  EXPECT_EQ(again.output.rfind("===== VM Step: 4 =====\n", 0), 0u);
  EXPECT_EQ(trace.step, 6);
  RunResult quiet = run(root, 0);
  EXPECT_EQ(quiet.output, "");
  EXPECT_EQ(trace.step, 6);
}

// A window hides steps without skipping their count: "x = 1" then "println(x)"
// is five steps, and only the banners of steps 2 and 3 are shown.
TEST_F(Evaluator, StepWindowShowsSomeStepsAndCountsThemAll) {
  // The first two settings bound the window, both ends included.
  trace.settings = TraceSettings{2, 3, DUMP_PLAIN, false};
  RunResult r = run(parse_text("x = 1\nprintln(x)\n"), 1);
  EXPECT_EQ(trace.step, 5);
  std::vector<std::string> banners;
  for (size_t at = r.output.find("===== VM Step: "); at != std::string::npos;
       at = r.output.find("===== VM Step: ", at + 1)) {
    banners.push_back(r.output.substr(at, r.output.find('\n', at) - at));
  }
  EXPECT_EQ(banners, (std::vector<std::string>{"===== VM Step: 2 =====", "===== VM Step: 3 ====="}));
  EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << "the plain dump has no colour";
  EXPECT_EQ(r.output.substr(r.output.size() - 2), "1\n");
}

TEST_F(Evaluator, IgnoredKindsAreNotEvaluatedAndYieldNoValue) {
  // Each of the three statements holds a name or call that is not defined (missing, h, q), so
  // evaluating any of their insides would end the run with an error.
  Node *root = parse_text("fn f(a):\n    return missing\nclass C:\n    fn g():\n        h()\np.x = q\n");
  for (int32_t i = 0; i < root->statement_count; i++) {
    // Starting at 1 makes the later check for 0 show that eval returned zero, and not that the
    // variable was left untouched.
    Handle result = 1;
    RunResult r = capture([&] { result = eval(root->statements[i], &env, a, nullptr, 1); });
    EXPECT_FALSE(r.ended) << i;
    EXPECT_EQ(r.output, "") << i;
    EXPECT_EQ(result, 0u) << i;
  }
  EXPECT_EQ(ZORVA_used(a), 0u) << "nothing was allocated";
}

// An untraced evaluation runs a compiled form of the tree; the plain walk
// (eval_walk) and the traced walk go node by node. All three must leave the
// same arena, byte for byte, the same variables and the same ending, and the
// plain walk prints exactly what the compiled tree prints, so the walk serves
// as the reference for every shape of operand the compiled form reads in place.
struct Outcome {
  std::string output;
  bool ended;
  int status;
  uint64_t capacity, end;
  // Holds the allocator's first_free, so two arenas with equal bytes but a different place to
  // start the next search still count as different.
  std::vector<uint64_t> bounds;
  std::string bytes;
  // Handles in slot order, without their names. Equal lists mean that the variables were created
  // in the same order and point to the same places.
  std::vector<Handle> variables;
};

enum class Way { kCompiled, kWalk, kTraced };

// Every call builds a new arena, an empty table and a new tree, so handles and bytes of two
// outcomes can be compared directly. The tree comes as a function for this reason: no run sees a
// tree that another has already used.
Outcome outcome_of(const std::function<Node *()> &tree, Way way, int32_t collect) {
  Allocator *a = ZORVA_CreateAllocator(test_run());
  static Env env;
  env = Env{};
  Node *root = tree();
  RunResult r = capture([&] {
    if (way == Way::kWalk) {
      CollectionSchedule full = kFullSchedule;
      // The walk takes its collection choice as a pointer to a schedule, with null for a run
      // without collection, where eval takes a plain flag.
      eval_walk(root, &env, a, collect ? &full : nullptr);
    } else {
      Trace trace{kEveryStep, 0};
      eval(root, &env, a, way == Way::kTraced ? &trace : nullptr, collect);
    }
  });
  // The arena is copied with an explicit length, since its bytes contain zeros, and over the whole
  // capacity, so that bytes beyond the end mark are compared too. The copy has to be made before
  // the allocator is destroyed below.
  Outcome o{r.output, r.ended, r.status, a->capacity, a->end, {a->first_free},
            std::string(reinterpret_cast<const char *>(a->base), a->capacity), {}};
  for (int32_t i = 0; i < env.count; i++) o.variables.push_back(env.slots[i].value);
  ZORVA_DestroyAllocator(a);
  return o;
}

struct SameCase {
  const char *name;
  std::function<Node *()> tree;
  const char *output;  // what the untraced run prints
  int status;
};

// GoogleTest finds this function by its name and uses it to describe a parameter; otherwise it
// would fall back to dumping the struct's raw bytes.
void PrintTo(const SameCase &c, std::ostream *os) { *os << c.name; }

Node *node_of(NodeKind kind) { return make_node(test_run(), kind); }

Node *int_node(int32_t value) {
  Node *n = node_of(NODE_INT_LIT);
  n->int_value = value;
  return n;
}

// Neither the operator nor the operands are checked, so cases can build trees with an operator
// such as '%' or with a null right operand.
Node *binop_node(char op, Node *left, Node *right) {
  Node *n = node_of(NODE_BINOP);
  n->op = op;
  n->left = left;
  n->right = right;
  return n;
}

Node *assign_node(const char *name, Node *value) {
  Node *n = node_of(NODE_ASSIGN);
  n->name = name;
  n->value = value;
  return n;
}

// The statement pointers are copied into run memory, because the vector is gone once this returns
// while the block is still to be evaluated. Null entries are kept as they are; one case depends on
// that.
Node *block_of(std::vector<Node *> statements) {
  Node *n = node_of(NODE_BLOCK);
  n->statements = run_new_array<Node *>(test_run(), statements.size());
  for (size_t i = 0; i < statements.size(); i++) n->statements[i] = statements[i];
  n->statement_count = static_cast<int32_t>(statements.size());
  return n;
}

std::function<Node *()> text(const char *program) {
  // Only the pointer is captured, and parsing waits until the function is called, so the program
  // text must outlive the case. String literals do.
  return [program] { return parse_text(program); };
}

// In "churn" a is "abc" and b is "abcxyabc", so each pass adds 8 - 3 = 5 to t and twelve passes
// give 60; keep is renewed when i is 0 and 7. In "operators" x is 21 - 2 = 19, followed by the
// comparison results 1, 1, 0 and 0, which gives "191100". In "wrapping" m is -2147483648; dividing
// it by -1 gives it back, and doubling it gives 0.
const SameCase kSameCases[] = {
    {"churn",
     text("p = \"ab\"\nq = \"c\"\nkeep = \"s\"\nt = 0\ni = 0\nwhile i < 12:\n    a = p + q\n"
          "    b = a + \"xy\" + a\n    t = t + len(b) - len(a)\n    if i - (i / 7) * 7 < 1:\n"
          "        keep = b + q\n    i = i + 1\nprintln(t)\nprintln(keep)\n"),
     "60\nabcxyabcc\n", 0},
    {"operators",
     text("x = 7 * 3 - 4 / 2\ny = x > 10\nz = x == 19\nw = 5 != 5\nv = 2 < 1\nprint(x)\nprint(y)\n"
          "print(z)\nprint(w)\nprintln(v)\nprintln()\nprint()\nprintln(len(\"four\"))\n"),
     "191100\n\n4\n", 0},
    {"wrapping", text("m = 0 - 2147483647 - 1\nprintln(m / (0 - 1))\nprintln(2147483647 + 1)\nprintln(m * 2)\n"),
     "-2147483648\n-2147483648\n0\n", 0},
    {"conditions", text("n = 3\nwhile n:\n    n = n - 1\nif 2:\n    println(n)\nif n:\n    println(9)\ns = \"ab\" + 1\nprintln(s)\n"),
     "0\nab\n", 0},
    {"copies", text("a = 4\nb = a\nc = 5\nd = b\nprintln(d + c)\nk = 3 + \"ab\"\n"), "9\n", 0},
    {"extra_arguments", text("print(1, 2)\nlen(\"abc\", 1)\nprintln(len(7))\n"), "1ERROR: la expresion no produce un valor\n", 1},
    {"missing_right", text("a = 1\nb = a + zz\n"), "ERROR: variable 'zz' no definida\n", 1},
    {"missing_in_body", text("if 0:\n    y = 1\nprintln(y)\n"), "ERROR: variable 'y' no definida\n", 1},
    {"division", text("x = 1\ny = x + 5 / 0\n"), "ERROR: division por cero\n", 1},
    {"no_value", text("x = len(5)\n"), "ERROR: la expresion no produce un valor\n", 1},
    {"unknown_function", text("x = 1\nfoo(x + 1)\n"), "ERROR: funcion 'foo' no definida\n", 1},
    {"other_operator",
     [] { return block_of({assign_node("x", int_node(1)), assign_node("y", binop_node('%', int_node(2), int_node(3)))}); },
     "ERROR: la expresion no produce un valor\n", 1},
    {"missing_operand", [] { return block_of({assign_node("x", binop_node('+', int_node(2), nullptr))}); },
     "ERROR: la expresion no produce un valor\n", 1},
    {"odd_statements",
     [] {
       // A kind outside the ones the evaluator handles, placed between a null statement and a
       // normal assignment. The run must pass over both without an error or output.
       Node *odd = node_of(NODE_INT_LIT);
       odd->kind = static_cast<NodeKind>(99);
       return block_of({nullptr, odd, assign_node("x", int_node(5)), node_of(NODE_NOOP)});
     },
     "", 0},
};

class CompiledTree : public ::testing::TestWithParam<SameCase> {};

// The compiled run is checked against the case's written output first and then serves as the
// yardstick for the two walks, with and without collection. Arena, table and ending must agree in
// all three ways; the printed text is compared in full only for the plain walk.
TEST_P(CompiledTree, LeavesWhatTheWalkLeaves) {
  for (int32_t collect : {1, 0}) {
    Outcome fast = outcome_of(GetParam().tree, Way::kCompiled, collect);
    EXPECT_EQ(fast.output, GetParam().output) << collect;
    EXPECT_EQ(fast.ended, GetParam().status != 0) << collect;
    EXPECT_EQ(fast.status, GetParam().status) << collect;
    for (Way way : {Way::kWalk, Way::kTraced}) {
      SCOPED_TRACE(way == Way::kWalk ? "walk" : "traced");
      Outcome slow = outcome_of(GetParam().tree, way, collect);
      if (way == Way::kWalk) {
        EXPECT_EQ(slow.output, fast.output) << collect;
      } else if (fast.ended) {
        // The traced run's own lines end it the same way.
        EXPECT_EQ(slow.output.substr(slow.output.rfind("ERROR: ")), fast.output.substr(fast.output.rfind("ERROR: ")))
            << collect;
      }
      EXPECT_EQ(slow.ended, fast.ended) << collect;
      EXPECT_EQ(slow.status, fast.status) << collect;
      EXPECT_EQ(slow.capacity, fast.capacity) << collect;
      EXPECT_EQ(slow.end, fast.end) << collect;
      EXPECT_EQ(slow.bounds, fast.bounds) << collect;
      // Comparing inside EXPECT_TRUE keeps a failure short; EXPECT_EQ would print both arenas in
      // full.
      EXPECT_TRUE(slow.bytes == fast.bytes) << collect;
      EXPECT_EQ(slow.variables, fast.variables) << collect;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CompiledTree, ::testing::ValuesIn(kSameCases),
                         [](const ::testing::TestParamInfo<SameCase> &info) { return std::string(info.param.name); });

}  // namespace
