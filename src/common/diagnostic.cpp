// The located form is written in pieces through a small buffer, so a source
// line of any length costs no memory of its own. The source line is found
// from the span's offset (common/source_line.h); a span past the text's end
// shows no line.
#include "common/diagnostic.h"

#include <cstring>

#include "common/source_line.h"

namespace {

constexpr size_t kPiece = 512;

struct Writer {
  const OutputSink &sink;
  char buffer[kPiece];
  size_t used;
};

void flush(Writer &w) {
  if (w.used > 0) w.sink.write(w.sink.user, w.buffer, w.used);
  w.used = 0;
}

void put(Writer &w, const char *data, size_t size) {
  while (size > 0) {
    if (w.used == kPiece) flush(w);
    size_t n = kPiece - w.used < size ? kPiece - w.used : size;
    std::memcpy(w.buffer + w.used, data, n);
    w.used += n;
    data += n;
    size -= n;
  }
}

void put(Writer &w, const char *text) { put(w, text, std::strlen(text)); }

void put_char(Writer &w, char c) { put(w, &c, 1); }

void put_number(Writer &w, int32_t n) {
  char digits[12];
  int count = 0;
  uint32_t v = n < 0 ? 0u : static_cast<uint32_t>(n);
  do {
    digits[count++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  while (count > 0) put_char(w, digits[--count]);
}

// The colours of the parts, as compilers colour them.
constexpr const char *kBold = "\x1b[1m";
constexpr const char *kReset = "\x1b[0m";
constexpr const char *kCaretColour = "\x1b[1;32m";
constexpr const char *kSeverityColour[] = {"\x1b[1;31m", "\x1b[1;35m", "\x1b[1;36m"};
constexpr const char *kSeverityWord[] = {"error", "warning", "note"};

void colour(Writer &w, const RunDiagnostics &d, const char *code) {
  if (d.colour) put(w, code);
}

// "PATH:LINE:COLUMN: error: TEXT\n", or "PATH: error: TEXT\n" for no place.
void put_heading(Writer &w, const RunDiagnostics &d, Severity severity, const Span &span, const char *text) {
  const char *locus = d.path ? d.path : d.program ? d.program : "<source>";
  colour(w, d, kBold);
  put(w, locus);
  if (span_known(span)) {
    put_char(w, ':');
    put_number(w, span.line);
    put_char(w, ':');
    put_number(w, span.column);
  }
  put(w, ":");
  colour(w, d, kReset);
  put_char(w, ' ');
  colour(w, d, kSeverityColour[severity]);
  put(w, kSeverityWord[severity]);
  put(w, ":");
  colour(w, d, kReset);
  put_char(w, ' ');
  size_t length = std::strlen(text);
  while (length > 0 && text[length - 1] == '\n') length--;
  put(w, text, length);
  put_char(w, '\n');
}

// The span's line, up to kShownLineMax bytes of it, and the caret line under
// the span: a tab of the line stays a tab above the caret, so both line up.
void put_source(Writer &w, const RunDiagnostics &d, const Span &span) {
  SourceLine line;
  if (!source_line_of(d.text, span, &line)) return;
  if (line.column >= static_cast<size_t>(kShownLineMax)) return;
  size_t shown = line.length < static_cast<size_t>(kShownLineMax) ? line.length : static_cast<size_t>(kShownLineMax);
  put(w, line.start, shown);
  put_char(w, '\n');
  for (size_t i = 0; i < line.column; i++) put_char(w, line.start[i] == '\t' ? '\t' : ' ');
  colour(w, d, kCaretColour);
  put_char(w, '^');
  // The tildes stop at the line's end (or the cut): a span over several lines
  // is marked on its first.
  size_t span_end = line.column + (span.length > 0 ? static_cast<size_t>(span.length) : 1);
  size_t mark_end = span_end < shown ? span_end : shown;
  for (size_t i = line.column + 1; i < mark_end; i++) put_char(w, '~');
  colour(w, d, kReset);
  put_char(w, '\n');
}

bool same_place(const Span &a, const Span &b) { return a.line == b.line && a.column == b.column; }

}  // namespace

void diagnostic_write(const RunDiagnostics &d, Severity severity, const DiagnosticPlace &place, const char *text) {
  if (!d.sink.write) return;
  Writer w{d.sink, {}, 0};
  put_heading(w, d, severity, place.span, text);
  put_source(w, d, place.span);
  if (place.note) {
    const Span &at = span_known(place.note_span) ? place.note_span : place.span;
    put_heading(w, d, SEVERITY_NOTE, at, place.note);
    if (!same_place(at, place.span)) put_source(w, d, at);
  }
  flush(w);
}
