// The write sets: a walk of the flow from every callee's entries, then the
// sets of the callees each can call added until nothing changes (a call graph
// of at most 64 functions and 256 method names).
#include "vm/write_sets.h"

#include <cstring>

#include "common/run_memory.h"
#include "vm/calls.h"

namespace {

constexpr int32_t kSetWords = kMaxVars / 64;
constexpr int32_t kMaxCallees = kMaxFunctions + kMaxClasses * kMaxMethods;
constexpr int32_t kUnowned = -2;  // reached by no frame yet

struct SlotSet {
  uint64_t words[kSetWords];
};

bool add_all(SlotSet *to, const SlotSet &from) {
  bool changed = false;
  for (int32_t w = 0; w < kSetWords; w++) {
    uint64_t joined = to->words[w] | from.words[w];
    changed |= joined != to->words[w];
    to->words[w] = joined;
  }
  return changed;
}

// The callees, their write sets as the walks find them, and what each calls.
struct Analysis {
  const Chunk *chunk;
  int32_t callee_count;
  SlotSet writes[kMaxCallees];
  bool calls[kMaxCallees][kMaxCallees];
  int32_t pending[kMaxInstructions];
  bool seen[kMaxInstructions];
};

bool within(int32_t value, int32_t count) { return value >= 0 && value < count; }

// The callee that a call of name index `name` reaches, or -1.
int32_t callee_of_call(const Chunk *chunk, const CallPlans *p, int32_t name) {
  if (!within(name, chunk->name_count)) return -1;
  Callee callee = find_callee(chunk, chunk->names[name]);
  if (callee.kind == CALLEE_FUNCTION) return p->function_plan[callee.index];
  if (callee.kind == CALLEE_CLASS) {
    int32_t init = find_method(chunk, callee.index, "init");
    if (init >= 0) return p->method_plan[callee.index][init];
  }
  return -1;
}

// Follows the flow from `entry` for the frames of `callee` (-1: the top
// level), adding what it writes and calls, and marking the owner of every
// instruction it reaches.
void walk(Analysis *a, CallPlans *p, int32_t callee, int32_t entry) {
  const Chunk *chunk = a->chunk;
  if (!within(entry, chunk->count)) return;
  std::memset(a->seen, 0, sizeof(bool) * static_cast<size_t>(chunk->count));
  int32_t count = 0;
  a->pending[count++] = entry;
  a->seen[entry] = true;
  auto reach = [&](int32_t at) {
    if (!within(at, chunk->count) || a->seen[at]) return;
    a->seen[at] = true;
    a->pending[count++] = at;
  };
  while (count > 0) {
    int32_t at = a->pending[--count];
    int32_t &owner = p->owner[at];
    owner = callee < 0 ? -1 : owner == kUnowned || owner == callee ? callee : -1;
    const Instruction &ins = chunk->code[at];
    if (!within(ins.op, OP_COUNT)) {
      reach(at + 1);  // no effect
      continue;
    }
    const OpcodeInfo &info = kOpcodes[ins.op];
    if (callee >= 0 && info.writes == WRITES_VAR && within(ins.operand, kMaxVars)) {
      a->writes[callee].words[ins.operand >> 6] |= uint64_t{1} << (ins.operand & 63);
    }
    if (callee >= 0 && ins.op == OP_CALL) {
      int32_t to = callee_of_call(chunk, p, ins.operand);
      if (to >= 0) a->calls[callee][to] = true;
    }
    if (callee >= 0 && ins.op == OP_CALL_METHOD && within(ins.operand, chunk->name_count)) {
      int32_t to = p->name_plan[ins.operand];
      if (to >= 0) a->calls[callee][to] = true;
    }
    switch (info.flow) {
      case FLOW_NEXT: reach(at + 1); break;
      case FLOW_JUMP: reach(ins.operand); break;
      case FLOW_BRANCH:
        reach(ins.operand);
        reach(at + 1);
        break;
      case FLOW_STOP: break;
    }
  }
}

// The plan that saves `set`: a few slots one by one, a dense run as one
// block, any other set slot by slot.
void make_plan(const SlotSet &set, SavePlan *plan) {
  *plan = SavePlan{};
  int32_t count = 0, lowest = kMaxVars, highest = -1;
  for (int32_t slot = 0; slot < kMaxVars; slot++) {
    if ((set.words[slot >> 6] >> (slot & 63) & 1) == 0) continue;
    plan->slots[count++] = static_cast<uint8_t>(slot);
    if (lowest == kMaxVars) lowest = slot;
    highest = slot;
  }
  if (count <= kUnrolledSlots) {
    plan->form = SAVE_SLOTS;
    plan->count = count;
    for (int32_t i = 0; i < count; i++) plan->packed |= uint32_t{plan->slots[i]} << (8 * i);
    return;
  }
  int32_t span = (highest - lowest + kSpanBlock) / kSpanBlock * kSpanBlock;
  if (span <= 2 * count + kSpanBlock) {
    plan->form = SAVE_SPAN;
    plan->count = span;
    // Whole blocks that stay inside the table.
    plan->first = lowest + span <= kMaxVars ? lowest : kMaxVars - span;
    return;
  }
  plan->form = SAVE_LIST;
  plan->count = count;
}

void whole_plan(SavePlan *plan) {
  *plan = SavePlan{};
  plan->form = SAVE_SPAN;
  plan->count = kMaxVars;
  plan->first = 0;
}

}  // namespace

