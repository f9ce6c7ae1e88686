// Each back end reads its own variable table at the end: eval's Env, the VM's
// defined variables, the machine's data words. A variable that holds no
// integer is reported with the value INT32_MIN and the name marked "(object)".
#include "three_backends.h"

#include <algorithm>
#include <cstring>

#include "bytecode/compiler.h"
#include "capture.h"
#include "common/run_memory.h"
#include "common/step_budget.h"
#include "cpu/code_generator.h"
#include "cpu/cpu_machine.h"
#include "heap/allocator.h"
#include "heap/value.h"
#include "interp/env.h"
#include "interp/evaluator.h"
#include "vm/vm.h"

namespace {

// The caller appends the variables first; they are sorted here by name, so tables that three back
// ends keep in different orders can be compared with a plain ==.
void finish(BackendEnd &end, const RunResult &run, bool completed) {
  end.output = run.output;
  // A run ended with status 0 counts as a spent budget, one ended with another status as an error;
  // neither is completed.
  end.budget_spent = run.ended && run.status == 0;
  end.completed = completed && !run.ended;
  end.division_by_zero = run.output.find("division por cero") != std::string::npos ||
                         run.output.find("division by zero") != std::string::npos;
  std::sort(end.variables.begin(), end.variables.end());
}

BackendEnd run_eval_backend(const char *text) {
  static Env env;
  // The table is static and outlives the call. Without this reset the variables of the previous
  // program would be listed again, with handles into an allocator that is already destroyed.
  env = Env{};
  BackendEnd end{};
  Allocator *allocator = ZORVA_CreateAllocator(test_run());
  RunResult run = capture([&] { eval(parse_text(text), &env, allocator, nullptr, 1); });
  // Values are read through the allocator, so this loop has to come before it is destroyed. Handle
  // 0 is tested first and never looked up.
  for (int32_t i = 0; i < env.count; i++) {
    Handle h = env.slots[i].value;
    bool integer = h != 0 && obj_kind(allocator, h) == OBJ_INT;
    end.variables.emplace_back(std::string(env.slots[i].name) + (integer ? "" : "(object)"),
                               integer ? obj_int_value(allocator, h) : INT32_MIN);
  }
  // The evaluator gives no result of its own here, so whether capture saw the run end decides
  // completion.
  finish(end, run, true);
  ZORVA_DestroyAllocator(allocator);
  return end;
}

BackendEnd run_vm_backend(const char *text) {
  BackendEnd end{};
  Allocator *allocator = ZORVA_CreateAllocator(test_run());
  VM *vm = run_new_array<VM>(test_run(), 1);
  bool halted = false;
  RunResult run = capture([&] {
    vm->chunk = compile(test_run(), parse_text(text));
    vm->run = test_run();
    vm->allocator = allocator;
    halted = run_vm(vm);
  });
  // chunk is assigned only once compile has returned; a program that stops while compiling has no
  // name table to walk.
  if (vm->chunk) {
    for (int32_t i = 0; i < vm->chunk->name_count; i++) {
      // Fields, methods and callees share the name table with variables, and the same index serves
      // vars. Names that hold no variable are skipped.
      if (!var_defined(vm, i)) continue;
      bool integer = vm->vars[i].type == VAL_INT;
      end.variables.emplace_back(std::string(vm->chunk->names[i]) + (integer ? "" : "(object)"),
                                 integer ? value_int(vm->vars[i]) : INT32_MIN);
    }
  }
  finish(end, run, halted);
  ZORVA_DestroyAllocator(allocator);
  return end;
}

BackendEnd run_cpu_backend(const char *text, int64_t max_steps) {
  BackendEnd end{};
  CpuProgram *program = nullptr;
  // Only compilation is captured. The machine reports through its status and fault instead, so
  // output holds what compiling printed.
  RunResult run = capture([&] { program = compileAST(test_run(), parse_text(text)); });
  if (run.ended) {
    finish(end, run, false);
    return end;
  }
  CpuMachine *m = run_new_array<CpuMachine>(test_run(), 1);
  cpu_machine_load(m, program, max_steps);
  cpu_machine_run(m);
  for (int32_t i = 0; i < program->var_count; i++) {
    int32_t value = 0;
    if (cpu_machine_word(m, program->var_names[i], &value)) end.variables.emplace_back(program->var_names[i], value);
  }
  finish(end, run, m->status == CPU_HALTED);
  // These two lines must follow finish, which sets both flags from the captured run and would
  // overwrite what the machine's fault says.
  end.division_by_zero = m->status == CPU_FAULTED && m->fault.kind == FAULT_DIVISION;
  end.budget_spent = m->status == CPU_FAULTED && m->fault.kind == FAULT_MAX_STEPS;
  return end;
}

// Gives one line, such as "vm stopped at a division by zero: x=1 y=5".
std::string describe(const char *name, const BackendEnd &end) {
  std::string s = std::string(name) + (end.completed ? " completed" : " stopped");
  if (end.division_by_zero) s += " at a division by zero";
  s += ":";
  for (const auto &[variable, value] : end.variables) s += " " + variable + "=" + std::to_string(value);
  return s + "\n";
}

}  // namespace

ThreeEnds run_three_backends(const char *text, int64_t cpu_max_steps) {
  test_release_memory();
  ThreeEnds ends;
  ends.eval = run_eval_backend(text);
  ends.vm = run_vm_backend(text);
  ends.cpu = run_cpu_backend(text, cpu_max_steps);
  return ends;
}

std::string three_ends_disagree(const ThreeEnds &e) {
  // Output and budget_spent take no part in the comparison. Variables match only if names, values
  // and their number are the same.
  bool agree = e.eval.completed == e.vm.completed && e.vm.completed == e.cpu.completed &&
               e.eval.division_by_zero == e.vm.division_by_zero && e.vm.division_by_zero == e.cpu.division_by_zero &&
               e.eval.variables == e.vm.variables && e.vm.variables == e.cpu.variables;
  if (agree) return "";
  return describe("eval", e.eval) + describe("vm", e.vm) + describe("cpu", e.cpu);
}
