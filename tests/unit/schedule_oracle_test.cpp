// The schedule driven by allocation against the full schedule (a collection
// at every block start), the reference: every golden program, every example,
// the benchmark programs cut short, the generated programs of the other
// oracles and programs shaped for this test run in eval and vm mode on the
// full schedule, on the driver's schedule and on one whose floor is so low
// that it collects every few blocks, and must print the same bytes and end the
// same way. A run that started again on the full schedule must also leave the
// full schedule's arena, byte for byte: nothing of its first attempt is left.
// With an arena limit, a run must run out of memory where the full schedule
// does, after the same output. Without one, the cheaper schedule's first
// attempt holds integers in the value word (interp/tagged_value.h), so these
// runs also compare that form with records for every value.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bytecode/compiler.h"
#include "capture.h"
#include "driver/scheduled_run.h"
#include "driver_run.h"
#include "interp/tagged_value.h"
#include "program_corpus.h"
#include "common/run_memory.h"
#include "vm/vm.h"

namespace {

// Collects after every 64 bytes requested, or after what the last collection
// kept, whichever is more.
constexpr CollectionSchedule kLowFloor = {1, 64, 0};

struct ScheduledEnd {
  RunResult run;
  bool halted;
  bool again;  // the run started again on the full schedule
  uint64_t capacity;
  std::string arena;
};

// One run of the tree (eval) or the chunk (vm) from a fresh arena of at most
// `limit` bytes (0: no limit); `first` null runs the full schedule alone.
ScheduledEnd run_scheduled(Node *root, Chunk *chunk, const CollectionSchedule *first, uint64_t limit) {
  ScheduledEnd end{{}, false, false, 0, {}};
  DriverRun d;
  d.run->root = root;
  d.run->chunk = chunk;
  d.run->arena_limit = limit;
  int status = d.body([&](::Run *run) {
    if (chunk) {
      end.halted = run_vm_scheduled(run, first);
    } else {
      run_eval_scheduled(run, first);
    }
    return 0;
  });
  end.run = RunResult{d.output(), status, status != 0, false, "", d.run->context.exit.place};
  end.again = d.run->started_again;
  const Allocator *a = d.run->attempt.allocator;
  end.capacity = a->capacity;
  end.arena.assign(reinterpret_cast<const char *>(a->base), a->capacity);
  return end;
}

void expect_same(const ScheduledEnd &full, const ScheduledEnd &other, const char *schedule) {
  SCOPED_TRACE(schedule);
  ASSERT_EQ(other.run.output, full.run.output) << first_difference(other.run.output, full.run.output);
  EXPECT_EQ(other.run.ended, full.run.ended);
  EXPECT_EQ(other.run.status, full.run.status);
  EXPECT_EQ(other.halted, full.halted);
  if (other.again) {
    EXPECT_EQ(other.capacity, full.capacity);
    EXPECT_TRUE(other.arena == full.arena) << "the arena after the run made again";
  }
}

struct Tally {
  int32_t compared = 0;
  int32_t again = 0;           // runs that started again, on either cheaper schedule
  int32_t ran_out = 0;         // full-schedule runs that ended out of memory
  int32_t ended_in_error = 0;  // full-schedule runs that ended with a diagnostic or a machine error
};

// Every program in eval and in vm mode, on the three schedules.
Tally run_on_every_schedule(const std::vector<CorpusProgram> &programs, uint64_t limit = 0) {
  Tally tally;
  for (const CorpusProgram &program : programs) {
    Node *root = parse_or_null(program.text);
    if (!root) continue;  // the front end stopped it
    for (bool vm : {false, true}) {
      SCOPED_TRACE(program.name + (vm ? " (vm)" : " (eval)") + "\n" + program.text);
      Chunk *chunk = nullptr;
      if (vm && capture([&] { chunk = compile(test_run(), root); }).ended) continue;  // a compile-time limit
      ScheduledEnd full = run_scheduled(root, chunk, nullptr, limit);
      ScheduledEnd driven = run_scheduled(root, chunk, &kScheduleByAllocation, limit);
      ScheduledEnd low = run_scheduled(root, chunk, &kLowFloor, limit);
      expect_same(full, driven, "the driver's schedule");
      expect_same(full, low, "the schedule with a low floor");
      tally.compared++;
      if (driven.again || low.again) tally.again++;
      if (full.run.output.find("ERROR: out of memory") != std::string::npos) tally.ran_out++;
      if (full.run.ended || (vm && !full.halted)) tally.ended_in_error++;
      if (::testing::Test::HasFatalFailure()) return tally;
    }
  }
  return tally;
}

TEST(ScheduleOracle, RepositoryProgramsPrintAlikeOnEverySchedule) {
  std::vector<CorpusProgram> programs = repository_programs();
  for (const CorpusProgram &bench : bench_programs()) programs.push_back(bench);
  Tally tally = run_on_every_schedule(programs);
  EXPECT_GT(tally.compared, 180) << "the golden programs were not found";
  EXPECT_GE(tally.again, 3) << "the golden programs that read handles start again";
}

TEST(ScheduleOracle, GeneratedProgramsPrintAlikeOnEverySchedule) {
  run_on_every_schedule(generated_programs(ProgramsFor::kEval, 300));
  run_on_every_schedule(generated_programs(ProgramsFor::kVm, 300));
}

TEST(ScheduleOracle, ScheduleProgramsPrintAlikeOnEverySchedule) {
  Tally eval = run_on_every_schedule(schedule_programs(ProgramsFor::kEval, 300));
  Tally vm = run_on_every_schedule(schedule_programs(ProgramsFor::kVm, 300));
  // Both kinds of run are there: those that start again and those that never
  // need to, and runs that stop with an error.
  for (const Tally &t : {eval, vm}) {
    EXPECT_GT(t.again, t.compared / 10);
    EXPECT_LT(t.again, t.compared - t.compared / 10);
    EXPECT_GT(t.ended_in_error, t.compared / 20);
  }
}

// A small arena limit: the cheaper schedule holds more garbage, so it may run
// out where the full one does not, or sooner; either way the run starts again
// and the diagnostic comes where the full schedule gives it.
TEST(ScheduleOracle, OutOfMemoryComesWhereTheFullScheduleGivesIt) {
  int32_t ran_out = 0;
  for (uint64_t limit : {uint64_t{4096}, uint64_t{16384}, uint64_t{65536}}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    ran_out += run_on_every_schedule(schedule_programs(ProgramsFor::kEval, 120), limit).ran_out;
    ran_out += run_on_every_schedule(schedule_programs(ProgramsFor::kVm, 120), limit).ran_out;
  }
  EXPECT_GT(ran_out, 40) << "the limits are low enough to be reached";
}

// A run that starts again starts from nothing: had the arena, the variables
// or the machine kept anything of the first attempt, the handle printed after
// the restart, or the error that follows, would differ from the full
// schedule's.
TEST(ScheduleOracle, TheRunMadeAgainKeepsNothingOfTheFirst) {
  const char *const kPrograms[] = {
      // eval: a string grows across many collections, then a handle is added to a number.
      "s = \"x\"\ni = 0\nwhile i < 500:\n    s = s + \"yz\"\n    t = s + \"garbage\"\n    i = i + 1\n"
      "println(len(s))\nprintln(1 + s)\nprintln(after)\n",
      // vm: a list of instances grows, then one's handle is printed, and a variable assigned
      // only in the first attempt's part of the run is read.
      "class N:\n    fn init(self, r):\n        self.r = r\nhead = 0\ni = 0\nwhile i < 300:\n"
      "    head = N(head)\n    g = \"a\" + \"b\"\n    i = i + 1\nprintln(i)\nprintln(head - 0)\nprintln(head.r - head)\n"
      "println(undefinedAfter)\n",
  };
  for (const char *text : kPrograms) {
    SCOPED_TRACE(text);
    Node *root = parse_or_null(text);
    ASSERT_NE(root, nullptr);
    bool vm = std::strstr(text, "class") != nullptr;
    Chunk *chunk = vm ? compile(test_run(), root) : nullptr;
    ScheduledEnd full = run_scheduled(root, chunk, nullptr, 0);
    for (const CollectionSchedule *first : {&kScheduleByAllocation, &kLowFloor}) {
      ScheduledEnd cheaper = run_scheduled(root, chunk, first, 0);
      EXPECT_TRUE(cheaper.again);
      expect_same(full, cheaper, "cheaper");
    }
    EXPECT_NE(full.run.output.find("no definida"), std::string::npos) << "the run ends with its error";
  }
}

// A long run whose live data stays small keeps a small arena on the cheaper
// schedule too: the floor bounds the garbage between two collections.
TEST(ScheduleOracle, ALongRunWithLittleLiveDataKeepsASmallArena) {
  const char *text = "s = \"x\"\ni = 0\nwhile i < 20000:\n    t = s + \"garbage\" + s\n    i = i + 1\nprintln(i)\n";
  Node *root = parse_or_null(text);
  ASSERT_NE(root, nullptr);
  for (bool vm : {false, true}) {
    Chunk *chunk = vm ? compile(test_run(), root) : nullptr;
    ScheduledEnd full = run_scheduled(root, chunk, nullptr, 0);
    ScheduledEnd driven = run_scheduled(root, chunk, &kScheduleByAllocation, 0);
    expect_same(full, driven, "the driver's schedule");
    EXPECT_FALSE(driven.again);
    EXPECT_LE(driven.capacity, 4 * full.capacity) << (vm ? "vm" : "eval");
  }
}

}  // namespace

