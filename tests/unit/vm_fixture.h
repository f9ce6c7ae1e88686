// Runs a program on the machine in-process: compile, a zero-filled VM with a
// fresh arena, run_vm with its output captured. The listing is not printed.
#pragma once
#include <string>

#include "bytecode/compiler.h"
#include "capture.h"
#include "common/run_memory.h"
#include "heap/allocator.h"
#include "vm/vm.h"

struct VmRun {
  std::string output;
  std::string located;  // the located form of its diagnostics (capture.h)
  Span place{};         // the place of the run-time error, if any
  bool halted = false;  // run_vm's result: true at a normal halt
  VM *vm = nullptr;
  Allocator *allocator = nullptr;

  // `plain` runs the machine's reference form (VM::plain).
  explicit VmRun(const char *text, bool plain = false) {
    Chunk *chunk = compile(test_run(), parse_text(text));
    vm = static_cast<VM *>(run_alloc(test_run(), sizeof(VM)));
    allocator = ZORVA_CreateAllocator(test_run());
    vm->chunk = chunk;
    vm->run = test_run();
    vm->allocator = allocator;
    vm->plain = plain ? 1 : 0;
    RunResult r = capture([&] { halted = run_vm(vm); });
    output = r.output;
    located = r.located;
    place = r.place;
    if (r.ended) output += "<ended>";
  }
  ~VmRun() { ZORVA_DestroyAllocator(allocator); }
  VmRun(const VmRun &) = delete;
  VmRun &operator=(const VmRun &) = delete;

  // The variable's slot, or -1 when the program never names it.
  int32_t slot_of(const char *name) const {
    for (int32_t i = 0; i < vm->chunk->name_count; i++) {
      if (std::string(vm->chunk->names[i]) == name) return i;
    }
    return -1;
  }
};
