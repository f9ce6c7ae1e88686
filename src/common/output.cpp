#include "common/output.h"

static FILE *g_stream = nullptr;

FILE *out() { return g_stream ? g_stream : stdout; }

void out_redirect(FILE *stream) { g_stream = stream; }