// On the driver's schedule with no arena limit, integers are held in the value
// word and made into no record. What a run prints must not tell: strings plus
// integers, identity tests, string conditions, wrapping, errors, and the reads
// of a handle, which start the run again and print the full schedule's answer
// (worked out from the arena's layout: the first block's payload at 16, each
// record 40 bytes behind a 16-byte header).
TEST(ScheduleOracle, IntegersHeldInTheWordPrintWhatRecordsPrint) {
  struct Case {
    const char *text;
    const char *output;
    bool ended;  // by a diagnostic, with status 1
    bool again;
  };
  const Case kCases[] = {
      {"x = \"ab\" + 5\nprintln(x)\nprintln(len(x))\n", "ab\n2\n", false, false},
      {"s = \"ab\"\nt = s\nprintln(s == t)\nprintln(s != t)\nprintln(s == \"ab\")\n", "1\n0\n0\n", false, false},
      {"s = \"q\"\nif s:\n    println(1)\nwhile s:\n    println(2)\n    s = 0\n", "1\n2\n", false, false},
      {"println(\"ab\" + \"cd\" + 3)\nprint(\"a\")\nprint(3)\nprintln()\n", "abcd\na3\n", false, false},
      {"if len(\"ab\") > 1:\n    println(len(\"ab\" + \"c\"))\nif 0 - 1:\n    println(9)\n", "3\n", false, false},
      {"x = 2147483647 + 1\nprintln(x)\nprintln((0 - 2147483647 - 1) / (0 - 1))\nprintln(7 / (0 - 2))\n",
       "-2147483648\n-2147483648\n-3\n", false, false},
      {"s = \"\"\ni = 0\nwhile i < 300:\n    s = s + \"ab\"\n    t = \"x\" + i\n    i = i + 1\nprintln(len(s))\nprintln(t)\n",
       "600\nx\n", false, false},
      // Errors: len of an integer and print() give no value.
      {"println(5)\nx = len(7)\nprintln(x)\n", "5\nERROR: la expresion no produce un valor\n", true, false},
      {"x = print()\n", "ERROR: la expresion no produce un valor\n", true, false},
      {"println(1)\nx = 5 / (2 - 2)\n", "1\nERROR: division por cero\n", true, false},
      {"i = 0\nwhile i < 3:\n    println(i)\n    i = i + 1\nprintln(nope)\n",
       "0\n1\n2\nERROR: variable 'nope' no definida\n", true, false},
      // Handles read as numbers: 1 + the character block of "a" at 128 (the
      // 1 at 16, the string's record at 72); s's characters at 72, behind s.
      {"println(1 + \"a\")\n", "129\n", false, true},
      {"s = \"a\"\nprintln(s == s)\nprintln(s - 0)\n", "1\n72\n", false, true},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.text);
    Node *root = parse_or_null(c.text);
    ASSERT_NE(root, nullptr);
    ScheduledEnd full = run_scheduled(root, nullptr, nullptr, 0);
    ScheduledEnd driven = run_scheduled(root, nullptr, &kScheduleByAllocation, 0);
    EXPECT_EQ(driven.run.output, c.output);
    EXPECT_EQ(driven.run.ended, c.ended);
    EXPECT_EQ(driven.run.status, c.ended ? 1 : 0);
    EXPECT_EQ(driven.again, c.again);
    expect_same(full, driven, "the driver's schedule");
  }
}

