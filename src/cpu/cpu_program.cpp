// The six operations that fill a machine program image, plus the function
// table's append. Each one checks its table's capacity before writing, so no
// slot past a table's end is ever touched.
#include "cpu/cpu_program.h"

#include <cstring>

#include "common/run_exit.h"
#include "common/run_memory.h"

namespace {

// A full table is located at the node being compiled.
[[noreturn]] void limit_reached(const CpuProgram *program, const char *what, int32_t max) {
  run_fail_at(program->run, DiagnosticPlace{program->span_now, nullptr, kNoSpan}, "error: max %s reached (%d)\n", what,
              max);
}

}  // namespace

CpuProgram *cpu_new_program(RunContext *run) {
  CpuProgram *program = run_new_array<CpuProgram>(run, 1);
  program->run = run;
  return program;
}

CpuInstruction cpu_make_instruction(uint32_t opcode) { return CpuInstruction{opcode, 0, 0, 0}; }

int cpu_emit(CpuProgram *program, CpuInstruction instruction) {
  if (program->count >= kCpuMaxInstructions) limit_reached(program, "instructions", kCpuMaxInstructions);
  program->code[program->count] = instruction;
  program->spans[program->count] = program->span_now;
  return program->count++;
}

Span cpu_span(const CpuProgram *program, int32_t index) {
  return index >= 0 && index < program->count ? program->spans[index] : kNoSpan;
}

uint16_t cpu_malloc(CpuProgram *program, uint16_t size) {
  uint16_t address = program->data_size;
  program->data_size = static_cast<uint16_t>(program->data_size + size);
  return address;
}

int cpu_find_name(const CpuProgram *program, const char *name) {
  for (int32_t i = 0; i < program->var_count; i++) {
    if (std::strcmp(program->var_names[i], name) == 0) return program->var_addrs[i];
  }
  return -1;
}

uint16_t cpu_add_name(CpuProgram *program, const char *name) {
  int found = cpu_find_name(program, name);
  if (found >= 0) return static_cast<uint16_t>(found);
  if (program->var_count >= kCpuMaxNames) limit_reached(program, "variables", kCpuMaxNames);
  program->var_names[program->var_count] = name;
  uint16_t address = cpu_malloc(program, 1);
  program->var_addrs[program->var_count] = address;
  program->var_count++;
  return address;
}

// A comment belongs to an instruction index, so one attached when every index
// is taken could never be printed: that is the instruction limit too. A full
// list moves to one twice its size; nothing attached is ever dropped.
void cpu_comment(CpuProgram *program, const char *text) {
  if (program->count >= kCpuMaxInstructions) limit_reached(program, "instructions", kCpuMaxInstructions);
  int32_t index = program->count;
  int32_t used = program->comment_counts[index];
  if (used == program->comment_capacities[index]) {
    int32_t room = used == 0 ? kCpuCommentBlock : used * 2;
    const char **list = run_new_array<const char *>(program->run, static_cast<size_t>(room));
    if (used > 0) std::memcpy(list, program->comments[index], sizeof(const char *) * static_cast<size_t>(used));
    program->comments[index] = list;
    program->comment_capacities[index] = room;
  }
  program->comments[index][used] = text;
  program->comment_counts[index] = used + 1;
}

CpuFunction *cpu_add_function(CpuProgram *program, const char *name, int32_t param_count, const char **params) {
  if (program->function_count >= kCpuMaxFunctions) limit_reached(program, "functions", kCpuMaxFunctions);
  CpuFunction *function = &program->functions[program->function_count++];
  function->name = name;
  function->entry = static_cast<uint16_t>(program->count);
  function->param_count = param_count;
  function->params = params;
  return function;
}
