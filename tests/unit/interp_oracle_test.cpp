// The compiled tree against the plain tree walk: every golden program, every
// example and a generated set run both ways, and must agree in every byte of
// output, in how the run ended, in the variable table and in every byte of the
// arena, with the collection at every block, on the schedule driven by
// allocation (with a floor small enough to collect often), and without it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "capture.h"
#include "interp/compiled_tree.h"
#include "interp/env.h"
#include "interp/evaluator.h"
#include "program_corpus.h"

namespace {

struct EvalEnd {
  RunResult run;
  Env *env;
  Allocator *allocator;
};

enum class Collect { kEveryBlock, kByAllocation, kNever };

EvalEnd run_eval(Node *root, bool walk, Collect collect) {
  EvalEnd end{{}, static_cast<Env *>(std::calloc(1, sizeof(Env))), ZORVA_CreateAllocator(test_run())};
  CollectionSchedule schedule = kFullSchedule;
  if (collect == Collect::kByAllocation) schedule = CollectionSchedule{1, 200, 0};
  CollectionSchedule *chosen = collect == Collect::kNever ? nullptr : &schedule;
  end.run = capture([&] {
    if (walk) {
      eval_walk(root, end.env, end.allocator, chosen);
    } else {
      run_compiled(root, end.env, end.allocator, chosen);
    }
  });
  return end;
}

void release(EvalEnd &end) {
  ZORVA_DestroyAllocator(end.allocator);
  std::free(end.env);
}

void expect_same(const EvalEnd &fast, const EvalEnd &walk) {
  ASSERT_EQ(fast.run.output, walk.run.output) << first_difference(fast.run.output, walk.run.output);
  EXPECT_EQ(fast.run.ended, walk.run.ended);
  EXPECT_EQ(fast.run.status, walk.run.status);
  ASSERT_EQ(fast.env->count, walk.env->count);
  for (int32_t i = 0; i < fast.env->count; i++) {
    EXPECT_STREQ(fast.env->slots[i].name, walk.env->slots[i].name) << "slot " << i;
    EXPECT_EQ(fast.env->slots[i].value, walk.env->slots[i].value) << "slot " << i;
  }
  ASSERT_EQ(fast.allocator->capacity, walk.allocator->capacity);
  EXPECT_EQ(std::memcmp(fast.allocator->base, walk.allocator->base, fast.allocator->capacity), 0) << "the arena";
}

struct Tally {
  int32_t compared = 0;
  int32_t finished = 0;  // with no diagnostic
};

const char *const kCollectNames[] = {"", " (by allocation)", " (no collection)"};

Tally run_both_ways(const std::vector<CorpusProgram> &programs, Collect collect) {
  Tally tally;
  for (const CorpusProgram &program : programs) {
    SCOPED_TRACE(program.name + kCollectNames[static_cast<int>(collect)]);
    Node *root = parse_or_null(program.text);
    if (!root) continue;  // the front end stopped it
    EvalEnd fast = run_eval(root, false, collect);
    EvalEnd walk = run_eval(root, true, collect);
    expect_same(fast, walk);
    tally.compared++;
    if (!fast.run.ended) tally.finished++;
    release(fast);
    release(walk);
    if (::testing::Test::HasFatalFailure()) break;
  }
  return tally;
}

TEST(EvalOracle, RepositoryProgramsRunAlikeCompiledAndWalked) {
  std::vector<CorpusProgram> programs = repository_programs();
  EXPECT_GT(run_both_ways(programs, Collect::kEveryBlock).compared, 90) << "the golden programs were not found";
  run_both_ways(programs, Collect::kByAllocation);
}

TEST(EvalOracle, GeneratedProgramsRunAlikeCompiledAndWalked) {
  std::vector<CorpusProgram> programs = generated_programs(ProgramsFor::kEval, 400);
  Tally tally = run_both_ways(programs, Collect::kEveryBlock);
  EXPECT_EQ(tally.compared, 400) << "every generated program parses";
  EXPECT_GT(tally.finished, 300) << "most generated programs run to their end";
  run_both_ways(programs, Collect::kByAllocation);
  run_both_ways(programs, Collect::kNever);
}

}  // namespace
