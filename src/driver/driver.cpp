// The order of a run: usage check, read, echo, tokenize, parse, print the
// tree, then the mode's pipeline. Every failure ends the run through end_run().
#include "driver/driver.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bytecode/compiler.h"
#include "bytecode/disassembler.h"
#include "common/fatal.h"
#include "common/output.h"
#include "common/run_memory.h"
#include "frontend/lexer.h"
#include "frontend/parser.h"
#include "frontend/tree_printer.h"
#include "heap/allocator.h"
#include "vm/vm.h"

namespace {

// The run's arena, made before the file is read and kept until the process
// ends; the eval and vm pipelines share it.
Allocator *g_allocator = nullptr;

// Reads the whole file in text mode. The text ends where the read ended.
char *read_source(const char *path) {
  FILE *file = std::fopen(path, "r");
  if (!file) fail("error leyendo: %s\n", path);
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  if (size < 0 || size >= INT32_MAX || std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    fail("error leyendo: %s\n", path);
  }
  char *text = static_cast<char *>(run_alloc(static_cast<size_t>(size) + 1));
  size_t got = std::fread(text, 1, static_cast<size_t>(size), file);
  bool read_failed = std::ferror(file) != 0;
  std::fclose(file);
  if (read_failed) fail("error leyendo: %s\n", path);
  text[got] = '\0';
  return text;
}

// Compile, list the chunk, run it. A run-time error of the machine has printed
// its line; the run then ends with status 1.
void run_vm_mode(Node *root) {
  Chunk *chunk = compile(root);
  VM *vm = static_cast<VM *>(run_alloc(sizeof(VM)));
  vm->chunk = chunk;
  vm->allocator = g_allocator;
  print_chunk(chunk);
  if (!run_vm(vm)) end_run(1);
}

struct Mode {
  const char *word;
  void (*run)(Node *root);
};

const Mode kModes[] = {
    {"vm", run_vm_mode},
    {nullptr, nullptr},
};

}  // namespace

int run_source(const char *mode, const char *text) {
  if (!g_allocator) g_allocator = ZORVA_CreateAllocator();  // a harness that skips driver_main
  FILE *o = out();
  std::fputs("=== CODE ===\n", o);
  std::fputs(text, o);
  std::fputc('\n', o);

  int32_t count = 0;
  Token *tokens = tokenize(text, &count);
  std::fputs("=== INFO ===\n", o);
  Node *root = parse(tokens, count);
  ast_debug(root);

  for (const Mode &m : kModes) {
    if (m.word && std::strcmp(m.word, mode) == 0) {
      m.run(root);
      return 0;
    }
  }
  std::fputs("panic: WIP\n", o);
  return 1;
}

int driver_main(int argc, char **argv) {
  if (argc != 3) fail("usage: %s eval|vm|asm|mycpu <path to .zv file>\n", argc > 0 && argv[0] ? argv[0] : "zorva");
  g_allocator = ZORVA_CreateAllocator();
  const char *text = read_source(argv[2]);
  end_run(run_source(argv[1], text));
}
