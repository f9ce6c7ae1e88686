// The full schedule's collections by reference counts against the reference's
// mark and sweep: every program of the corpus, and programs made to build and
// drop cycles, doubly linked lists, trees built top-down and bottom-up,
// structures held only from the stack and from suspended frames, run in eval
// and vm mode both ways on the full schedule. After every collection the
// whole arena must be the same, byte for byte, and so must the output and the
// ending. A machine in its reference form (every instruction alone, every
// collection the reference's) must end alike too.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bytecode/compiler.h"
#include "capture.h"
#include "driver/scheduled_run.h"
#include "driver_run.h"
#include "heap/rc_collector.h"
#include "program_corpus.h"

namespace {

struct CountedEnd {
  std::string output;
  int status = 0;
  bool halted = false;
  std::vector<uint64_t> arenas;  // a hash of the arena after every collection
  std::string last_arena;
  bool counted_at_end = false;  // the arena was counted when the run ended
};

uint64_t hash_of(const unsigned char *base, uint64_t capacity) {
  uint64_t h = 1469598103934665603ull ^ capacity;
  for (uint64_t i = 0; i < capacity; i++) h = (h ^ base[i]) * 1099511628211ull;
  return h;
}

void note_arena(void *user, const unsigned char *base, uint64_t capacity) {
  static_cast<CountedEnd *>(user)->arenas.push_back(hash_of(base, capacity));
}

// One run on the full schedule, counted or by the reference, of the tree
// (eval) or the chunk (vm). Counting begins at the first collection that
// leaves a live record, and never ends: the counted way collects all it can.
CountedEnd run_full(Node *root, Chunk *chunk, bool counted, bool plain = false, bool thresholds = false) {
  CountedEnd end;
  DriverRun d;
  d.run->root = root;
  d.run->chunk = chunk;
  d.run->count_references = counted;
  if (!thresholds) {
    d.run->count_from = 1;
    d.run->count_below = 0;
  }
  d.run->context.hooks = RunHooks{};
  d.run->context.hooks.user = &end;
  d.run->context.hooks.collected = note_arena;
  end.status = d.body([&](::Run *run) {
    if (chunk) {
      end.halted = run_vm_scheduled(run, nullptr, plain);
    } else {
      run_eval_scheduled(run, nullptr);
    }
    return 0;
  });
  end.output = d.output();
  const Allocator *a = d.run->attempt.allocator;
  if (a) {
    end.last_arena.assign(reinterpret_cast<const char *>(a->base), a->capacity);
    end.counted_at_end = a->counts != nullptr;
  }
  return end;
}

struct Tally {
  int32_t compared = 0;
  int32_t collections = 0;
  int32_t counted = 0;  // runs whose arena was counted at their end
};

// `text` both ways in both modes (or vm alone): everything alike.
void compare(const std::string &name, const std::string &text, Tally *tally, bool vm_only = false) {
  Node *root = parse_or_null(text);
  if (!root) return;
  for (bool vm : {false, true}) {
    if (vm_only && !vm) continue;
    SCOPED_TRACE(name + (vm ? " (vm)" : " (eval)") + "\n" + text);
    Chunk *chunk = nullptr;
    if (vm && capture([&] { chunk = compile(test_run(), root); }).ended) continue;
    CountedEnd reference = run_full(root, chunk, false);
    CountedEnd counted = run_full(root, chunk, true);
    ASSERT_TRUE(counted.output == reference.output) << first_difference(counted.output, reference.output);
    EXPECT_EQ(counted.status, reference.status);
    EXPECT_EQ(counted.halted, reference.halted);
    ASSERT_EQ(counted.arenas.size(), reference.arenas.size());
    for (size_t i = 0; i < counted.arenas.size(); i++) {
      ASSERT_EQ(counted.arenas[i], reference.arenas[i]) << "the arena after collection " << i + 1;
    }
    EXPECT_TRUE(counted.last_arena == reference.last_arena);
    if (counted.counted_at_end) tally->counted++;
    if (vm) {
      CountedEnd plain = run_full(root, chunk, false, true);
      EXPECT_TRUE(plain.output == reference.output) << first_difference(plain.output, reference.output);
      EXPECT_EQ(plain.halted, reference.halted);
      EXPECT_TRUE(plain.last_arena == reference.last_arena);
    }
    tally->compared++;
    tally->collections += static_cast<int32_t>(counted.arenas.size());
  }
}

TEST(CountedCollection, RepositoryProgramsLeaveTheReferencesArena) {
  Tally tally;
  std::vector<CorpusProgram> programs = repository_programs();
  for (const CorpusProgram &bench : bench_programs()) programs.push_back(bench);
  for (const CorpusProgram &p : programs) {
    compare(p.name, p.text, &tally);
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GT(tally.compared, 200);
  EXPECT_GT(tally.collections, 10000);
}

TEST(CountedCollection, GeneratedProgramsLeaveTheReferencesArena) {
  Tally tally;
  for (ProgramsFor mode : {ProgramsFor::kEval, ProgramsFor::kVm}) {
    for (const CorpusProgram &p : generated_programs(mode, 120)) compare(p.name, p.text, &tally);
    for (const CorpusProgram &p : schedule_programs(mode, 120)) compare(p.name, p.text, &tally);
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GT(tally.compared, 700);
}

// Programs of instances whose fields point every way: a few variables of
// nodes, each node with fields a and b, statements that link, unlink and drop
// them, make strings, call a function that builds a structure of its own
// (held only by its frame and the stack) and returns part of it, loop, and
// show the heap now and then. Seeded.
std::string linked_program(uint32_t seed) {
  std::mt19937 random(seed);
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  const int32_t kVars = 4;
  // Names built by appending: g++ 12 warns wrongly (-Wrestrict) of "x" + a string.
  auto name = [](uint32_t v) {
    std::string n = "x";
    n += std::to_string(v);
    return n;
  };
  auto var = [&]() { return name(pick(kVars)); };
  std::string text =
      "class N:\n    fn init(self, v):\n        self.a = 0\n        self.b = v\n"
      "fn ring(n):\n    first = N(0)\n    last = first\n    i = 0\n    while i < n:\n"
      "        last = N(last)\n        i = i + 1\n    first.a = last\n    return last\n"
      "fn pair(x):\n    p = N(x)\n    q = N(p)\n    p.a = q\n    return q\n";
  for (uint32_t v = 0; v < kVars; v++) text += name(v) + " = N(" + std::to_string(v) + ")\n";
  auto statement = [&](const std::string &indent) {
    std::string x = var(), y = var();
    switch (pick(12)) {
      case 0: return indent + x + " = N(" + y + ")\n";
      case 1: return indent + "if " + x + " != 0:\n" + indent + "    " + x + ".a = " + y + "\n";
      case 2: return indent + "if " + x + " != 0:\n" + indent + "    " + x + ".b = " + y + "\n";
      case 3: return indent + "if " + x + " != 0:\n" + indent + "    " + x + ".a = 0\n";
      case 4: return indent + x + " = 0\n";
      case 5: return indent + "if " + y + " != 0:\n" + indent + "    " + x + " = " + y + ".a\n";
      case 6: return indent + x + " = ring(" + std::to_string(pick(5)) + ")\n";
      case 7: return indent + x + " = pair(" + y + ")\n";
      case 8: return indent + "s = \"ab\" + \"c\"\n" + indent + "if " + x + " != 0:\n" + indent + "    " + x + ".b = s\n";
      case 9: return indent + "pair(N(" + y + "))\n";  // a result left on the stack
      case 10: return indent + "if " + x + " != 0:\n" + indent + "    " + x + ".a = " + x + "\n";  // a node naming itself
      default: return indent + "if " + x + " != 0:\n" + indent + "    if " + x + ".a != 0:\n" + indent +
                      "        " + x + ".a.b = " + y + "\n";
    }
  };
  int32_t statements = 6 + static_cast<int32_t>(pick(20));
  for (int32_t i = 0; i < statements; i++) {
    if (pick(4) == 0) {
      text += "k = 0\nwhile k < " + std::to_string(1 + pick(6)) + ":\n";
      for (int32_t j = 1 + static_cast<int32_t>(pick(4)); j > 0; j--) text += statement("    ");
      text += "    k = k + 1\n";
    } else {
      text += statement("");
    }
    if (pick(16) == 0) text += "debugHeap()\n";
  }
  return text;
}

TEST(CountedCollection, LinkedStructuresLeaveTheReferencesArena) {
  Tally tally;
  for (uint32_t seed = 0; seed < 1500; seed++) {
    compare("linked " + std::to_string(seed), linked_program(seed), &tally, true);
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GT(tally.compared, 1450);
  EXPECT_GT(tally.collections, 80000);
  EXPECT_GT(tally.counted, 1400) << "the counts gave up";
}

// Shapes written out: each must free exactly what the reference frees.
TEST(CountedCollection, ShapesOfGarbage) {
  const char *const kNode = "class N:\n    fn init(self, v):\n        self.next = 0\n        self.prev = v\n";
  const char *const kShapes[] = {
      // A cycle of two, dropped at once, then one of three through a field of a field.
      "a = N(0)\nb = N(a)\na.next = b\na = 0\nb = 0\nc = N(0)\nc.next = N(c)\nc.next.next = N(c)\nc = 0\n",
      // A doubly linked list built, walked, cut in the middle and dropped.
      "head = N(0)\ntail = head\ni = 0\nwhile i < 50:\n    n = N(tail)\n    tail.next = n\n    tail = n\n    i = i + 1\n"
      "m = head\nj = 0\nwhile j < 25:\n    m = m.next\n    j = j + 1\nm.prev.next = 0\nm.prev = 0\nhead = 0\n"
      "tail = 0\nm = 0\nn = 0\n",
      // A tree built top-down (older parents name younger children) and bottom-up.
      "fn down(d):\n    t = N(0)\n    if d > 0:\n        t.next = down(d - 1)\n        t.prev = down(d - 1)\n    return t\n"
      "fn up(d):\n    if d == 0:\n        return N(0)\n    l = up(d - 1)\n    r = N(up(d - 1))\n    r.next = l\n    return r\n"
      "x = down(5)\ny = up(5)\nx = 0\ny = down(3)\ny.next = x\ny = 0\n",
      // Held only from the stack and a suspended frame while collections run.
      "fn deep(n, keep):\n    if n > 0:\n        return deep(n - 1, N(keep))\n    return keep\n"
      "fn f(t):\n    s = \"x\" + \"y\"\n    return 1\nf(N(0))\nf(N(0))\nr = deep(8, N(0))\nr = 0\n",
      // A node naming itself; fields overwritten with the same object.
      "a = N(0)\na.next = a\na.prev = a\na.prev = a\na = 0\nb = N(0)\nc = N(b)\nc.prev = b\nc.prev = b\nb = 0\nc = 0\n",
  };
  Tally tally;
  for (const char *shape : kShapes) {
    compare("shape", std::string(kNode) + shape + "debugHeap()\n", &tally, true);
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_EQ(tally.compared, 5);
}

// With the thresholds a run has by default, counting begins when a heap grows
// past them, ends when it shrinks, and begins again: at every change the books
// are made from what lives, and the arenas stay the reference's.
TEST(CountedCollection, CountingBeginsAndEndsWithTheHeap) {
  const std::string text =
      "class N:\n    fn init(self, v):\n        self.next = v\n        self.prev = 0\n"
      "fn grow(n, ring):\n    head = N(0)\n    tail = head\n    i = 0\n    while i < n:\n"
      "        tail = N(tail)\n        tail.next.prev = tail\n        i = i + 1\n"
      "    if ring:\n        head.prev = tail\n    return tail\n"
      "a = grow(1100, 0)\nprintln(1)\na = 0\ns = \"x\"\nk = 0\nwhile k < 20:\n    s = s + \"y\"\n    k = k + 1\n"
      "b = grow(1050, 1)\nb = 0\nc = grow(1040, 0)\nd = grow(400, 1)\nprintln(2)\n";
  Node *root = parse_or_null(text);
  ASSERT_NE(root, nullptr);
  Chunk *chunk = compile(test_run(), root);
  CountedEnd reference = run_full(root, chunk, false, false, true);
  CountedEnd counted = run_full(root, chunk, true, false, true);
  EXPECT_EQ(counted.output, reference.output);
  EXPECT_EQ(counted.arenas, reference.arenas);
  EXPECT_TRUE(counted.last_arena == reference.last_arena);
  EXPECT_TRUE(counted.counted_at_end) << "the last heap is large";
  EXPECT_FALSE(reference.counted_at_end);
}

}  // namespace
