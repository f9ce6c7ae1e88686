// Pattern matching over straight runs of the chunk. A run never contains a
// jump except a final JUMP_IF_ZERO, nor a collection, nor a call except a
// final one, so once its first instruction starts, its instructions run in
// order to its end.
#include "vm/fused_code.h"

#include <cstring>

#include "frontend/builtin.h"
#include "vm/calls.h"
#include "vm/write_sets.h"

namespace {

struct FusedArith {
  ArithOp op;
  bool safe_divisor;
  bool operator==(const FusedArith &) const = default;
};

ArithOp arith_of(OpCode op) {
  return static_cast<uint32_t>(op) < static_cast<uint32_t>(OP_COUNT) ? kOpcodes[op].arith : ARITH_COUNT;
}

// The fused operation of an arithmetic (a division by a safe constant when
// `safe_divisor`), a sink and a shape, or FOP_SKIP for none (the equality
// operations, which no instruction applies; a division by the constant 0).
FusedOp fused_op(ArithOp arith, bool safe_divisor, FusedSink sink, OperandShape shape) {
#define ZORVA_FUSED_MATCH(ar, sk, sh)                                                                       \
  if (FusedArith{ZORVA_FUSED_ARITH_##ar} == FusedArith{arith, safe_divisor} && sink == SINK_##sk &&         \
      shape == SHAPE_##sh)                                                                                   \
    return FOP_##ar##_##sk##_##sh;
  ZORVA_FUSED_OPS(ZORVA_FUSED_MATCH)
#undef ZORVA_FUSED_MATCH
  return FOP_SKIP;
}

FusedOp plain_op(OpCode op) {
  if (static_cast<uint32_t>(op) >= static_cast<uint32_t>(OP_COUNT)) return FOP_SKIP;
  return static_cast<FusedOp>(op);
}

// The operation of a call or return family (its form 1 given) for `plan`:
// forms 1 to 4 copy that many slots, ANY goes by the plan.
static_assert(FOP_CALL_BIND_ANY == FOP_CALL_BIND_1 + kUnrolledSlots, "forms 1 to 4, then ANY");
FusedOp in_form(FusedOp form_1, const SavePlan &plan, FusedInstruction *entry) {
  if (plan.form == SAVE_SLOTS && plan.count >= 1 && plan.count <= kUnrolledSlots) {
    entry->c = static_cast<int32_t>(plan.packed);
    return static_cast<FusedOp>(form_1 + plan.count - 1);
  }
  return static_cast<FusedOp>(form_1 + kUnrolledSlots);
}

// A return's form: that of the one plan whose frames can run the RETURN at
// `at`, or ANY.
FusedOp return_form(const CallPlans *calls, FusedOp form_1, int32_t at, FusedInstruction *entry) {
  int32_t owner = calls->owner[at];
  if (owner < 0) return static_cast<FusedOp>(form_1 + kUnrolledSlots);
  return in_form(form_1, calls->plans[owner], entry);
}

// True when the body at `entry` starts by storing `count` parameters into
// the table and then opens its block: a call can do the stores itself.
bool binds_parameters(const Chunk *chunk, int32_t entry, int32_t count) {
  if (entry < 0 || count < 0 || entry + count >= chunk->count) return false;
  for (int32_t i = 0; i < count; i++) {
    const Instruction &store = chunk->code[entry + i];
    if (store.op != OP_STORE_VAR || store.operand < 0 || store.operand >= kMaxVars) return false;
  }
  return chunk->code[entry + count].op == OP_NOP;
}

// A field's cache starts at slot 0; the name 0 has none (instance.h).
int32_t first_field_cache(int32_t name) { return name == 0 ? -1 : 0; }

// True when every method named `name`, in whichever class, takes `args`
// arguments besides the instance: a method call of another count stops the
// machine, and the plain instruction does it.
bool every_method_takes(const Chunk *chunk, const char *name, int32_t args) {
  for (int32_t c = 0; c < chunk->class_count; c++) {
    const ClassEntry &klass = chunk->classes[c];
    for (int32_t m = 0; m < klass.method_count; m++) {
      if (std::strcmp(klass.methods[m].name, name) == 0 && klass.methods[m].param_count != args + 1) return false;
    }
  }
  return true;
}

// A CALL of a user function or of a class.
bool fuse_call(const Chunk *chunk, const CallPlans *calls, int32_t at, FusedInstruction *entry) {
  const Instruction &ins = chunk->code[at];
  if (ins.operand < 0 || ins.operand >= chunk->name_count) return false;
  Callee callee = find_callee(chunk, chunk->names[ins.operand]);
  if (callee.kind == CALLEE_FUNCTION) {
    const FunctionEntry &fn = chunk->functions[callee.index];
    // A call with another count than the parameters' stops the machine: the
    // plain instruction does it.
    if (ins.arg_count != fn.param_count || !binds_parameters(chunk, fn.entry, fn.param_count)) return false;
    entry->d = calls->function_plan[callee.index];
    entry->op = in_form(FOP_CALL_BIND_1, calls->plans[entry->d], entry);
    entry->a = fn.entry;
    entry->b = fn.param_count;
    return true;
  }
  if (callee.kind != CALLEE_CLASS) return false;
  entry->a = callee.index;
  int32_t init = find_method(chunk, callee.index, "init");
  if (init < 0) {
    entry->op = FOP_CONSTRUCT_BARE;
    return true;
  }
  const FunctionEntry &method = chunk->classes[callee.index].methods[init];
  if (method.param_count != ins.arg_count + 1 || !binds_parameters(chunk, method.entry, method.param_count)) {
    return false;
  }
  entry->d = calls->method_plan[callee.index][init];
  entry->op = in_form(FOP_CONSTRUCT_BIND_1, calls->plans[entry->d], entry);
  entry->b = method.entry;
  return true;
}

// An operation over the two values on the stack, then one with a constant,
// then a sink: the pair at `at`.
bool fuse_pair(const Chunk *chunk, int32_t at, FusedInstruction *entry) {
  const Instruction *code = chunk->code;
  if (at + 2 >= chunk->count || code[at + 1].op != OP_CONST_INT) return false;
  const ArithOp first = arith_of(code[at].op), second = arith_of(code[at + 2].op);
  FusedSink sink = SINK_PUSH;
  if (at + 3 < chunk->count && code[at + 3].op == OP_STORE_VAR) sink = SINK_STORE;
  if (sink == SINK_STORE && at + 4 < chunk->count && code[at + 4].op == OP_JUMP) sink = SINK_LOOP;
  if (at + 3 < chunk->count && code[at + 3].op == OP_JUMP_IF_ZERO) sink = SINK_BRANCH;
  FusedOp op = FOP_SKIP;
#define ZORVA_PAIR_MATCH(f, sec, sk) \
  if (first == ARITH_##f && second == ARITH_##sec && sink == SINK_##sk) op = FOP_##f##_THEN_##sec##_##sk;
  ZORVA_FUSED_PAIRS(ZORVA_PAIR_MATCH)
#undef ZORVA_PAIR_MATCH
  if (op == FOP_SKIP) return false;
  entry->op = op;
  entry->b = code[at + 1].operand;
  if (sink == SINK_STORE || sink == SINK_LOOP) entry->c = var_operand(code[at + 3].operand);
  if (sink == SINK_BRANCH) entry->c = code[at + 3].operand;
  if (sink == SINK_LOOP) entry->d = code[at + 4].operand;
  entry->length = 3 + (sink != SINK_PUSH) + (sink == SINK_LOOP);
  return true;
}

// left - (v / k) * k at `at`, the left a variable or on the stack.
bool fuse_remainder(const Chunk *chunk, int32_t at, FusedInstruction *entry) {
  const Instruction *code = chunk->code;
  const bool left_var = at + 1 < chunk->count && code[at].op == OP_LOAD_VAR && code[at + 1].op == OP_LOAD_VAR;
  const int32_t v = left_var ? at + 1 : at;
  if (v + 6 > chunk->count || code[v].op != OP_LOAD_VAR || code[v + 1].op != OP_CONST_INT ||
      code[v + 2].op != OP_DIV || code[v + 3].op != OP_CONST_INT || code[v + 4].op != OP_MUL ||
      code[v + 5].op != OP_SUB) {
    return false;
  }
  const int32_t k = code[v + 1].operand;
  if (code[v + 3].operand != k || k == 0 || k == -1) return false;
  const bool store = v + 6 < chunk->count && code[v + 6].op == OP_STORE_VAR;
  if (left_var) {
    entry->op = store ? FOP_REMAINDER_STORE_V : FOP_REMAINDER_PUSH_V;
  } else {
    entry->op = store ? FOP_REMAINDER_STORE_S : FOP_REMAINDER_PUSH_S;
  }
  // a is the LOAD_VAR's own variable either way (the left, or v), which
  // the plain instruction of the entry reads.
  entry->a = var_operand(code[at].operand);
  entry->b = k;
  entry->c = store ? var_operand(code[v + 6].operand) : 0;
  entry->d = var_operand(code[v].operand);
  entry->length = (left_var ? 7 : 6) + (store ? 1 : 0);
  return true;
}

// Calls, returns and the instructions around block starts, fields and strings.
bool fuse_control(const Chunk *chunk, const CallPlans *calls, int32_t at, FusedInstruction *entry) {
  const Instruction *code = chunk->code;
  bool has_next = at + 1 < chunk->count;
  switch (code[at].op) {
    case OP_CALL: return fuse_call(chunk, calls, at, entry);
    case OP_CALL_METHOD:
      if (code[at].operand < 0 || code[at].operand >= chunk->name_count) return false;
      if (!every_method_takes(chunk, chunk->names[code[at].operand], code[at].arg_count)) return false;
      entry->d = calls->name_plan[code[at].operand];
      if (entry->d < 0) return false;  // no class has the method: the plain call fails
      entry->op = in_form(FOP_METHOD_CALL_1, calls->plans[entry->d], entry);
      return true;
    case OP_RETURN: entry->op = return_form(calls, FOP_RETURN_1, at, entry); return true;
    case OP_GET_FIELD:
      entry->op = FOP_GET_FIELD_AT;
      entry->c = first_field_cache(code[at].operand);
      return true;
    case OP_SET_FIELD:
      entry->op = FOP_SET_FIELD_AT;
      entry->c = first_field_cache(code[at].operand);
      return true;
    default: break;
  }
  if (fuse_remainder(chunk, at, entry) || fuse_pair(chunk, at, entry)) return true;
  if (at + 3 < chunk->count && code[at].op == OP_LOAD_VAR && code[at + 1].op == OP_CONST_STRING &&
      code[at + 2].op == OP_ADD && code[at + 3].op == OP_STORE_VAR) {
    entry->op = FOP_APPEND_STRING;
    entry->a = var_operand(code[at].operand);
    entry->c = var_operand(code[at + 3].operand);
    entry->length = 4;
    return true;
  }
  if (has_next && code[at].op == OP_LOAD_VAR && code[at + 1].op == OP_CALL) {
    Callee callee = find_callee(chunk, chunk->names[code[at + 1].operand]);
    if (callee.kind == CALLEE_BUILTIN && callee.index == BUILTIN_LEN) {
      entry->op = FOP_LEN_VAR;
      entry->a = var_operand(code[at].operand);
      entry->length = 2;
      return true;
    }
  }
  if (has_next && code[at].op == OP_ADD && code[at + 1].op == OP_RETURN) {
    entry->op = return_form(calls, FOP_ADD_RETURN_1, at + 1, entry);
    entry->length = 2;
    return true;
  }
  if (code[at].op == OP_STORE_VAR) {
    // Two to four parameter stores, then the body's block.
    int32_t stores = 1;
    while (stores < 4 && at + stores < chunk->count && code[at + stores].op == OP_STORE_VAR) stores++;
    if (stores >= 2 && at + stores < chunk->count && code[at + stores].op == OP_NOP) {
      entry->op = FOP_STORE_PARAMS;
      int32_t *slots[4] = {&entry->a, &entry->b, &entry->c, &entry->d};
      for (int32_t i = 0; i < stores; i++) *slots[i] = var_operand(code[at + i].operand);
      entry->length = stores + 1;
      return true;
    }
  }
  if (has_next && code[at].op == OP_LOAD_VAR && code[at + 1].op == OP_RETURN) {
    entry->op = return_form(calls, FOP_LOAD_RETURN_1, at + 1, entry);
  } else if (has_next && code[at].op == OP_LOAD_VAR && code[at + 1].op == OP_GET_FIELD) {
    entry->op = FOP_LOAD_GET_FIELD;
    entry->b = code[at + 1].operand;
    entry->c = first_field_cache(entry->b);
  } else if (has_next && code[at].op == OP_LOAD_VAR && code[at + 1].op == OP_SET_FIELD) {
    entry->op = FOP_LOAD_SET_FIELD;
    entry->b = code[at + 1].operand;
    entry->c = first_field_cache(entry->b);
  } else if (has_next && code[at].op == OP_STORE_VAR && code[at + 1].op == OP_NOP) {
    entry->op = FOP_STORE_NOP;
  } else {
    return false;
  }
  entry->a = var_operand(code[at].operand);
  entry->length = 2;
  return true;
}

// The call at `at`, when its argument can be written straight into the
// callee's one parameter: a user function of one parameter whose body starts
// by storing it and opening its block, and whose call saves only that slot.
bool call_takes_argument(const Chunk *chunk, const CallPlans *calls, int32_t at, FusedInstruction *entry) {
  const Instruction &ins = chunk->code[at];
  if (ins.op != OP_CALL || ins.operand < 0 || ins.operand >= chunk->name_count) return false;
  Callee callee = find_callee(chunk, chunk->names[ins.operand]);
  if (callee.kind != CALLEE_FUNCTION) return false;
  const FunctionEntry &fn = chunk->functions[callee.index];
  if (fn.param_count != 1 || ins.arg_count != 1 || !binds_parameters(chunk, fn.entry, 1)) return false;
  int32_t plan = calls->function_plan[callee.index];
  const SavePlan &saves = calls->plans[plan];
  if (saves.form != SAVE_SLOTS || saves.count != 1 || saves.slots[0] != chunk->code[fn.entry].operand) return false;
  entry->c = fn.entry;
  entry->d = plan;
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
void fuse_arithmetic(const Chunk *chunk, const CallPlans *calls, int32_t at, FusedInstruction *entry) {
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
    if (sink == SINK_STORE && arith_at + 2 < count && code[arith_at + 2].op == OP_JUMP) sink = SINK_LOOP;
    if (arith_at + 1 < count && code[arith_at + 1].op == OP_JUMP_IF_ZERO) sink = SINK_BRANCH;
    FusedInstruction call = *entry;
    if (rule.shape != SHAPE_SS && arith_at + 1 < count && call_takes_argument(chunk, calls, arith_at + 1, &call)) {
      sink = SINK_CALL;
    }
    // A constant divisor other than 0 and -1 needs neither of the division's
    // tests.
    const bool constant_right = rule.shape == SHAPE_VK || rule.shape == SHAPE_SK;
    const int32_t right = lead > 0 ? code[arith_at - 1].operand : 0;
    const bool safe_divisor = arith == ARITH_DIV && constant_right && right != 0 && right != -1;
    // Both operands on the stack and the result pushed is the plain
    // instruction: there is no such operation.
    FusedOp op = fused_op(arith, safe_divisor, sink, rule.shape);
    if (op == FOP_SKIP) return;
    entry->op = op;
    entry->length = lead + 1 + (sink != SINK_PUSH) + (sink == SINK_LOOP);
    if (rule.shape == SHAPE_VK || rule.shape == SHAPE_VV) entry->a = var_operand(code[at].operand);
    if (lead > 0) entry->b = constant_right ? right : var_operand(right);
    if (sink == SINK_STORE || sink == SINK_LOOP) entry->c = var_operand(code[arith_at + 1].operand);
    if (sink == SINK_LOOP) entry->d = code[arith_at + 2].operand;
    if (sink == SINK_BRANCH) entry->c = code[arith_at + 1].operand;
    if (sink == SINK_CALL) {
      entry->c = call.c;
      entry->d = call.d;
    }
    return;
  }
}

// The text's length, measured once; -1 when the index names no constant, so
// that the machine measures (and fails) at run time exactly as before.
int32_t constant_length(const Chunk *chunk, int32_t index) {
  if (index < 0 || index >= chunk->constant_count || !chunk->constants[index]) return -1;
  return static_cast<int32_t>(std::strlen(chunk->constants[index]));
}

// The plain instructions a completed operation has run (FusedInstruction::steps),
// but a NOP it passes, which is charged as it is passed (pass_nop in
// operations.h): only a NOP that would not collect is.
int16_t plain_steps(const FusedInstruction &entry) {
  switch (entry.op) {
#define ZORVA_STEPS_OF_CALL(name, form) case FOP_##name##_##form:
    ZORVA_SAVE_FORMS(ZORVA_STEPS_OF_CALL, CALL_BIND)
    return static_cast<int16_t>(1 + entry.b);  // CALL, a STORE_VAR per parameter
    ZORVA_SAVE_FORMS(ZORVA_STEPS_OF_CALL, CONSTRUCT_BIND)
    return static_cast<int16_t>(2 + entry.arg_count);  // CALL, the instance's and each argument's STORE_VAR
#undef ZORVA_STEPS_OF_CALL
#define ZORVA_STEPS_OF_FUSED_CALL(arith, sink, shape) \
  case FOP_##arith##_##sink##_##shape:                 \
    return static_cast<int16_t>(entry.length + (SINK_##sink == SINK_CALL ? 1 : 0));  // and the callee's STORE_VAR
    ZORVA_FUSED_OPS(ZORVA_STEPS_OF_FUSED_CALL)
#undef ZORVA_STEPS_OF_FUSED_CALL
    case FOP_STORE_NOP:
    case FOP_STORE_PARAMS: return static_cast<int16_t>(entry.length - 1);  // the STORE_VARs
    default: return entry.length;
  }
}

}  // namespace

void build_fused_code(const Chunk *chunk, const CallPlans *calls, FusedInstruction *code, bool fuse,
                      bool unmade_literals) {
  for (int32_t i = 0; i < chunk->count; i++) {
    const Instruction &ins = chunk->code[i];
    FusedInstruction &entry = code[i];
    entry = FusedInstruction{};
    entry.plain = plain_op(ins.op);
    entry.op = entry.plain;
    entry.operand = ins.operand;
    entry.arg_count = ins.arg_count;
    entry.length = 1;
    entry.steps = 1;
    entry.b = entry.op == FOP_CONST_STRING ? -1 : 0;
    if (entry.op == FOP_LOAD_VAR || entry.op == FOP_STORE_VAR) entry.a = var_operand(ins.operand);
    if (!fuse) continue;
    if (!fuse_control(chunk, calls, i, &entry)) fuse_arithmetic(chunk, calls, i, &entry);
    if (entry.op == FOP_APPEND_STRING && unmade_literals) entry.op = FOP_APPEND_TEXT;
    if (entry.op == FOP_CONST_STRING) entry.b = constant_length(chunk, ins.operand);
    entry.steps = plain_steps(entry);
  }
}

void unfuse_variable(FusedInstruction *code, int32_t count, int32_t slot) {
  const int32_t variable = var_operand(slot);
  for (int32_t i = 0; i < count; i++) {
    FusedInstruction &entry = code[i];
    bool reads = false;
    switch (entry.op) {
#define ZORVA_FUSED_READS(ar, sk, sh)                                                         \
  case FOP_##ar##_##sk##_##sh:                                                                \
    reads = ((SHAPE_##sh == SHAPE_VK || SHAPE_##sh == SHAPE_VV) && entry.a == variable) ||     \
            ((SHAPE_##sh == SHAPE_VV || SHAPE_##sh == SHAPE_SV) && entry.b == variable);       \
    break;
      ZORVA_FUSED_OPS(ZORVA_FUSED_READS)
#undef ZORVA_FUSED_READS
      case FOP_REMAINDER_PUSH_V:
      case FOP_REMAINDER_STORE_V: reads = entry.a == variable || entry.d == variable; break;
      case FOP_REMAINDER_PUSH_S:
      case FOP_REMAINDER_STORE_S: reads = entry.d == variable; break;
      default: break;
    }
    if (!reads) continue;
    if (entry.op == FOP_ADD_PUSH_VV) {
      entry.op = FOP_CONCAT_PUSH;
    } else if (entry.op == FOP_ADD_STORE_VV) {
      entry.op = FOP_CONCAT_STORE;
    } else {
      entry.op = entry.plain;
      entry.steps = 1;
    }
  }
}
