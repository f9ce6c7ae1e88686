// Trace lines and fault lines of the register machine. Every mnemonic and the
// kind of every operand field is taken from the opcode table, so a new row
// is shown correctly without a change here.
#include "cpu/machine_report.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "cpu/cpu_opcode.h"

namespace {

// An address with its two spaces takes 8 characters, and the widest instruction, such as "RR_JEQ
// REG12, REG13, 0x0000", takes 27; two more spaces make 37.
constexpr int kInstructionColumn = 37;  // the changes start here: past "0x0000  " and the widest instruction

// Appends to a buffer that is cut, never overrun, when the text does not fit.
struct Line {
  char *buffer;
  size_t size;
  // Characters written so far without the terminator, so it stays at or below size - 1.
  size_t used;
};

// The attribute makes the compiler check arguments against the format; it sits on a separate
// declaration because GCC rejects it after the declarator of a definition.
void add(Line &line, const char *format, ...) __attribute__((format(printf, 2, 3)));
void add(Line &line, const char *format, ...) {
  if (line.used + 1 >= line.size) return;
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line.buffer + line.used, line.size - line.used, format, args);
  va_end(args);
  if (n < 0) return;
  line.used += static_cast<size_t>(n);
  // vsnprintf returns the length the whole text needed, not what it stored. With size 8 and used
  // 5, a text of 6 characters stores 2 and gives 11, which is cut back to 7, the terminator's
  // index; later calls then return at once.
  if (line.used >= line.size) line.used = line.size - 1;
}

// REG_NONE reads as "none" just in the destination, since the machine faults on 255 as a source
// and the report then shows REG255. The last branch prints code addresses; the caller has skipped
// USE_NONE.
void add_operand(Line &line, CpuOperandUse use, uint16_t field, bool is_dest) {
  if (use == USE_REG && is_dest && field == REG_NONE) {
    add(line, "none");
  } else if (use == USE_REG) {
    add(line, "REG%u", field);
  } else if (use == USE_IMM) {
    add(line, "%u", field);
  } else {
    add(line, "0x%04X", field);
  }
}

void add_instruction(Line &line, const CpuInstruction &in) {
  const CpuOpcodeInfo *info = cpu_opcode_info(in.opcode);
  // Without a table row nothing tells what the operand fields hold, so the raw opcode stands
  // alone.
  if (!info) {
    add(line, "opcode 0x%04X", in.opcode);
    return;
  }
  add(line, "%s", info->name);
  const CpuOperandUse uses[] = {info->a, info->b, info->dest};
  const uint16_t fields[] = {in.operand_a, in.operand_b, in.dest};
  bool first = true;
  for (int i = 0; i < 3; i++) {
    if (uses[i] == USE_NONE) continue;
    add(line, first ? " " : ", ");
    add_operand(line, uses[i], fields[i], i == 2);
    first = false;
  }
}

void add_change(Line &line, const CpuProgram *program, const CpuChange &c) {
  switch (c.kind) {
    case CHANGE_REGISTER:
      if (c.index == REG_PC) {
        // REG14 holds a code address, so it is shown in hex like branch targets; the casts undo
        // the signed form in which changes are stored.
        add(line, "REG14 0x%04X -> 0x%04X", static_cast<uint32_t>(c.before), static_cast<uint32_t>(c.after));
      } else {
        add(line, "REG%u %d -> %d", c.index, c.before, c.after);
      }
      return;
    case CHANGE_DATA: {
      const char *name = cpu_data_name(program, c.index);
      if (name) {
        add(line, "[%s] %d -> %d", name, c.before, c.after);
      } else {
        add(line, "[%u] %d -> %d", c.index, c.before, c.after);
      }
      return;
    }
    case CHANGE_STACK:
      add(line, "stack[%u] %d -> %d", c.index, c.before, c.after);
      return;
  }
}

