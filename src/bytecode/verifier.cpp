// One pass over the instructions and tables, then a walk of every path that
// keeps the lowest height met at each instruction (a loop body or an if body
// may leave values behind, so paths that meet can differ). Heights only fall
// and never below 0, so the walk ends.
#include "bytecode/verifier.h"

#include <cstdint>

#include "frontend/node.h"

namespace {

constexpr int32_t kUnreached = INT32_MAX;

ChunkCheck fault(int32_t at, const char *problem) { return {false, at, problem}; }

bool within(int32_t value, int32_t count) { return value >= 0 && value < count; }

ChunkCheck check_operands(const Chunk *chunk) {
  for (int32_t i = 0; i < chunk->count; i++) {
    const Instruction &ins = chunk->code[i];
    if (!within(ins.op, OP_COUNT)) return fault(i, "an op outside the instruction set");
    switch (kOpcodes[ins.op].operand) {
      case OPERAND_NONE:
      case OPERAND_INT: break;
      case OPERAND_CONSTANT:
        if (!within(ins.operand, chunk->constant_count)) return fault(i, "a constant index outside the constants");
        break;
      case OPERAND_NAME:
        if (!within(ins.operand, chunk->name_count)) return fault(i, "a name index outside the names");
        break;
      case OPERAND_TARGET:
        if (!within(ins.operand, chunk->count)) return fault(i, "a jump target outside the code");
        break;
      case OPERAND_CALL:
        if (!within(ins.operand, chunk->name_count)) return fault(i, "a callee index outside the names");
        if (ins.arg_count < 0 || ins.arg_count > kMaxArgs) return fault(i, "an argument count outside 0 to 16");
        break;
    }
  }
  return {true, -1, nullptr};
}

ChunkCheck check_entry(const Chunk *chunk, const FunctionEntry &fn, int32_t index) {
  if (!within(fn.entry, chunk->count)) return fault(index, "a function or method entry outside the code");
  if (fn.param_count < 0 || fn.param_count > kMaxParams) return fault(index, "a parameter count outside 0 to 16");
  return {true, -1, nullptr};
}

// The walk's state: fixed arrays on the stack, since a chunk holds at most
// kMaxInstructions instructions.
struct Walk {
  const Chunk *chunk;
  int32_t height[kMaxInstructions];  // the lowest height met before each instruction
  bool queued[kMaxInstructions];
  int32_t pending[kMaxInstructions];  // instructions whose height fell, to be followed
  int32_t pending_count;
};

void reach(Walk *w, int32_t at, int32_t height) {
  if (height >= w->height[at]) return;
  w->height[at] = height;
  if (!w->queued[at]) {
    w->queued[at] = true;
    w->pending[w->pending_count++] = at;
  }
}

ChunkCheck check_heights(Walk *w) {
  const Chunk *chunk = w->chunk;
  for (int32_t i = 0; i < chunk->count; i++) {
    w->height[i] = kUnreached;
    w->queued[i] = false;
  }
  w->pending_count = 0;
  reach(w, 0, 0);
  for (int32_t f = 0; f < chunk->function_count; f++) reach(w, chunk->functions[f].entry, chunk->functions[f].param_count);
  for (int32_t c = 0; c < chunk->class_count; c++) {
    for (int32_t m = 0; m < chunk->classes[c].method_count; m++) {
      const FunctionEntry &method = chunk->classes[c].methods[m];
      reach(w, method.entry, method.param_count);
    }
  }
  while (w->pending_count > 0) {
    int32_t at = w->pending[--w->pending_count];
    w->queued[at] = false;
    const Instruction &ins = chunk->code[at];
    const OpcodeInfo &info = kOpcodes[ins.op];
    int32_t pops = info.pops + (info.args == PLUS_ARGS ? ins.arg_count : 0);
    if (pops > w->height[at]) return fault(at, "a pop below what the code before it pushed");
    int32_t after = w->height[at] - pops + info.pushes;
    // Only HALT ends the code, so the next instruction exists.
    switch (info.flow) {
      case FLOW_NEXT: reach(w, at + 1, after); break;
      case FLOW_JUMP: reach(w, ins.operand, after); break;
      case FLOW_BRANCH:
        reach(w, ins.operand, after);
        reach(w, at + 1, after);
        break;
      case FLOW_STOP: break;
    }
  }
  return {true, -1, nullptr};
}

}  // namespace

ChunkCheck verify_chunk(const Chunk *chunk) {
  if (chunk->count < 1 || chunk->count > kMaxInstructions) return fault(-1, "an instruction count outside 1 to 4096");
  if (!within(chunk->constant_count, kMaxConstants + 1)) return fault(-1, "a constant count outside its table");
  if (!within(chunk->name_count, kMaxNames + 1)) return fault(-1, "a name count outside its table");
  if (!within(chunk->function_count, kMaxFunctions + 1)) return fault(-1, "a function count outside its table");
  if (!within(chunk->class_count, kMaxClasses + 1)) return fault(-1, "a class count outside its table");
  ChunkCheck check = check_operands(chunk);
  if (!check.ok) return check;
  if (chunk->code[chunk->count - 1].op != OP_HALT) return fault(chunk->count - 1, "code that does not end with HALT");
  for (int32_t f = 0; f < chunk->function_count; f++) {
    check = check_entry(chunk, chunk->functions[f], f);
    if (!check.ok) return check;
  }
  for (int32_t c = 0; c < chunk->class_count; c++) {
    const ClassEntry &klass = chunk->classes[c];
    if (!within(klass.method_count, kMaxMethods + 1)) return fault(c, "a method count outside its table");
    for (int32_t m = 0; m < klass.method_count; m++) {
      check = check_entry(chunk, klass.methods[m], c);
      if (!check.ok) return check;
    }
  }
  static Walk walk;  // 36 KB, kept off the stack; nothing verifies two chunks at once
  walk.chunk = chunk;
  return check_heights(&walk);
}
