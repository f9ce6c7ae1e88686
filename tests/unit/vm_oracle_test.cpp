// The machine against its reference form: every golden program, every example
// and a generated set run with fusion and without (VM::plain), and must agree
// in every byte of output, in how the run ended, in the machine's final state
// and in every byte of the arena. Every chunk the compiler made must pass the
// verifier. Built twice: with the dispatch of the program and with the switch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bytecode/compiler.h"
#include "bytecode/verifier.h"
#include "capture.h"
#include "program_corpus.h"
#include "vm/fused_code.h"
#include "vm/write_sets.h"
#include "vm/vm.h"

namespace {

struct MachineEnd {
  std::string output;
  bool ended;  // a diagnostic (out of memory) ended the run
  bool halted;
  VM *vm;
  Allocator *allocator;
};

MachineEnd run_machine(const Chunk *chunk, bool plain) {
  MachineEnd end{"", false, false, static_cast<VM *>(std::calloc(1, sizeof(VM))), ZORVA_CreateAllocator(test_run())};
  end.vm->chunk = chunk;
  end.vm->run = test_run();
  end.vm->allocator = end.allocator;
  end.vm->plain = plain ? 1 : 0;
  RunResult r = capture([&] { end.halted = run_vm(end.vm); });
  end.output = r.output;
  end.ended = r.ended;
  return end;
}

void release(MachineEnd &end) {
  ZORVA_DestroyAllocator(end.allocator);
  std::free(end.vm);
}

// The two ends agree, or the first difference is reported.
void expect_same(const MachineEnd &fast, const MachineEnd &plain) {
  ASSERT_EQ(fast.output, plain.output) << first_difference(fast.output, plain.output);
  EXPECT_EQ(fast.ended, plain.ended);
  EXPECT_EQ(fast.halted, plain.halted);
  const VM &f = *fast.vm, &p = *plain.vm;
  EXPECT_EQ(f.failed, p.failed);
  EXPECT_EQ(f.ip, p.ip);
  EXPECT_EQ(f.sp, p.sp);
  EXPECT_EQ(f.frame_count, p.frame_count);
  EXPECT_EQ(std::memcmp(f.stack, p.stack, sizeof(Value) * static_cast<size_t>(f.sp > 0 ? f.sp : 0)), 0) << "the stack";
  EXPECT_EQ(std::memcmp(f.vars, p.vars, sizeof f.vars), 0) << "the variables";
  ASSERT_EQ(fast.allocator->capacity, plain.allocator->capacity);
  EXPECT_EQ(std::memcmp(fast.allocator->base, plain.allocator->base, fast.allocator->capacity), 0) << "the arena";
}

struct Tally {
  int32_t compared = 0;
  int32_t halted = 0;
};

void run_both_ways(const std::vector<CorpusProgram> &programs, Tally *tally) {
  for (const CorpusProgram &program : programs) {
    SCOPED_TRACE(program.name);
    Node *root = parse_or_null(program.text);
    if (!root) continue;  // the front end stopped it: nothing reaches the machine
    Chunk *chunk = nullptr;
    if (capture([&] { chunk = compile(test_run(), root); }).ended) continue;  // a compile-time limit or check
    ChunkCheck check = verify_chunk(chunk);
    EXPECT_TRUE(check.ok) << "instruction " << check.at << ": " << (check.problem ? check.problem : "");
    MachineEnd fast = run_machine(chunk, false);
    MachineEnd plain = run_machine(chunk, true);
    expect_same(fast, plain);
    tally->compared++;
    if (fast.halted) tally->halted++;
    release(fast);
    release(plain);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(VmOracle, RepositoryProgramsRunAlikeFusedAndPlain) {
  Tally tally;
  run_both_ways(repository_programs(), &tally);
  EXPECT_GT(tally.compared, 90) << "the golden programs were not found";
}

// Enough programs that every call and return form, and every argument
// shape of a call, comes up (GeneratedProgramsHoldEveryFusedOperation).
constexpr uint32_t kGenerated = 1200;

TEST(VmOracle, GeneratedProgramsRunAlikeFusedAndPlain) {
  Tally tally;
  run_both_ways(generated_programs(ProgramsFor::kVm, kGenerated), &tally);
  EXPECT_EQ(tally.compared, static_cast<int32_t>(kGenerated)) << "every generated program compiles";
  EXPECT_GT(tally.halted, static_cast<int32_t>(kGenerated * 3 / 4)) << "most generated programs run to their end";
}

// The generated set holds every fused operation the machine has, so that the
// oracle meets each of them (the plain opcodes the compiler never emits, POP
// and NEG, and the two markers aside): those a chunk is built with, and those
// an entry becomes once the variables it reads hold objects.
TEST(VmOracle, GeneratedProgramsHoldEveryFusedOperation) {
  std::vector<bool> seen(FOP_COUNT, false);
  for (const CorpusProgram &program : generated_programs(ProgramsFor::kVm, kGenerated)) {
    Node *root = parse_or_null(program.text);
    Chunk *chunk = nullptr;
    if (!root || capture([&] { chunk = compile(test_run(), root); }).ended) continue;
    std::vector<FusedInstruction> code(static_cast<size_t>(chunk->count));
    build_fused_code(chunk, build_call_plans(test_run(), chunk, false), code.data(), true);
    for (int32_t at = 0; at < chunk->count; at++) {
      const FusedInstruction &entry = code[static_cast<size_t>(at)];
      seen[entry.op] = seen[entry.plain] = true;
      // The plain instruction an entry falls back to reads its variable from a.
      if (entry.plain == FOP_LOAD_VAR || entry.plain == FOP_STORE_VAR) {
        EXPECT_EQ(entry.a, var_operand(chunk->code[at].operand)) << program.name << " at " << at;
      }
    }
    // The form a run on the cheaper schedule is built with (the schedule
    // oracle runs these programs so).
    std::vector<FusedInstruction> cheaper(static_cast<size_t>(chunk->count));
    build_fused_code(chunk, build_call_plans(test_run(), chunk, false), cheaper.data(), true, true);
    for (const FusedInstruction &entry : cheaper) seen[entry.op] = true;
    for (int32_t slot = 0; slot < chunk->name_count; slot++) {
      unfuse_variable(code.data(), chunk->count, slot);
      for (const FusedInstruction &entry : code) seen[entry.op] = true;
    }
  }
  for (int32_t op = 0; op < FOP_COUNT; op++) {
    if (op == FOP_POP || op == FOP_NEG || op == FOP_SKIP) continue;
    EXPECT_TRUE(seen[op]) << "no generated program holds operation " << op;
  }
}

// A constructor compiled before its class escapes the compiler's argument
// check; the chunk passes the verifier, and both forms stop at the call with
// the same words.
TEST(VmOracle, ConstructorCompiledBeforeTheClassIsCheckedWhenCalled) {
  Node *root = parse_or_null("p = P(1)\nclass P:\n    fn init(self, a, b):\n        self.a = a\nprint(2)\n");
  ASSERT_NE(root, nullptr);
  Chunk *chunk = compile(test_run(), root);
  EXPECT_TRUE(verify_chunk(chunk).ok);
  for (bool plain : {false, true}) {
    MachineEnd end = run_machine(chunk, plain);
    EXPECT_EQ(end.output, "error: P() espera 2 args, pero recibio 1\n") << plain;
    EXPECT_FALSE(end.halted) << plain;
    release(end);
  }
}

}  // namespace
