// The machine as the fuzz build and the explorer build it, counting steps:
// a budget of N runs exactly N plain instructions, whether the code is fused
// or plain and whichever the collection schedule. For every golden program,
// example and a generated set, and budgets from 0 up past each run's length,
// the fused form and the plain form end with the same output, the same
// budget left and the same state; and the fused form on the schedule driven
// by allocation ends as on the full one, where it does not start again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bytecode/compiler.h"
#include "capture.h"
#include "common/step_budget.h"
#include "program_corpus.h"
#include "vm/vm.h"

namespace {

static_assert(kStepsCounted, "the machine under test counts steps");

enum class Form { kPlain, kFused, kFusedCheaper };

struct BudgetEnd {
  std::string output;
  bool ended;
  bool restarted;
  bool spent;   // the budget ended the run
  long left;    // the budget left at the end
  bool halted;
  int32_t ip, sp, frames;  // the machine's record at the end, where it is brought up to date
};

BudgetEnd run_with_budget(const Chunk *chunk, Form form, long budget) {
  VM *vm = static_cast<VM *>(std::calloc(1, sizeof(VM)));
  Allocator *allocator = ZORVA_CreateAllocator(test_run());
  vm->chunk = chunk;
  vm->run = test_run();
  vm->allocator = allocator;
  vm->plain = form == Form::kPlain ? 1 : 0;
  vm->schedule = form == Form::kFusedCheaper ? kScheduleByAllocation : kFullSchedule;
  BudgetEnd end{};
  RunResult r = capture([&] {
    RunContext *run = test_run();
    run->budget.left = budget;
    run->exit.cheaper = form == Form::kFusedCheaper;
    end.halted = run_vm(vm);
  });
  end.output = r.output;
  end.ended = r.ended;
  end.restarted = r.restarted;
  end.spent = test_run()->exit.budget_spent;
  end.left = test_run()->budget.left;
  end.ip = vm->ip;
  end.sp = vm->sp;
  end.frames = vm->frame_count;
  test_run()->exit.cheaper = false;
  ZORVA_DestroyAllocator(allocator);
  std::free(vm);
  return end;
}

void expect_same(const BudgetEnd &a, const BudgetEnd &b, const char *what) {
  SCOPED_TRACE(what);
  ASSERT_EQ(a.output, b.output) << first_difference(a.output, b.output);
  EXPECT_EQ(a.ended, b.ended);
  EXPECT_EQ(a.spent, b.spent);
  EXPECT_EQ(a.left, b.left);
  EXPECT_EQ(a.halted, b.halted);
  if (a.spent) return;  // the machine's record is not brought up to date when the budget ends the run
  EXPECT_EQ(a.ip, b.ip);
  EXPECT_EQ(a.sp, b.sp);
  EXPECT_EQ(a.frames, b.frames);
}

struct Tally {
  int32_t compared = 0;
  int32_t spent = 0;  // runs the budget ended
};

// Budgets 0 to 24, then every eleventh up to the plain run's length and a
// little past it (at most 150 budgets a program).
void check_program(const CorpusProgram &program, Tally *tally) {
  Node *root = parse_or_null(program.text);
  if (!root) return;
  Chunk *chunk = nullptr;
  if (capture([&] { chunk = compile(test_run(), root); }).ended) return;
  const long whole = 1000000;
  BudgetEnd full_run = run_with_budget(chunk, Form::kPlain, whole);
  if (full_run.spent) return;  // runs longer than the test looks at
  const long length = whole - full_run.left;
  std::vector<long> budgets;
  for (long b = 0; b <= 24 && b <= length + 1; b++) budgets.push_back(b);
  for (long b = 25; b <= length + 1 && budgets.size() < 150; b += 11) budgets.push_back(b);
  budgets.push_back(length);
  for (long b : budgets) {
    SCOPED_TRACE(program.name + " with a budget of " + std::to_string(b));
    BudgetEnd plain = run_with_budget(chunk, Form::kPlain, b);
    BudgetEnd fused = run_with_budget(chunk, Form::kFused, b);
    expect_same(fused, plain, "fused against plain");
    BudgetEnd cheaper = run_with_budget(chunk, Form::kFusedCheaper, b);
    if (!cheaper.restarted) {
      // The arena may differ; what was printed and where the run stopped may not.
      EXPECT_EQ(cheaper.output, fused.output) << first_difference(cheaper.output, fused.output);
      EXPECT_EQ(cheaper.spent, fused.spent);
      EXPECT_EQ(cheaper.left, fused.left);
    }
    tally->compared++;
    if (plain.spent) tally->spent++;
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(VmBudget, RepositoryProgramsSpendTheSameStepsFusedPlainAndCheaper) {
  Tally tally;
  for (const CorpusProgram &p : repository_programs()) {
    check_program(p, &tally);
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GT(tally.spent, 1000);
  test_release_memory();
}

TEST(VmBudget, GeneratedProgramsSpendTheSameStepsFusedPlainAndCheaper) {
  Tally tally;
  for (const auto &programs : {generated_programs(ProgramsFor::kVm, 200), schedule_programs(ProgramsFor::kVm, 60)}) {
    for (const CorpusProgram &p : programs) {
      check_program(p, &tally);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  EXPECT_GT(tally.spent, 1000);
  test_release_memory();
}

}  // namespace
