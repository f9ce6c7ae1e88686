// The compiled program of vm mode: the instruction array and its side tables
// (string constants, names, functions, classes). Every table is a fixed array
// with a count; the helpers that append end the run when a table is full.
// Strings are borrowed from the syntax tree, never copied.
#pragma once
#include <cstdint>

#include "bytecode/opcode.h"
#include "common/run_context.h"
#include "common/span.h"

constexpr int32_t kMaxInstructions = 4096;
constexpr int32_t kMaxConstants = 256;
constexpr int32_t kMaxNames = 256;
constexpr int32_t kMaxFunctions = 64;
constexpr int32_t kMaxClasses = 16;
constexpr int32_t kMaxMethods = 16;

struct Instruction {
  OpCode op;
  int32_t operand;    // integer, constant or name index, or jump target
  int32_t arg_count;  // OP_CALL and OP_CALL_METHOD only
};

struct FunctionEntry {
  const char *name;
  int32_t entry;        // first instruction of the body, just past its skip jump
  int32_t param_count;  // a method's count includes the receiver
  const char **params;  // borrowed from the tree
};

struct ClassEntry {
  const char *name;
  FunctionEntry methods[kMaxMethods];
  int32_t method_count;
};

struct Chunk {
  RunContext *run;  // the run it is compiled in, whose diagnostics a full table ends
  Instruction code[kMaxInstructions];
  int32_t count;
  const char *constants[kMaxConstants];
  int32_t constant_count;
  const char *names[kMaxNames];  // a name's index is its variable slot, field key and callee identity
  int32_t name_count;
  FunctionEntry functions[kMaxFunctions];
  int32_t function_count;
  ClassEntry classes[kMaxClasses];
  int32_t class_count;
  // Beside the program, its line table: the place of each instruction, by
  // index (that of the node being compiled when it was emitted; no place for
  // the final HALT). Diagnostics, listings and the explorer read places here.
  Span spans[kMaxInstructions];
  Span span_now;  // the node being compiled: emit() gives its place to what it appends
};

Instruction make_instruction(OpCode op);
// Appends and returns the new instruction's index (kept to patch a jump later).
// The instruction's place is span_now.
int32_t emit(Chunk *chunk, Instruction instruction);
// The place of instruction `index`, none outside the code.
Span chunk_span(const Chunk *chunk, int32_t index);
// Interning by contents: the index of the first equal entry, or of a new one.
int32_t add_constant(Chunk *chunk, const char *text);
int32_t add_name(Chunk *chunk, const char *text);
// The next free entry of the function table, or of the class table.
FunctionEntry *add_function(Chunk *chunk);
ClassEntry *add_class(Chunk *chunk);
