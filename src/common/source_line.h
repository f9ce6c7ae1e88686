// The line of the source text a place lies on, for whatever shows a place
// with its line: a located diagnostic, zorva-cpu's trace with its source lines.
#pragma once
#include <cstddef>

#include "common/span.h"

struct SourceLine {
  const char *start;  // its first byte in the text
  size_t length;      // its bytes, without the line end
  size_t column;      // the bytes on it before the place
};

// The line of `span` in `text`; false when the span names no place or lies
// past the text's end.
bool source_line_of(const char *text, const Span &span, SourceLine *line);