// A handle compared with 0 gives the same answer on every schedule while every
// handle is small: `!= 0` and `== 0` (a difference with 0 that only a zero
// test reads), `< 0` and `> 0`, in eval on strings and in vm on strings and
// instances, run to their end on the cheaper schedule. A handle against any
// other number, or a difference kept as a value, still starts the run again
// and prints the full schedule's answer (a string's record at 16, its
// characters at 72, as laid out from an empty arena).
TEST(ScheduleOracle, AHandleComparedWithZeroNeedsNoRestart) {
  struct Case {
    bool vm;
    const char *text;
    const char *output;
    bool again;
  };
  const char *const kNode = "class N:\n    fn init(self):\n        self.v = 1\n";
  const std::string tree = std::string(kNode) +
                           "t = N()\nif t != 0:\n    println(1)\nif t == 0:\n    println(2)\n"
                           "println(t > 0)\nprintln(0 < t)\nprintln(t < 0)\nif t - 0:\n    println(5)\n";
  const Case kCases[] = {
      {true, tree.c_str(), "1\n1\n1\n0\n5\n", false},
      {true, "t = \"s\"\nif 0 != t:\n    println(3)\nif 0 == t:\n    println(4)\n", "3\n", false},
      {true, "t = \"s\"\nprintln(t - 1)\n", "15\n", true},
      {true, "t = \"s\"\nprintln(t > 5)\n", "1\n", true},
      {false, "s = \"ab\"\nprintln(s != 0)\nprintln(s == 0)\nprintln(0 < s)\nprintln(s < 0)\n", "1\n0\n1\n0\n", false},
      {false, "s = \"ab\"\nprintln(s - 0)\n", "72\n", true},
      {false, "s = \"ab\"\nprintln(s > 1)\n", "1\n", true},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.text);
    Node *root = parse_or_null(c.text);
    ASSERT_NE(root, nullptr);
    Chunk *chunk = c.vm ? compile(test_run(), root) : nullptr;
    ScheduledEnd full = run_scheduled(root, chunk, nullptr, 0);
    ScheduledEnd driven = run_scheduled(root, chunk, &kScheduleByAllocation, 0);
    EXPECT_EQ(full.run.output, c.output);
    EXPECT_EQ(driven.again, c.again);
    expect_same(full, driven, "the driver's schedule");
  }
}

