// print and println write their arguments deepest first with nothing between
// and push nothing; len pops one value whatever the count; debugHeap leaves its
// arguments on the stack and dumps the arena.
#include "vm/builtins.h"

#include <cstdio>

#include "common/run_exit.h"
#include "common/step_budget.h"
#include "heap/heap_dump.h"
#include "heap/value.h"
#include "vm/calls.h"
#include "vm/vm_stack.h"

namespace {

bool print_values(VM *vm, int32_t arg_count, bool line_end) {
  if (!vm_has(vm, arg_count)) return false;
  RunContext *run = vm->run;
  FILE *o = run->out.stream;
  for (int32_t i = vm->sp - arg_count; i < vm->sp; i++) {
    Value v = vm->stack[i];
    if (v.type == VAL_OBJ) {
      obj_print(o, vm->allocator, value_handle(v), "", "");
    } else {
      std::fprintf(o, "%d", value_int(v));
    }
  }
  vm->sp -= arg_count;
  if (line_end) output_line_end(&run->out);
  stop_if_output_failed(run);
  return true;
}

bool length_of(VM *vm) {
  Value v{};
  if (!vm_pop(vm, &v)) return false;
  if (v.type != VAL_OBJ) return true;  // an integer has no length: nothing is pushed
  if (obj_kind(vm->allocator, value_handle(v)) != OBJ_STRING) return vm_fail(vm, "error: len() needs a string\n");
  return vm_push(vm, int_val(obj_string_length(vm->allocator, value_handle(v))));
}

}  // namespace

bool run_builtin(VM *vm, Builtin builtin, int32_t arg_count) {
  switch (builtin) {
    case BUILTIN_PRINT: return print_values(vm, arg_count, false);
    case BUILTIN_PRINTLN: return print_values(vm, arg_count, true);
    case BUILTIN_LEN: return length_of(vm);
    case BUILTIN_DEBUG_HEAP:
      schedule_matters(vm->run);  // a chunk that calls it runs on the full schedule from the start
      budget_spend_on_dump(vm->run, vm->allocator->capacity);
      std::fputc('\n', vm->run->out.stream);
      heap_dump_on_output(vm->allocator, DUMP_COLOUR);
      stop_if_output_failed(vm->run);
      return true;
    case BUILTIN_COUNT: break;
  }
  return true;
}

bool chunk_shows_heap(const Chunk *chunk) {
  for (int32_t i = 0; i < chunk->count; i++) {
    const Instruction &ins = chunk->code[i];
    if (ins.op != OP_CALL || ins.operand < 0 || ins.operand >= chunk->name_count) continue;
    Callee callee = find_callee(chunk, chunk->names[ins.operand]);
    if (callee.kind == CALLEE_BUILTIN && callee.index == BUILTIN_DEBUG_HEAP) return true;
  }
  return false;
}
