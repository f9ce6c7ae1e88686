// The thread's context prints to standard output outside a capture. A capture
// gives it a fresh exit, budget and hooks, and points its output at a string,
// so the stream, the buffer and every record that names the context stay as
// they are.
#include "capture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/run_exit.h"
#include "common/run_memory.h"
#include "common/step_budget.h"
#include "frontend/lexer.h"
#include "frontend/parser.h"

namespace {

bool to_stdout(void *, const char *data, size_t size) { return std::fwrite(data, 1, size, stdout) == size; }

bool to_string(void *user, const char *data, size_t size) {
  static_cast<std::string *>(user)->append(data, size);
  return true;
}

struct TestContext {
  RunMemory memory{};
  RunContext run;
  TestContext() {
    if (!run_context_open(&run, OutputSink{to_stdout, nullptr, nullptr, nullptr}, false, &memory)) std::abort();
  }
  ~TestContext() {
    run_context_close(&run);
    run_memory_release(&memory);
  }
};

TestContext &context() {
  static thread_local TestContext t;
  return t;
}

}  // namespace

RunContext *test_run() { return &context().run; }
FILE *test_out() { return test_run()->out.stream; }

RunResult capture_run(void (*body)(void *context), void *context) {
  RunContext *run = test_run();
  Output &out = run->out;
  std::fflush(out.stream);
  const OutputSink sink = out.sink;
  const long long handed = out.handed, drop = out.drop;
  const bool failed = out.failed;
  std::string text;
  out.sink = OutputSink{to_string, &text, nullptr, nullptr};
  out.handed = 0;
  out.drop = 0;
  out.failed = false;
  run->exit = RunExit{};
  run->budget = StepBudget{kDefaultStepBudget};
  run->hooks = RunHooks{};
  std::string located;
  const RunDiagnostics diagnostics = run->diagnostics;
  run->diagnostics.sink = OutputSink{to_string, &located, nullptr, nullptr};
  run->diagnostics.colour = false;
  run->diagnostics.path = "test.zv";
  RunEnding how = run_guarded(run, body, context);
  std::fflush(out.stream);
  out.sink = sink;
  out.handed = handed;
  out.drop = drop;
  out.failed = failed;
  const char *text_shown = run->diagnostics.text;
  run->diagnostics = diagnostics;
  run->diagnostics.text = text_shown;
  RunResult result{text, 0, false, how == RUN_RESTART, located, run->exit.place};
  if (how == RUN_ENDED) {
    result.ended = true;
    result.status = run->exit.status;
  }
  return result;
}

Node *parse_text(const char *text) {
  RunContext *run = test_run();
  // The tree's own copy, which lives as long as the tree does.
  text = run_strndup(run, text, std::strlen(text));
  run->diagnostics.text = text;
  int32_t count = 0;
  Token *tokens = tokenize(run, text, &count);
  Parser parser;
  parser_start(&parser, run, tokens, count);
  return parse(&parser);
}

void test_release_memory() {
  run_memory_release(&context().memory);
  context().run.diagnostics.text = nullptr;  // it was in that memory
}