// Which runs hold integers in the word: a loop of integers on the driver's
// schedule leaves its arena as it was made, zero-filled; with an arena limit,
// or on the full schedule, every integer is a record.
TEST(ScheduleOracle, OnlyTheCheaperUnboundedRunHoldsIntegersInTheWord) {
  Node *root = parse_or_null("i = 0\nwhile i < 50:\n    i = i + 1\nprintln(i)\n");
  ASSERT_NE(root, nullptr);
  auto zero_filled = [](const std::string &arena) { return arena.find_first_not_of('\0') == std::string::npos; };
  ScheduledEnd driven = run_scheduled(root, nullptr, &kScheduleByAllocation, 0);
  ScheduledEnd bounded = run_scheduled(root, nullptr, &kScheduleByAllocation, 4096);
  ScheduledEnd full = run_scheduled(root, nullptr, nullptr, 0);
  for (const ScheduledEnd *end : {&driven, &bounded, &full}) EXPECT_EQ(end->run.output, "50\n");
  EXPECT_TRUE(zero_filled(driven.arena));
  EXPECT_FALSE(zero_filled(bounded.arena));
  EXPECT_FALSE(zero_filled(full.arena));
}

// Whether every handle is small is judged on what the full schedule has
// requested: the arena's own count plus the records never made. A string's
// condition and == of two strings hold on the cheaper attempt up to one byte
// below the bound and start the run again at it.
TEST(ScheduleOracle, TaggedValuesJudgeHandlesByWhatTheFullScheduleRequested) {
  struct Probe {
    uint64_t unmade_below_bound;  // the records never made end this many bytes below the bound
    bool equality;                // s == s, else the condition of s
    std::vector<bool> attempts;  // full, per attempt
    int32_t answer;
  };
  auto attempt = [](::Run *run, bool full, void *context) {
    Probe *p = static_cast<Probe *>(context);
    p->attempts.push_back(full);
    if (full) return;
    attempt_begin(run);
    Allocator *a = run->attempt.allocator;
    Handle s = obj_new_string(a, "text");
    TaggedHeap heap{a, kSmallHandles - a->requested - p->unmade_below_bound};
    p->answer = p->equality ? tagged_number(tagged_binop<ARITH_EQ>(&heap, s, s, nullptr)) : tagged_condition(&heap, s);
  };
  for (bool equality : {false, true}) {
    SCOPED_TRACE(equality ? "s == s" : "condition of s");
    Probe below{1, equality, {}, -1};
    Probe at{0, equality, {}, -1};
    for (Probe *probe : {&below, &at}) {
      DriverRun d;
      d.body([&](::Run *run) {
        run_attempts(run, attempt, probe, true);
        return 0;
      });
    }
    EXPECT_EQ(below.attempts, std::vector<bool>{false});
    EXPECT_EQ(below.answer, 1);
    EXPECT_EQ(at.attempts, (std::vector<bool>{false, true}));
  }
}

