// Pattern matching over straight runs of the chunk. A run never contains a
// jump except a final JUMP_IF_ZERO, nor a call or a collection, so once its
// first instruction starts, its instructions run in order to its end.
#include "vm/fused_code.h"

#include <cstring>

namespace {

enum Arith : int32_t { ARITH_ADD, ARITH_SUB, ARITH_MUL, ARITH_DIV, ARITH_LT, ARITH_GT, ARITH_NONE };
enum Source : int32_t { SOURCE_VK, SOURCE_VV, SOURCE_SK, SOURCE_SV, SOURCE_SS };
enum Sink : int32_t { SINK_PUSH, SINK_STORE, SINK_BRANCH };

Arith arith_of(OpCode op) {
  if (op == OP_ADD) return ARITH_ADD;
  if (op == OP_SUB) return ARITH_SUB;
  if (op == OP_MUL) return ARITH_MUL;
  if (op == OP_DIV) return ARITH_DIV;
  if (op == OP_CMP_LT) return ARITH_LT;
  if (op == OP_CMP_GT) return ARITH_GT;
  return ARITH_NONE;
}

// The fused operation for a shape, or FOP_SKIP when there is none.
FusedOp fused_op(Source source, Arith arith, Sink sink) {
#define ZORVA_FUSED_MATCH(src, ar, sk) \
  if (source == SOURCE_##src && arith == ARITH_##ar && sink == SINK_##sk) return FOP_##src##_##ar##_##sk;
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

// The longest fused run starting at `at`, if any.
void fuse_at(const Chunk *chunk, int32_t at, FusedInstruction *entry) {
  if (fuse_control(chunk, at, entry)) return;
  const Instruction *code = chunk->code;
  int32_t count = chunk->count;
  Source source;
  int32_t arith_at;
  if (at + 2 < count && code[at].op == OP_LOAD_VAR && code[at + 1].op == OP_CONST_INT) {
    source = SOURCE_VK;
    arith_at = at + 2;
  } else if (at + 2 < count && code[at].op == OP_LOAD_VAR && code[at + 1].op == OP_LOAD_VAR &&
             arith_of(code[at + 2].op) != ARITH_NONE) {
    source = SOURCE_VV;
    arith_at = at + 2;
  } else if (at + 1 < count && code[at].op == OP_CONST_INT) {
    source = SOURCE_SK;
    arith_at = at + 1;
  } else if (at + 1 < count && code[at].op == OP_LOAD_VAR) {
    source = SOURCE_SV;
    arith_at = at + 1;
  } else {
    source = SOURCE_SS;
    arith_at = at;
  }
  Arith arith = arith_of(code[arith_at].op);
  if (arith == ARITH_NONE) return;
  FusedOp op = FOP_SKIP;
  int32_t length = arith_at - at + 1;
  if (arith_at + 1 < count && code[arith_at + 1].op == OP_STORE_VAR) {
    op = fused_op(source, arith, SINK_STORE);
    entry->c = code[arith_at + 1].operand;
  } else if (arith_at + 1 < count && code[arith_at + 1].op == OP_JUMP_IF_ZERO) {
    op = fused_op(source, arith, SINK_BRANCH);
    entry->c = code[arith_at + 1].operand;
  }
  if (op != FOP_SKIP) {
    length++;
  } else {
    op = fused_op(source, arith, SINK_PUSH);
    if (op == FOP_SKIP) return;
  }
  entry->op = op;
  entry->length = length;
  if (source == SOURCE_VK || source == SOURCE_VV) {
    entry->a = code[at].operand;
    entry->b = code[at + 1].operand;
  } else if (source == SOURCE_SK || source == SOURCE_SV) {
    entry->b = code[at].operand;
  }
}

// The text's length, measured once; -1 when the index names no constant, so
// that the machine measures (and fails) at run time exactly as before.
int32_t constant_length(const Chunk *chunk, int32_t index) {
  if (index < 0 || index >= chunk->constant_count || !chunk->constants[index]) return -1;
  return static_cast<int32_t>(std::strlen(chunk->constants[index]));
}

}  // namespace

void build_fused_code(const Chunk *chunk, FusedInstruction *code) {
  for (int32_t i = 0; i < chunk->count; i++) {
    const Instruction &ins = chunk->code[i];
    FusedInstruction &entry = code[i];
    entry.plain = plain_op(ins.op);
    entry.op = entry.plain;
    entry.operand = ins.operand;
    entry.arg_count = ins.arg_count;
    entry.a = 0;
    entry.b = 0;
    entry.c = 0;
    entry.length = 1;
    fuse_at(chunk, i, &entry);
    if (entry.op == FOP_CONST_STRING) entry.b = constant_length(chunk, ins.operand);
  }
}
