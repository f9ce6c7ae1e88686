// Collection at OP_NOP never frees what the program can still reach. Each
// program parks a string where only one kind of root can see it, collects,
// allocates over any freed space, and then prints the string.
#include <gtest/gtest.h>

#include "heap/collector.h"
#include "vm_fixture.h"

namespace {

struct Case {
  const char *name;
  const char *text;
  const char *output;
};

class VmRoots : public ::testing::TestWithParam<Case> {};

TEST_P(VmRoots, KeepTheStringAlive) {
  VmRun run(GetParam().text);
  EXPECT_EQ(run.output, GetParam().output);
  EXPECT_TRUE(run.halted);
  EXPECT_TRUE(gc_chain_is_tidy(run.allocator));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VmRoots,
    ::testing::Values(
        // The callee overwrites s; the caller's s lives only in the saved table.
        Case{"suspended_callers_variable",
             "fn inner():\n"
             "    s = 0\n"
             "    if 1:\n"
             "        t = \"zzzz\" + \"zzzz\"\n"
             "        u = \"yyyy\" + \"yyyy\"\n"
             "    return 0\n"
             "fn outer():\n"
             "    s = \"ab\" + \"cd\"\n"
             "    inner()\n"
             "    return s\n"
             "println(outer())\n",
             "abcd\n"},
        // While churn runs, the box is only a pending argument on the stack.
        Case{"field_of_an_instance_on_the_stack",
             "class Box:\n"
             "    fn init(self):\n"
             "        self.s = \"ab\" + \"cd\"\n"
             "fn mk():\n"
             "    return Box()\n"
             "fn churn():\n"
             "    t = \"zzzz\" + \"zzzz\"\n"
             "    u = \"yyyy\" + \"yyyy\"\n"
             "    return 0\n"
             "fn show(b, z):\n"
             "    println(b.s)\n"
             "    return 0\n"
             "show(mk(), churn())\n",
             "abcd\n"},
        Case{"end_of_a_chain_of_three_instances",
             "class N:\n"
             "    fn init(self, v):\n"
             "        self.v = v\n"
             "a = N(N(N(\"ab\" + \"cd\")))\n"
             "if 1:\n"
             "    t = \"zzzz\" + \"zzzz\"\n"
             "    u = \"yyyy\" + \"yyyy\"\n"
             "println(a.v.v.v)\n",
             "abcd\n"},
        // init drops self; the new instance lives only in the frame's instance.
        Case{"instance_of_a_suspended_init_frame",
             "class K:\n"
             "    fn init(self):\n"
             "        self.s = \"ab\" + \"cd\"\n"
             "        self = 0\n"
             "        if 1:\n"
             "            t = \"zzzz\" + \"zzzz\"\n"
             "k = K()\n"
             "println(k.s)\n",
             "abcd\n"},
        // No class: the deepest call drops the string; it lives on in four
        // variables of each of 40 suspended frames, each listed once per name.
        Case{"string_in_many_suspended_frames_of_a_program_without_classes",
             "fn deep(n, s):\n"
             "    a = s\n"
             "    b = s\n"
             "    c = s\n"
             "    if n < 1:\n"
             "        s = 0\n"
             "        a = 0\n"
             "        b = 0\n"
             "        c = 0\n"
             "        if 1:\n"
             "            t = \"zzzz\" + \"zzzz\"\n"
             "            u = \"yyyy\" + \"yyyy\"\n"
             "        return 0\n"
             "    r = deep(n - 1, s)\n"
             "    return c\n"
             "println(deep(40, \"ab\" + \"cd\"))\n",
             "abcd\n"},
        // A cycle of instances is listed once and the walk ends.
        Case{"cycle_of_instances",
             "class N:\n"
             "    fn init(self, v):\n"
             "        self.v = v\n"
             "a = N(\"ab\" + \"cd\")\n"
             "b = N(a)\n"
             "a.w = b\n"
             "b = 0\n"
             "if 1:\n"
             "    t = \"zzzz\" + \"zzzz\"\n"
             "println(a.w.v.v)\n",
             "abcd\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// A turn's temporaries are reclaimed at the next turn's NOP.
TEST(VmCollection, LoopGarbageDoesNotGrowTheArena) {
  VmRun run("i = 0\nwhile i < 1000:\n    s = \"abc\" + \"def\"\n    i = i + 1\nprintln(s)\n");
  EXPECT_EQ(run.output, "abcdef\n");
  EXPECT_EQ(run.allocator->capacity, 1024u);
}

// Many live strings grow the arena and the root list past its first size.
TEST(VmCollection, ManyLiveObjectsAllSurvive) {
  std::string text = "class Node:\n    fn init(self, next, s):\n        self.next = next\n        self.s = s\n"
                     "head = 0\ni = 0\nwhile i < 400:\n    head = Node(head, \"x\" + \"y\")\n    i = i + 1\n"
                     "n = 0\nwhile i > 0:\n    n = n + len(head.s)\n    head = head.next\n    i = i - 1\nprintln(n)\n";
  VmRun run(text.c_str());
  EXPECT_EQ(run.output, "800\n");
  EXPECT_TRUE(run.halted);
  EXPECT_GT(run.vm->roots.capacity, 256);
}

// Strings no one holds are freed: after the loop only s's record and
// characters are in use.
TEST(VmCollection, UnreachableStringsAreFreed) {
  VmRun run("i = 0\nwhile i < 5:\n    s = \"ab\"\n    i = i + 1\nif 1:\n    debugHeap()\n");
  ASSERT_TRUE(run.halted);
  int in_use = 0;
  const unsigned char *base = run.allocator->base;
  for (uint64_t p = 0; p + 16 <= run.allocator->capacity;) {
    uint64_t size = load_u64(base, p);
    if (size == 0) break;
    if (load_u32(base, p + 8) == 1) in_use++;
    p += 16 + size;
  }
  EXPECT_EQ(in_use, 2);
}

}  // namespace
