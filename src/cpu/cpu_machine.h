// The register machine that runs a CpuProgram, one instruction per step. Its
// whole state is this plain record, readable between steps; a step either
// executes one instruction completely or changes nothing and records a fault.
// Printing lives elsewhere (machine_report.h).
#pragma once
#include <cstdint>

#include "cpu/cpu_program.h"
#include "cpu/cpu_register.h"

constexpr int32_t kCpuStackWords = 1024;
constexpr int32_t kCpuDataWords = kCpuMaxNames;  // every interned name owns one word
constexpr int64_t kCpuDefaultMaxSteps = 10000000;

enum CpuStatus : uint8_t { CPU_RUNNING, CPU_HALTED, CPU_FAULTED };

enum CpuFaultKind : uint8_t {
  FAULT_NONE,
  FAULT_MAX_STEPS,     // the budget of instructions is spent
  FAULT_CODE_ADDRESS,  // the program counter names no instruction
  FAULT_OPCODE,        // the instruction's opcode is not in the table
  FAULT_REGISTER,      // a register field names no register
  FAULT_STACK_EMPTY,   // a pop (or a return) with nothing on the stack
  FAULT_STACK_FULL,    // a push (or a call) onto kCpuStackWords words
  FAULT_DATA_ADDRESS,  // REG13 names no data word
  FAULT_DIVISION,      // RR_DIV by zero
};

struct CpuFault {
  CpuFaultKind kind;
  uint32_t at;      // code address of the instruction that could not run
  bool has_from;    // FAULT_CODE_ADDRESS: an instruction sent control there
  uint32_t from;    // ... and this is its code address
  uint32_t detail;  // the code address, opcode, register or data address at fault
};

enum CpuChangeKind : uint8_t { CHANGE_REGISTER, CHANGE_DATA, CHANGE_STACK };

// One word an instruction wrote. A register write is recorded even when the
// value stays; REG14 only when the instruction jumps, branches, calls or returns.
struct CpuChange {
  CpuChangeKind kind;
  uint32_t index;  // register number, data address or stack slot
  int32_t before;
  int32_t after;
};

constexpr int32_t kCpuMaxChanges = 4;  // a pop into REG13 writes three words

struct CpuMachine {
  const CpuProgram *program;
  uint32_t reg[kCpuRegisterCount];  // REG14 is the program counter, a code address
  // Slots from depth up are always 0: a pop clears the slot it takes.
  int32_t stack[kCpuStackWords];
  int32_t depth;
  int32_t data[kCpuDataWords];
  int32_t data_count;  // the program's data words; addresses 0 to data_count - 1
  int64_t steps;       // instructions executed, RR_HALT included
  int64_t max_steps;
  CpuStatus status;
  CpuFault fault;  // kind FAULT_NONE unless status is CPU_FAULTED
  // The instruction the last step executed and what it wrote.
  uint32_t last_at;
  CpuInstruction last;
  int32_t change_count;
  CpuChange changes[kCpuMaxChanges];
};

// Zeroes the machine and points it at `program`, ready at code address 0.
void cpu_machine_load(CpuMachine *machine, const CpuProgram *program, int64_t max_steps);

// Executes the instruction at REG14 and returns the new status. When it
// returns CPU_RUNNING or CPU_HALTED for a machine that was running, `last_at`,
// `last` and the changes describe that instruction. On a fault nothing of the
// state changes but status and fault. A stopped machine stays as it is.
CpuStatus cpu_machine_step(CpuMachine *machine);

// Steps until the machine halts or faults.
CpuStatus cpu_machine_run(CpuMachine *machine);

// The data word named `name` after interning, or false when the program never
// interned it.
bool cpu_machine_word(const CpuMachine *machine, const char *name, int32_t *value);