// " at 0x000C RR_DIV REG0, REG1, REG0": where the machine stopped.
void add_location(Line &line, const CpuProgram *program, uint32_t at) {
  add(line, " at 0x%04X ", at);
  // The index is valid because the machine checks the program counter before it can raise a fault
  // that is reported through here: 0x000C gives index 3.
  add_instruction(line, program->code[at / 4]);
}

}  // namespace

void cpu_format_instruction(const CpuInstruction &instruction, char *buffer, size_t size) {
  if (size == 0) return;
  Line line{buffer, size, 0};
  // Keeps the result a valid string even at size 1, where add() writes nothing.
  buffer[0] = '\0';
  add_instruction(line, instruction);
}

// Describes the last executed instruction, so after a fault it still shows the one before it.
// II_ADD 2, 3, REG0 at address 0 fills 25 characters, gets 12 spaces, then "REG0 0 -> 5". An
// instruction without changes, such as a branch not taken, ends without padding.
void cpu_format_step(const CpuMachine *machine, char *buffer, size_t size) {
  if (size == 0) return;
  Line line{buffer, size, 0};
  buffer[0] = '\0';
  add(line, "0x%04X  ", machine->last_at);
  add_instruction(line, machine->last);
  for (int32_t i = 0; i < machine->change_count; i++) {
    if (i == 0) {
      int pad = kInstructionColumn - static_cast<int>(line.used);
      add(line, "%*s", pad > 2 ? pad : 2, "");
    } else {
      add(line, ", ");
    }
    add_change(line, machine->program, machine->changes[i]);
  }
}

void cpu_format_fault(const CpuMachine *machine, char *buffer, size_t size) {
  if (size == 0) return;
  Line line{buffer, size, 0};
  buffer[0] = '\0';
  const CpuFault &f = machine->fault;
  const CpuProgram *program = machine->program;
  // Cases that break get the faulting instruction appended below; those that return have no
  // instruction there or have already named its address.
  switch (f.kind) {
    case FAULT_NONE:
      add(line, "error: no fault");
      return;
    case FAULT_MAX_STEPS:
      add(line, "error: max steps reached (%" PRId64 ")", machine->max_steps);
      break;
    case FAULT_CODE_ADDRESS:
      add(line, "error: code address 0x%04X outside the code", f.detail);
      if (f.has_from) {
        add(line, ", reached from 0x%04X ", f.from);
        add_instruction(line, program->code[f.from / 4]);
      }
      return;
    case FAULT_OPCODE:
      add(line, "error: unknown opcode 0x%04X at 0x%04X", f.detail, f.at);
      return;
    case FAULT_REGISTER:
      add(line, "error: register %u does not exist", f.detail);
      break;
    case FAULT_STACK_EMPTY:
      add(line, "error: pop of an empty stack");
      break;
    case FAULT_STACK_FULL:
      add(line, "error: stack full (%d words)", kCpuStackWords);
      break;
    case FAULT_DATA_ADDRESS:
      add(line, "error: data address %u outside the data words ", f.detail);
      if (machine->data_count == 0) {
        add(line, "(none)");
      } else {
        add(line, "(0 to %d)", machine->data_count - 1);
      }
      break;
    case FAULT_DIVISION:
      add(line, "error: division by zero");
      break;
  }
  add_location(line, program, f.at);
}

Span cpu_fault_span(const CpuMachine *machine) {
  const CpuFault &f = machine->fault;
  if (f.kind == FAULT_CODE_ADDRESS) {
    // The bad address has no place of its own, so the instruction that sent control there is used;
    // there is none when the first fetch fails.
    return f.has_from ? cpu_span(machine->program, static_cast<int32_t>(f.from / 4)) : kNoSpan;
  }
  return f.at % 4 == 0 ? cpu_span(machine->program, static_cast<int32_t>(f.at / 4)) : kNoSpan;
}

// The reverse of cpu_find_name(): a linear search by address, returning the image's own pointer,
// or nullptr for a word without a name.
const char *cpu_data_name(const CpuProgram *program, uint32_t address) {
  for (int32_t i = 0; i < program->var_count; i++) {
    if (program->var_addrs[i] == address) return program->var_names[i];
  }
  return nullptr;
}