CallPlans *build_call_plans(RunContext *run, const Chunk *chunk, bool whole_table) {
  CallPlans *p = run_new_array<CallPlans>(run, 1);
  p->owner = run_new_array<int32_t>(run, static_cast<size_t>(chunk->count > 0 ? chunk->count : 1));
  // The callees: the functions, then one per method name, in the order the
  // classes define them.
  int32_t callees = 0;
  for (int32_t f = 0; f < chunk->function_count; f++) p->function_plan[f] = callees++;
  for (int32_t c = 0; c < chunk->class_count; c++) {
    for (int32_t m = 0; m < chunk->classes[c].method_count; m++) {
      const char *name = chunk->classes[c].methods[m].name;
      int32_t same = -1;
      for (int32_t oc = 0; oc <= c && same < 0; oc++) {
        for (int32_t om = 0; om < (oc == c ? m : chunk->classes[oc].method_count); om++) {
          if (std::strcmp(chunk->classes[oc].methods[om].name, name) == 0) {
            same = p->method_plan[oc][om];
            break;
          }
        }
      }
      p->method_plan[c][m] = same >= 0 ? same : callees++;
    }
  }
  for (int32_t n = 0; n < kMaxNames; n++) p->name_plan[n] = -1;
  for (int32_t n = 0; n < chunk->name_count; n++) {
    for (int32_t c = 0; c < chunk->class_count && p->name_plan[n] < 0; c++) {
      int32_t m = find_method(chunk, c, chunk->names[n]);
      if (m >= 0) p->name_plan[n] = p->method_plan[c][m];
    }
  }
  p->plan_count = callees;
  p->plans = run_new_array<SavePlan>(run, static_cast<size_t>(callees > 0 ? callees : 1));

  bool slots_in_table = true;
  for (int32_t i = 0; i < chunk->count; i++) {
    const Instruction &ins = chunk->code[i];
    if (within(ins.op, OP_COUNT) && kOpcodes[ins.op].writes == WRITES_VAR && !within(ins.operand, kMaxVars)) {
      slots_in_table = false;
    }
  }
  if (whole_table || !slots_in_table) {
    for (int32_t i = 0; i < callees; i++) whole_plan(&p->plans[i]);
    for (int32_t i = 0; i < chunk->count; i++) p->owner[i] = -1;
    return p;
  }

  Analysis *a = run_new_array<Analysis>(run, 1);
  a->chunk = chunk;
  a->callee_count = callees;
  for (int32_t i = 0; i < chunk->count; i++) p->owner[i] = kUnowned;
  for (int32_t f = 0; f < chunk->function_count; f++) walk(a, p, p->function_plan[f], chunk->functions[f].entry);
  for (int32_t c = 0; c < chunk->class_count; c++) {
    for (int32_t m = 0; m < chunk->classes[c].method_count; m++) {
      walk(a, p, p->method_plan[c][m], chunk->classes[c].methods[m].entry);
    }
  }
  walk(a, p, -1, 0);  // the top level: no frame
  for (int32_t i = 0; i < chunk->count; i++) {
    if (p->owner[i] == kUnowned) p->owner[i] = -1;
  }
  // What a callee can call, it can write.
  for (bool changed = true; changed;) {
    changed = false;
    for (int32_t from = 0; from < callees; from++) {
      for (int32_t to = 0; to < callees; to++) {
        if (a->calls[from][to] && from != to) changed |= add_all(&a->writes[from], a->writes[to]);
      }
    }
  }
  for (int32_t i = 0; i < callees; i++) make_plan(a->writes[i], &p->plans[i]);
  return p;
}
