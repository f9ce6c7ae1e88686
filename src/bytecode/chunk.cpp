// Appending to the chunk's tables. Each table's limit has one check and one
// message, "error: demasiad... (max N)", which ends the run with status 1.
#include "bytecode/chunk.h"

#include <cstring>

#include "common/run_exit.h"

namespace {

// A full table is located at the node being compiled.
void check_room(const Chunk *chunk, int32_t count, int32_t capacity, const char *what) {
  // `count` is the number of entries in use, so equality already means full: with a capacity of
  // 16, a count of 15 passes and 16 ends the run.
  if (count >= capacity) run_fail_at(chunk->run, DiagnosticPlace{chunk->span_now, nullptr, kNoSpan}, "error: %s (max %d)\n", what, capacity);
}

int32_t intern(const Chunk *chunk, const char **table, int32_t *count, int32_t capacity, const char *what, const char *text) {
  for (int32_t i = 0; i < *count; i++) {
    if (std::strcmp(table[i], text) == 0) return i;
  }
  // Checked only after the search fails, so a full table still yields the index of a text it
  // already holds.
  check_room(chunk, *count, capacity, what);
  table[*count] = text;
  return (*count)++;
}

}  // namespace

// Value initialisation zeroes `operand` and `arg_count`, so callers set only the fields their
// opcode uses.
Instruction make_instruction(OpCode op) {
  Instruction instruction{};
  instruction.op = op;
  return instruction;
}

int32_t emit(Chunk *chunk, Instruction instruction) {
  check_room(chunk, chunk->count, kMaxInstructions, "demasiadas instrucciones");
  chunk->code[chunk->count] = instruction;
  // Shares its index with the instruction, so both are written before the count moves on.
  chunk->spans[chunk->count] = chunk->span_now;
  return chunk->count++;
}

Span chunk_span(const Chunk *chunk, int32_t index) {
  return index >= 0 && index < chunk->count ? chunk->spans[index] : kNoSpan;
}

int32_t add_constant(Chunk *chunk, const char *text) {
  return intern(chunk, chunk->constants, &chunk->constant_count, kMaxConstants, "demasiadas constantes", text);
}

int32_t add_name(Chunk *chunk, const char *text) {
  return intern(chunk, chunk->names, &chunk->name_count, kMaxNames, "demasiados nombres", text);
}

FunctionEntry *add_function(Chunk *chunk) {
  check_room(chunk, chunk->function_count, kMaxFunctions, "demasiadas funciones");
  // Counted before the caller fills it, so a function defined inside this one's body takes a later
  // entry.
  return &chunk->functions[chunk->function_count++];
}

ClassEntry *add_class(Chunk *chunk) {
  check_room(chunk, chunk->class_count, kMaxClasses, "demasiadas clases");
  // Already counted while its methods compile, so constructor calls inside them can find the
  // class.
  return &chunk->classes[chunk->class_count++];
}
