/*
 * Runs a body with out() sent to a memory stream and an exit hook that jumps back into
 * capture_run, so a normal return and an ended run share one cleanup.
 */
#include "capture.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "common/fatal.h"
#include "common/output.h"
#include "frontend/lexer.h"
#include "frontend/parser.h"

static std::jmp_buf g_back;
static int g_status;

static void come_back(int status) {
  g_status = status;
  // The status travels in g_status, since longjmp would turn a 0 into 1.
  std::longjmp(g_back, 1);
}

RunResult capture_run(void (*body)(void *context), void *context) {
  char *buffer = nullptr;
  size_t size = 0;
  FILE *stream = open_memstream(&buffer, &size);
  out_redirect(stream);
  set_exit_hook(come_back);
  RunResult result{"", 0, false};
  if (setjmp(g_back) == 0) {
    body(context);
  } else {
    result.ended = true;
    result.status = g_status;
  }
  set_exit_hook(nullptr);
  out_redirect(nullptr);
  // Closing flushes the stream and settles buffer and size, so it must precede the copy.
  std::fclose(stream);
  result.output.assign(buffer, size);
  std::free(buffer);
  return result;
}

Node *parse_text(const char *text) {
  int32_t count = 0;
  Token *tokens = tokenize(text, &count);
  parser_reset();
  return parse(tokens, count);
}
