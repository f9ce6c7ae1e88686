// Pattern matching over straight runs of the chunk. A run never contains a
// jump except a final JUMP_IF_ZERO, nor a call or a collection, so once its
// first instruction starts, its instructions run in order to its end.
#include "vm/fused_code.h"

#include <cstring>

#include "frontend/builtin.h"
#include "vm/calls.h"

namespace {

ArithOp arith_of(OpCode op) {
  return static_cast<uint32_t>(op) < static_cast<uint32_t>(OP_COUNT) ? kOpcodes[op].arith : ARITH_COUNT;
}

// The fused operation of an arithmetic, a sink and a shape, or FOP_SKIP for
// none (the equality operations, which no instruction applies).
FusedOp fused_op(ArithOp arith, FusedSink sink, OperandShape shape) {
#define ZORVA_FUSED_MATCH(ar, sk, sh) \
  if (arith == ARITH_##ar && sink == SINK_##sk && shape == SHAPE_##sh) return FOP_##ar##_##sk##_##sh;
  ZORVA_FUSED_OPS(ZORVA_FUSED_MATCH)
#undef ZORVA_FUSED_MATCH
  return FOP_SKIP;
}

FusedOp plain_op(OpCode op) {
  if (static_cast<uint32_t>(op) >= static_cast<uint32_t>(OP_COUNT)) return FOP_SKIP;
  return static_cast<FusedOp>(op);
}

// Calls and the instructions around block starts and returns.
bool fuse_control(const Chunk *chunk, int32_t at, FusedInstruction *entry) {
  const Instruction *code = chunk->code;
  bool has_next = at + 1 < chunk->count;
  if (code[at].op == OP_CALL) {
    const char *name = chunk->names[code[at].operand];
    for (int32_t f = 0; f < chunk->function_count; f++) {
      if (std::strcmp(chunk->functions[f].name, name) != 0) continue;
      // A call with another count than the parameters' stops the machine:
      // the plain instruction does it.
      if (code[at].arg_count != chunk->functions[f].param_count) return false;
      entry->op = FOP_CALL_FUNCTION;
      entry->a = chunk->functions[f].entry;
      entry->b = chunk->functions[f].param_count;
      return true;
    }
    return false;
  }
  if (at + 3 < chunk->count && code[at].op == OP_LOAD_VAR && code[at + 1].op == OP_CONST_STRING &&
      code[at + 2].op == OP_ADD && code[at + 3].op == OP_STORE_VAR) {
    entry->op = FOP_APPEND_STRING;
    entry->a = code[at].operand;
    entry->c = code[at + 3].operand;
    entry->length = 4;
    return true;
  }
  if (has_next && code[at].op == OP_LOAD_VAR && code[at + 1].op == OP_CALL) {
    Callee callee = find_callee(chunk, chunk->names[code[at + 1].operand]);
    if (callee.kind == CALLEE_BUILTIN && callee.index == BUILTIN_LEN) {
      entry->op = FOP_LEN_VAR;
      entry->a = code[at].operand;
      entry->length = 2;
      return true;
    }
  }
  if (has_next && code[at].op == OP_ADD && code[at + 1].op == OP_RETURN) {
    entry->op = FOP_ADD_RETURN;
    entry->length = 2;
    return true;
  }
  if (has_next && code[at].op == OP_LOAD_VAR && code[at + 1].op == OP_RETURN) {
    entry->op = FOP_LOAD_RETURN;
  } else if (has_next && code[at].op == OP_LOAD_VAR && code[at + 1].op == OP_GET_FIELD) {
    entry->op = FOP_LOAD_GET_FIELD;
    entry->b = code[at + 1].operand;
  } else if (has_next && code[at].op == OP_LOAD_VAR && code[at + 1].op == OP_SET_FIELD) {
    entry->op = FOP_LOAD_SET_FIELD;
    entry->b = code[at + 1].operand;
  } else if (has_next && code[at].op == OP_STORE_VAR && code[at + 1].op == OP_NOP) {
    entry->op = FOP_STORE_NOP;
  } else {
    return false;
  }
  entry->a = code[at].operand;
  entry->length = 2;
  return true;
}

// The operand shapes, in the order they are tried: what leads up to the
// arithmetic instruction (OP_COUNT: nothing in that place).
struct ShapeRule {
  OperandShape shape;
  OpCode first, second;
};
const ShapeRule kShapes[] = {
    {SHAPE_VK, OP_LOAD_VAR, OP_CONST_INT},
    {SHAPE_VV, OP_LOAD_VAR, OP_LOAD_VAR},
    {SHAPE_SK, OP_CONST_INT, OP_COUNT},
    {SHAPE_SV, OP_LOAD_VAR, OP_COUNT},
    {SHAPE_SS, OP_COUNT, OP_COUNT},
};

// The longest fused arithmetic run starting at `at`, if any: the first shape
// whose instructions lead up to an arithmetic instruction, then its sink.
void fuse_arithmetic(const Chunk *chunk, int32_t at, FusedInstruction *entry) {
  const Instruction *code = chunk->code;
  const int32_t count = chunk->count;
  for (const ShapeRule &rule : kShapes) {
    int32_t lead = (rule.first != OP_COUNT) + (rule.second != OP_COUNT);
    int32_t arith_at = at + lead;
    if (arith_at >= count) continue;
    if (lead >= 1 && code[at].op != rule.first) continue;
    if (lead >= 2 && code[at + 1].op != rule.second) continue;
    ArithOp arith = arith_of(code[arith_at].op);
    if (arith == ARITH_COUNT) continue;
    FusedSink sink = SINK_PUSH;
    if (arith_at + 1 < count && code[arith_at + 1].op == OP_STORE_VAR) sink = SINK_STORE;
    if (arith_at + 1 < count && code[arith_at + 1].op == OP_JUMP_IF_ZERO) sink = SINK_BRANCH;
    // Both operands on the stack and the result pushed is the plain
    // instruction: there is no such operation.
    FusedOp op = fused_op(arith, sink, rule.shape);
    if (op == FOP_SKIP) return;
    entry->op = op;
    entry->length = lead + 1 + (sink != SINK_PUSH);
    if (rule.shape == SHAPE_VK || rule.shape == SHAPE_VV) entry->a = code[at].operand;
    if (lead > 0) entry->b = code[arith_at - 1].operand;
    if (sink != SINK_PUSH) entry->c = code[arith_at + 1].operand;
    return;
  }
}

// The text's length, measured once; -1 when the index names no constant, so
// that the machine measures (and fails) at run time exactly as before.
int32_t constant_length(const Chunk *chunk, int32_t index) {
  if (index < 0 || index >= chunk->constant_count || !chunk->constants[index]) return -1;
  return static_cast<int32_t>(std::strlen(chunk->constants[index]));
}

}  // namespace

void build_fused_code(const Chunk *chunk, FusedInstruction *code, bool fuse) {
  for (int32_t i = 0; i < chunk->count; i++) {
    const Instruction &ins = chunk->code[i];
    FusedInstruction &entry = code[i];
    entry = FusedInstruction{};
    entry.plain = plain_op(ins.op);
    entry.op = entry.plain;
    entry.operand = ins.operand;
    entry.arg_count = ins.arg_count;
    entry.length = 1;
    entry.b = entry.op == FOP_CONST_STRING ? -1 : 0;
    if (!fuse) continue;
    if (!fuse_control(chunk, i, &entry)) fuse_arithmetic(chunk, i, &entry);
    if (entry.op == FOP_CONST_STRING) entry.b = constant_length(chunk, ins.operand);
  }
}

void unfuse_variable(FusedInstruction *code, int32_t count, int32_t slot) {
  for (int32_t i = 0; i < count; i++) {
    FusedInstruction &entry = code[i];
    bool reads = false;
    switch (entry.op) {
#define ZORVA_FUSED_READS(ar, sk, sh)                                                         \
  case FOP_##ar##_##sk##_##sh:                                                                \
    reads = ((SHAPE_##sh == SHAPE_VK || SHAPE_##sh == SHAPE_VV) && entry.a == slot) ||         \
            ((SHAPE_##sh == SHAPE_VV || SHAPE_##sh == SHAPE_SV) && entry.b == slot);           \
    break;
      ZORVA_FUSED_OPS(ZORVA_FUSED_READS)
#undef ZORVA_FUSED_READS
      default: break;
    }
    if (!reads) continue;
    if (entry.op == FOP_ADD_PUSH_VV) {
      entry.op = FOP_CONCAT_PUSH;
    } else if (entry.op == FOP_ADD_STORE_VV) {
      entry.op = FOP_CONCAT_STORE;
    } else {
      entry.op = entry.plain;
    }
  }
}
