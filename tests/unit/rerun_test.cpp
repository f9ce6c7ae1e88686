// A run started again on the full schedule: the second attempt's first K bytes
// are dropped, K being what the first attempt printed (no more, no fewer, even
// when K ends inside one call), a run that never reaches schedule_matters() is
// made once, and nothing outside an attempt jumps anywhere.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "capture.h"
#include "common/fatal.h"
#include "common/output.h"
#include "common/rerun.h"

namespace {

// An attempt that prints `first` and reaches schedule_matters() on the cheaper
// schedule, and prints `second` on the full one; each attempt's schedule is
// noted.
struct Script {
  std::string first;
  bool matters;  // the first attempt reaches schedule_matters()
  std::string second;
  std::vector<bool> attempts;
};

void scripted(void *context, bool full) {
  Script *s = static_cast<Script *>(context);
  s->attempts.push_back(full);
  if (full) {
    std::fputs(s->second.c_str(), out());
    return;
  }
  std::fputs(s->first.c_str(), out());
  if (s->matters) schedule_matters();
  std::fputs(" and on", out());
}

struct DropCase {
  const char *name;
  const char *before;  // printed before the attempts
  Script script;
  const char *output;
};

void PrintTo(const DropCase &c, std::ostream *os) { *os << c.name; }

class RunAttempts : public ::testing::TestWithParam<DropCase> {};

TEST_P(RunAttempts, DropExactlyWhatTheFirstAttemptPrinted) {
  DropCase c = GetParam();
  RunResult r = capture([&] {
    std::fputs(c.before, out());
    run_attempts(scripted, &c.script);
    std::fputs("|", out());
  });
  EXPECT_EQ(r.output, c.output);
  EXPECT_FALSE(r.ended);
  EXPECT_EQ(c.script.attempts, c.script.matters ? std::vector<bool>({false, true}) : std::vector<bool>({false}));
  EXPECT_EQ(run_started_again(), c.script.matters);
  EXPECT_FALSE(schedule_is_cheaper()) << "no attempt runs any more";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunAttempts,
    ::testing::Values(
        DropCase{"never_matters", "head ", {"abc", false, "unused", {}}, "head abc and on|"},
        DropCase{"again_prints_the_same", "head ", {"abc", true, "abcdef", {}}, "head abcdef|"},
        // What the second prints in place of the first bytes is dropped unread:
        // exactly three bytes, whatever they are.
        DropCase{"exactly_k_bytes", "", {"abc", true, "XYZdef", {}}, "abcdef|"},
        DropCase{"nothing_printed_first", "head ", {"", true, "def", {}}, "head def|"},
        DropCase{"second_prints_just_k", "", {"abc", true, "abc", {}}, "abc|"}),
    [](const ::testing::TestParamInfo<DropCase> &info) { return std::string(info.param.name); });

// The bytes to drop end inside one call: the call's tail is printed, and every
// later call goes straight to the stream.
void split_call(void *context, bool full) {
  static_cast<std::vector<bool> *>(context)->push_back(full);
  if (!full) {
    std::fprintf(out(), "%d-", 12);
    schedule_matters();
  }
  std::fprintf(out(), "%d-%s", 12, "tail");
  std::fputc('!', out());
}

TEST(RunAttemptsDrop, EndsInsideOneCall) {
  std::vector<bool> attempts;
  RunResult r = capture([&] { run_attempts(split_call, &attempts); });
  EXPECT_EQ(r.output, "12-tail!");
  EXPECT_EQ(attempts, std::vector<bool>({false, true}));
}

// A diagnostic in the first attempt ends the run there, on its schedule; later
// nothing can jump back into it.
void fails_first(void *, bool) { fail("ERROR: stop\n"); }

TEST(RunAttemptsDrop, ADiagnosticEndsTheRunAndDisarms) {
  RunResult r = capture([&] { run_attempts(fails_first, nullptr); });
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.output, "ERROR: stop\n");
  EXPECT_FALSE(schedule_is_cheaper());
  schedule_matters();  // returns: no attempt is running
  EXPECT_FALSE(run_started_again());
}

// A stream that cannot tell its position (a pipe) cannot drop a count of
// bytes: the run is made once, on the full schedule.
TEST(RunAttemptsDrop, AStreamWithoutPositionRunsTheFullScheduleOnce) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FILE *pipe_stream = fdopen(fds[1], "w");
  ASSERT_NE(pipe_stream, nullptr);
  out_redirect(pipe_stream);
  Script script{"abc", true, "full", {}};
  run_attempts(scripted, &script);
  out_redirect(nullptr);
  std::fclose(pipe_stream);
  char got[16] = {};
  ssize_t n = read(fds[0], got, sizeof got - 1);
  close(fds[0]);
  EXPECT_EQ(std::string(got, n > 0 ? static_cast<size_t>(n) : 0), "full");
  EXPECT_EQ(script.attempts, std::vector<bool>({true}));
}

}  // namespace
