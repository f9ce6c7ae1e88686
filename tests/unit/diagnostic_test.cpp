// The located form of a diagnostic: its heading, the source line, the caret
// line, the note, colour; and how a run's diagnostics reach it (the place a
// layer names, the one the layer at work knows, none).
#include <gtest/gtest.h>

#include <string>

#include "capture.h"
#include "common/diagnostic.h"
#include "common/run_exit.h"

namespace {

bool append(void *user, const char *data, size_t size) {
  static_cast<std::string *>(user)->append(data, size);
  return true;
}

// The place of `length` bytes from `offset` of `text`, counted by hand in
// each case below.
Span at(int32_t offset, int32_t line, int32_t column, int32_t length) { return Span{offset, line, column, length}; }

std::string located(const char *text, Severity severity, DiagnosticPlace place, const char *words,
                    const char *path = "p.zv", bool colour = false) {
  std::string out;
  RunDiagnostics d{OutputSink{append, &out, nullptr, nullptr}, colour, "zorva", path, text};
  diagnostic_write(d, severity, place, words);
  return out;
}

struct FormCase {
  const char *name;
  const char *text;
  Span span;
  const char *want;
};

class LocatedForm : public ::testing::TestWithParam<FormCase> {};

TEST_P(LocatedForm, IsHeadingSourceLineAndCaret) {
  const FormCase &c = GetParam();
  EXPECT_EQ(located(c.text, SEVERITY_ERROR, DiagnosticPlace{c.span, nullptr, kNoSpan}, "E: words\n"), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocatedForm,
    ::testing::Values(
        FormCase{"no_place", "x = 1\n", kNoSpan, "p.zv: error: E: words\n"},
        FormCase{"three_bytes", "x = 1\ny = abc\n", at(10, 2, 5, 3), "p.zv:2:5: error: E: words\ny = abc\n    ^~~\n"},
        FormCase{"between_two_bytes", "x = 1\n", at(2, 1, 3, 0), "p.zv:1:3: error: E: words\nx = 1\n  ^\n"},
        // A tab before the place stays a tab in the caret line.
        FormCase{"after_a_tab", "\tx = 1\n", at(1, 1, 2, 1), "p.zv:1:2: error: E: words\n\tx = 1\n\t^\n"},
        // A place over two lines is marked to the end of its first.
        FormCase{"over_two_lines", "s = \"ab\ncd\"\n", at(4, 1, 5, 7), "p.zv:1:5: error: E: words\ns = \"ab\n    ^~~\n"},
        // The line end itself, and the end of a text whose last line is empty.
        FormCase{"the_line_end", "x = (\n", at(5, 1, 6, 1), "p.zv:1:6: error: E: words\nx = (\n     ^\n"},
        FormCase{"the_end_of_the_text", "x = 1\n", at(6, 2, 1, 0), "p.zv:2:1: error: E: words\n\n^\n"},
        // A place past the text's end shows no line.
        FormCase{"past_the_end", "x\n", at(9, 5, 1, 1), "p.zv:5:1: error: E: words\n"}),
    [](const ::testing::TestParamInfo<FormCase> &info) { return std::string(info.param.name); });

TEST(LocatedForm, DropsTheTrailingLineEndsOfTheWords) {
  // As the parser's words for a line end: its text is a line end.
  EXPECT_EQ(located("x\n", SEVERITY_ERROR, DiagnosticPlace{}, "E: value: \n\n"), "p.zv: error: E: value: \n");
}

TEST(LocatedForm, NamesTheProgramOrTheSourceWithoutAPath) {
  std::string out;
  RunDiagnostics d{OutputSink{append, &out, nullptr, nullptr}, false, "zorva-cpu", nullptr, nullptr};
  diagnostic_write(d, SEVERITY_ERROR, DiagnosticPlace{}, "usage");
  d.program = nullptr;
  diagnostic_write(d, SEVERITY_WARNING, DiagnosticPlace{}, "w");
  EXPECT_EQ(out, "zorva-cpu: error: usage\n<source>: warning: w\n");
}

TEST(LocatedForm, ANoteAtItsOwnPlaceShowsItsLineAtTheSameOnlyItsHeading) {
  const char *text = "if x\n    y = 1\n";
  DiagnosticPlace apart{at(11, 2, 7, 1), "header", at(4, 1, 5, 1)};
  EXPECT_EQ(located(text, SEVERITY_ERROR, apart, "E"),
            "p.zv:2:7: error: E\n    y = 1\n      ^\n"
            "p.zv:1:5: note: header\nif x\n    ^\n");
  DiagnosticPlace together{at(11, 2, 7, 1), "here", kNoSpan};
  EXPECT_EQ(located(text, SEVERITY_ERROR, together, "E"), "p.zv:2:7: error: E\n    y = 1\n      ^\np.zv:2:7: note: here\n");
}

TEST(LocatedForm, ColoursTheLocusTheSeverityAndTheCaret) {
  const std::string bold = "\x1b[1m", reset = "\x1b[0m";
  EXPECT_EQ(located("x = y\n", SEVERITY_ERROR, DiagnosticPlace{at(4, 1, 5, 1), "n", kNoSpan}, "E", "p.zv", true),
            bold + "p.zv:1:5:" + reset + " \x1b[1;31merror:" + reset + " E\nx = y\n    \x1b[1;32m^" + reset + "\n" + bold +
                "p.zv:1:5:" + reset + " \x1b[1;36mnote:" + reset + " n\n");
  EXPECT_EQ(located("x\n", SEVERITY_WARNING, DiagnosticPlace{}, "W", "p.zv", true),
            bold + "p.zv:" + reset + " \x1b[1;35mwarning:" + reset + " W\n");
}

TEST(LocatedForm, ALongLineIsShownUpToItsLimit) {
  std::string text(kShownLineMax + 10, 'a');
  text += "\n";
  // Within the limit: the line cut at it, the mark to the cut.
  std::string want = "p.zv:1:4095: error: E\n" + std::string(kShownLineMax, 'a') + "\n" +
                     std::string(kShownLineMax - 2, ' ') + "^~\n";
  EXPECT_EQ(located(text.c_str(), SEVERITY_ERROR, DiagnosticPlace{at(kShownLineMax - 2, 1, kShownLineMax - 1, 5), nullptr, kNoSpan}, "E"),
            want);
  // Past it: no line.
  EXPECT_EQ(located(text.c_str(), SEVERITY_ERROR, DiagnosticPlace{at(kShownLineMax + 1, 1, kShownLineMax + 2, 1), nullptr, kNoSpan}, "E"),
            "p.zv:1:4098: error: E\n");
}

// ---- a run's diagnostics ----

bool found_at(const void *user, Span *span) {
  *span = *static_cast<const Span *>(user);
  return true;
}

TEST(DiagnosticsOfARun, KeepTheLineAndLocateIt) {
  RunContext *run = test_run();
  run->diagnostics.text = "x = 1\n";
  const Span where = at(4, 1, 5, 1);
  RunResult named = capture([&] { run_fail_at(run, DiagnosticPlace{where, nullptr, kNoSpan}, "E: %d\n", 7); });
  EXPECT_EQ(named.output, "E: 7\n");
  EXPECT_EQ(named.status, 1);
  EXPECT_EQ(named.located, "test.zv:1:5: error: E: 7\nx = 1\n    ^\n");
  EXPECT_EQ(named.place.column, 5);
  // run_fail takes the place the layer at work sets, and none without one.
  RunResult found = capture([&] {
    run_place_set(run, RunPlace{found_at, &where});
    run_fail(run, "F\n");
  });
  EXPECT_EQ(found.located, "test.zv:1:5: error: F\nx = 1\n    ^\n");
  EXPECT_EQ(run->place.find, nullptr) << "the landing put the place back";
  RunResult none = capture([&] { run_fail(run, "G\n"); });
  EXPECT_EQ(none.located, "test.zv: error: G\n");
  EXPECT_FALSE(span_known(none.place));
}

TEST(DiagnosticsOfARun, AWarningIsLocatedOnlyAndTheRunGoesOn) {
  RunContext *run = test_run();
  run->diagnostics.text = "x = 1\n";
  RunResult r = capture([&] {
    run_warn_at(run, DiagnosticPlace{at(0, 1, 1, 1), nullptr, kNoSpan}, "W %s", "x");
    std::fputs("after\n", test_out());
  });
  EXPECT_FALSE(r.ended);
  EXPECT_EQ(r.output, "after\n");
  EXPECT_EQ(r.located, "test.zv:1:1: warning: W x\nx = 1\n^\n");
}

}  // namespace
