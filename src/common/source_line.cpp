// From the span's offset back to the line's start and on to its end: the
// cost is the line's length, whatever the text's.
#include "common/source_line.h"

#include <cstring>

bool source_line_of(const char *text, const Span &span, SourceLine *line) {
  if (!text || !span_known(span) || span.offset < 0) return false;
  size_t offset = static_cast<size_t>(span.offset);
  // The text may end before the offset: it is read no further than its NUL.
  if (std::memchr(text, '\0', offset) != nullptr) return false;
  size_t start = offset;
  while (start > 0 && text[start - 1] != '\n') start--;
  size_t end = offset;
  while (text[end] != '\0' && text[end] != '\n') end++;
  *line = SourceLine{text + start, end - start, offset - start};
  return true;
}
