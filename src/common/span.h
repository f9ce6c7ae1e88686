// A place in the source text: where a token, a tree node, an instruction of
// the chunk or of the machine program came from, and what a diagnostic points
// at. Declared once; every table of places (the tokens', the nodes', the
// chunk's and the machine program's) holds these.
#pragma once
#include <cstdint>

// Lines and columns count from 1, columns and lengths in bytes. A span whose
// line is 0 names no place: a record made by hand, an instruction no node
// asked for (the final halt), a diagnostic of the command line.
struct Span {
  int32_t offset;  // the byte offset of its first byte in the text, from 0
  int32_t line;
  int32_t column;
  int32_t length;  // 0 for a place between two bytes (an indent, the end of the text)
};

constexpr Span kNoSpan = {0, 0, 0, 0};

inline bool span_known(const Span &span) { return span.line > 0; }

// From the first byte of `first` to the last byte of `last`; a span that names
// no place gives way to the other.
inline Span span_join(const Span &first, const Span &last) {
  if (!span_known(first)) return last;
  if (!span_known(last)) return first;
  int32_t end = last.offset + last.length;
  int32_t first_end = first.offset + first.length;
  Span joined = first;
  joined.length = (end > first_end ? end : first_end) - first.offset;
  return joined;
}
