// The records a watcher of the machine sees: each program leaves its records
// where one kind of root holds them (or none does) and the machine stopped,
// at its halt or at a run-time error inside a call, with its frames still
// there. The handles follow from the allocator's first fit in a fresh arena:
// an instance takes blocks of 40, 32 and 128 bytes (248 with the headers), a
// string of n characters 40 and n + 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "heap/value.h"
#include "vm/heap_records.h"
#include "vm_fixture.h"

namespace {

struct Expected {
  Handle handle;
  int32_t kind;
  int32_t depth;
};

struct Case {
  const char *name;
  std::string text;
  bool halts;
  std::vector<Expected> records;
};

class HeapRecords : public ::testing::TestWithParam<Case> {};

TEST_P(HeapRecords, ListsTheRecordsReachableFirst) {
  const Case &c = GetParam();
  for (bool plain : {true, false}) {
    VmRun run(c.text.c_str(), plain);
    ASSERT_EQ(run.halted, c.halts) << run.output;
    HeapRecord records[16];
    int32_t total = vm_heap_records(run.vm, records, 16);
    ASSERT_EQ(total, static_cast<int32_t>(c.records.size())) << (plain ? "plain" : "fast");
    for (int32_t i = 0; i < total; i++) {
      EXPECT_EQ(records[i].handle, c.records[i].handle) << "record " << i;
      EXPECT_EQ(records[i].kind, c.records[i].kind) << "record " << i;
      EXPECT_EQ(records[i].depth, c.records[i].depth) << "record " << i;
    }
  }
}

const char kNode2[] =
    "class Node:\n"
    "    fn init(self, v, rest):\n"
    "        self.v = v\n"
    "        self.rest = rest\n";

const char kNode1[] =
    "class Node:\n"
    "    fn init(self, rest):\n"
    "        self.rest = rest\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, HeapRecords,
    ::testing::Values(
        // a and b are roots (slots 4 and 5), then the string in s; b.rest is a,
        // listed already. "lost" is garbage: no block start came after t = 0.
        Case{"variables_then_garbage",
             std::string(kNode2) + "a = Node(1, 0)\nb = Node(2, a)\ns = \"hi\"\nt = \"lost\"\nt = 0\n", true,
             {{16, OBJ_INSTANCE, 0}, {264, OBJ_INSTANCE, 0}, {512, OBJ_STRING, 0}, {587, OBJ_STRING, -1}}},
        // Only c is a root; b and a are one and two fields away.
        Case{"fields_from_a_root", std::string(kNode1) + "a = Node(0)\nb = Node(a)\nc = Node(b)\na = 0\nb = 0\n", true,
             {{512, OBJ_INSTANCE, 0}, {264, OBJ_INSTANCE, 1}, {16, OBJ_INSTANCE, 2}}},
        // The machine stopped inside f, which set s to 0: the string is held
        // only by the caller's table, saved in the frame.
        Case{"saved_in_a_frame", "fn f(n):\n    s = 0\n    return z\ns = \"kept\"\nf(1)\n", false, {{16, OBJ_STRING, 0}}},
        // Both strings are in the callee's table: x holds the argument.
        Case{"the_callees_table", "fn f(x):\n    y = \"inner\"\n    return z\ns = \"outer\"\nf(s)\n", false,
             {{16, OBJ_STRING, 0}, {94, OBJ_STRING, 0}}},
        // The if body's block start collected the dropped string.
        Case{"collected", "t = \"gone\"\nt = 0\nif 1:\n    x = 1\n", true, {}}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

TEST(HeapRecords, CountsAllButListsOnlyWhatFits) {
  VmRun run((std::string(kNode1) + "a = Node(0)\nb = Node(a)\nc = Node(b)\na = 0\nb = 0\n").c_str(), true);
  HeapRecord records[1];
  EXPECT_EQ(vm_heap_records(run.vm, records, 1), 3);
  EXPECT_EQ(records[0].handle, 512u);
}

TEST(HeapRecords, AnEmptyArenaHasNoRecords) {
  VmRun run("x = 1\n", true);
  HeapRecord records[1];
  EXPECT_EQ(vm_heap_records(run.vm, records, 1), 0);
}

}  // namespace