// In vm mode a join of a variable and a string constant leaves the
// constant's record unmade only on the cheaper, unbounded schedule, counting
// what it would have requested: five joins of a one-character string and
// "bc", each a record (16 + 40 bytes) and a block of three characters
// (16 + 3), leave 5 * 75 bytes unmade; every run prints the same.
TEST(ScheduleOracle, OnlyTheCheaperUnboundedMachineLeavesConstantsUnmade) {
  Node *root = parse_or_null("s = \"a\"\ni = 0\nwhile i < 5:\n    t = s + \"bc\"\n    i = i + 1\nprintln(t)\n");
  ASSERT_NE(root, nullptr);
  Chunk *chunk = compile(test_run(), root);
  struct Want {
    const CollectionSchedule *first;
    uint64_t limit;
    uint64_t unmade;
  };
  for (const Want &want : {Want{&kScheduleByAllocation, 0, 5 * 75}, Want{&kScheduleByAllocation, 4096, 0},
                           Want{nullptr, 0, 0}}) {
    SCOPED_TRACE(want.limit);
    DriverRun d;
    d.run->root = root;
    d.run->chunk = chunk;
    d.run->arena_limit = want.limit;
    d.body([&](::Run *run) {
      run_vm_scheduled(run, want.first);
      return 0;
    });
    EXPECT_EQ(d.output(), "abc\n");
    EXPECT_EQ(d.run->attempt.vm->unmade, want.unmade);
  }
}

// The machine judges whether every handle is small on what the full schedule
// has requested, its unmade records included: a condition on a string holds
// on the cheaper attempt one byte below the bound and starts the run again
// at it. The string "x" is the run's one allocation before the test: a record
// (16 + 40 bytes) and two characters' block (16 + 2).
TEST(ScheduleOracle, TheMachineJudgesHandlesByWhatTheFullScheduleRequested) {
  Node *root = parse_or_null("s = \"x\"\nif s:\n    println(1)\n");
  ASSERT_NE(root, nullptr);
  Chunk *chunk = compile(test_run(), root);
  struct Probe {
    Chunk *chunk;
    uint64_t unmade_below_bound;
    std::vector<bool> attempts;  // full, per attempt
  };
  auto attempt = [](::Run *run, bool full, void *context) {
    Probe *p = static_cast<Probe *>(context);
    p->attempts.push_back(full);
    attempt_begin(run);
    VM *vm = run->attempt.vm = run_new_array<VM>(&run->context, 1);
    vm->run = &run->context;
    vm->chunk = p->chunk;
    vm->allocator = run->attempt.allocator;
    vm->schedule = full ? kFullSchedule : kScheduleByAllocation;
    if (!full) vm->unmade = kSmallHandles - (16 + 40) - (16 + 2) - p->unmade_below_bound;
    run_vm(vm);
  };
  Probe below{chunk, 1, {}};
  Probe at{chunk, 0, {}};
  for (Probe *probe : {&below, &at}) {
    DriverRun d;
    d.body([&](::Run *run) {
      run_attempts(run, attempt, probe, true);
      return 0;
    });
    EXPECT_EQ(d.output(), "1\n");
  }
  EXPECT_EQ(below.attempts, std::vector<bool>{false});
  EXPECT_EQ(at.attempts, (std::vector<bool>{false, true}));
}
