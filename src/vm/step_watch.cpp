// What happens when a machine run has spent its step budget (step_watch.h).
#include "vm/step_watch.h"

void vm_budget_spent(VM *vm, int32_t ip, int32_t sp, int32_t floor) {
  vm->ip = ip;
  vm->sp = sp;
  vm->stack_floor = floor;
  RunContext *run = vm->run;
  if (run->hooks.vm_step && run->hooks.vm_step(run->hooks.user, vm)) return;
  run->exit.budget_spent = true;
  run_end(run, 0);
}
