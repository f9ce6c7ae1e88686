// The machine program image: instructions, interned variable words, compiled
// functions and the comment lines attached to each instruction index. Every
// table has a fixed capacity; reaching one ends the run with its limit message.
#pragma once
#include <cstdint>

#include "common/run_context.h"
#include "common/span.h"

struct CpuInstruction {
  uint32_t opcode;
  uint16_t operand_a;
  uint16_t operand_b;
  uint16_t dest;  // a register, REG_NONE, or a branch's code address
};

struct CpuFunction {
  const char *name;  // borrowed from the tree
  uint16_t entry;    // index (not code address) of the first instruction
  int32_t param_count;
  const char **params;  // borrowed from the tree
};

constexpr int32_t kCpuMaxInstructions = 4096;  // 4 * 4096 still fits a 16-bit code address
constexpr int32_t kCpuMaxNames = 256;
constexpr int32_t kCpuMaxFunctions = 64;
constexpr int32_t kCpuCommentBlock = 64;  // first room of a comment list; it doubles when full

// A new image is all zero. Names and comment texts are pointers the image keeps
// and never copies or frees.
struct CpuProgram {
  RunContext *run;  // the run it is generated in, whose diagnostics a full table ends
  CpuInstruction code[kCpuMaxInstructions];
  int32_t count;
  const char *var_names[kCpuMaxNames];
  uint16_t var_addrs[kCpuMaxNames];
  int32_t var_count;
  CpuFunction functions[kCpuMaxFunctions];
  int32_t function_count;
  uint16_t data_size;
  const char *current_function;  // nullptr outside function bodies
  const char **comments[kCpuMaxInstructions];
  int32_t comment_counts[kCpuMaxInstructions];
  int32_t comment_capacities[kCpuMaxInstructions];
  // Beside the words, the program's line table: the place of each
  // instruction, by index (that of the node being compiled when it was
  // emitted; none for the final halt). Diagnostics, the machine's faults, its
  // trace and the explorer read places here.
  Span spans[kCpuMaxInstructions];
  Span span_now;  // the node being compiled: cpu_emit() gives its place to what it appends
};

CpuProgram *cpu_new_program(RunContext *run);

CpuInstruction cpu_make_instruction(uint32_t opcode);
// Returns the new instruction's index. The instruction's place is span_now.
int cpu_emit(CpuProgram *program, CpuInstruction instruction);
// The place of instruction `index`, none outside the code.
Span cpu_span(const CpuProgram *program, int32_t index);
// Returns the first of `size` data words; data_size wraps at 16 bits.
uint16_t cpu_malloc(CpuProgram *program, uint16_t size);
// The data address of `name`, or -1 when it was never interned.
int cpu_find_name(const CpuProgram *program, const char *name);
uint16_t cpu_add_name(CpuProgram *program, const char *name);
// Attaches `text` to the next instruction that will be emitted.
void cpu_comment(CpuProgram *program, const char *text);
// Appends a function whose entry is the next instruction index.
CpuFunction *cpu_add_function(CpuProgram *program, const char *name, int32_t param_count, const char **params);
