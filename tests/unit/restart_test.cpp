// A run started again on the full schedule: the second attempt's first K bytes
// are dropped, K being what the first attempt printed (no more, no fewer, even
// when K ends inside one call); a run that never reaches schedule_matters() is
// made once; a second attempt that ends sooner than the first still shows its
// whole diagnostic; and nothing outside an attempt jumps anywhere.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/run_exit.h"
#include "driver/scheduled_run.h"
#include "driver_run.h"

namespace {

// An attempt that prints `first` and reaches schedule_matters() on the cheaper
// schedule, and prints `second` on the full one (then fails, when
// `second_fails`); each attempt's schedule is noted.
struct Script {
  std::string first;
  bool matters;  // the first attempt reaches schedule_matters()
  std::string second;
  bool second_fails;
  std::vector<bool> attempts;
};

void scripted(Run *run, bool full, void *arg) {
  Script *s = static_cast<Script *>(arg);
  RunContext *c = &run->context;
  s->attempts.push_back(full);
  if (full) {
    std::fputs(s->second.c_str(), c->out.stream);
    if (s->second_fails) run_fail(c, "ERROR: out of memory\n");
    return;
  }
  std::fputs(s->first.c_str(), c->out.stream);
  if (s->matters) schedule_matters(c);
  std::fputs(" and on", c->out.stream);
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
  DriverRun d;
  int status = d.body([&](::Run *run) {
    std::fputs(c.before, run->context.out.stream);
    run_attempts(run, scripted, &c.script, true);
    std::fputs("|", run->context.out.stream);
    return 0;
  });
  EXPECT_EQ(d.output(), c.output);
  EXPECT_EQ(status, c.script.second_fails ? 1 : 0);
  EXPECT_EQ(c.script.attempts, c.script.matters ? std::vector<bool>({false, true}) : std::vector<bool>({false}));
  EXPECT_EQ(d.run->started_again, c.script.matters);
  EXPECT_FALSE(d.run->context.exit.cheaper) << "no attempt runs any more";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunAttempts,
    ::testing::Values(
        DropCase{"never_matters", "head ", {"abc", false, "unused", false, {}}, "head abc and on|"},
        DropCase{"again_prints_the_same", "head ", {"abc", true, "abcdef", false, {}}, "head abcdef|"},
        // What the second prints in place of the first bytes is dropped unread:
        // exactly three bytes, whatever they are.
        DropCase{"exactly_k_bytes", "", {"abc", true, "XYZdef", false, {}}, "abcdef|"},
        DropCase{"nothing_printed_first", "head ", {"", true, "def", false, {}}, "head def|"},
        DropCase{"second_prints_just_k", "", {"abc", true, "abc", false, {}}, "abc|"},
        // The second attempt runs out of memory after printing fewer bytes than
        // the first: those bytes are the first's again, and the diagnostic
        // comes whole after all the first printed.
        DropCase{"second_ends_sooner", "head ", {"abcdef", true, "abc", true, {}}, "head abcdefERROR: out of memory\n"},
        DropCase{"second_ends_at_once", "", {"line\n", true, "", true, {}}, "line\nERROR: out of memory\n"}),
    [](const ::testing::TestParamInfo<DropCase> &info) { return std::string(info.param.name); });

// The bytes to drop end inside one call: the call's tail is printed, and every
// later call goes straight to the stream.
void split_call(Run *run, bool full, void *arg) {
  static_cast<std::vector<bool> *>(arg)->push_back(full);
  FILE *o = run->context.out.stream;
  if (!full) {
    std::fprintf(o, "%d-", 12);
    schedule_matters(&run->context);
  }
  std::fprintf(o, "%d-%s", 12, "tail");
  std::fputc('!', o);
}

TEST(RunAttemptsDrop, EndsInsideOneCall) {
  std::vector<bool> attempts;
  DriverRun d;
  d.body([&](::Run *run) {
    run_attempts(run, split_call, &attempts, true);
    return 0;
  });
  EXPECT_EQ(d.output(), "12-tail!");
  EXPECT_EQ(attempts, std::vector<bool>({false, true}));
}

// A diagnostic in the first attempt ends the run there, on its schedule; later
// nothing can jump back into it.
void fails_first(Run *run, bool, void *) { run_fail(&run->context, "ERROR: stop\n"); }

TEST(RunAttemptsDrop, ADiagnosticEndsTheRunAndDisarms) {
  DriverRun d;
  int status = d.body([&](::Run *run) {
    run_attempts(run, fails_first, nullptr, true);
    return 0;
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(d.output(), "ERROR: stop\n");
  EXPECT_STREQ(d.run->context.exit.diagnostic, "ERROR: stop");
  EXPECT_FALSE(d.run->context.exit.cheaper);
  EXPECT_FALSE(d.run->started_again);
  schedule_matters(&d.run->context);  // returns: no attempt is running
}

// Without a cheaper schedule the only attempt is the full one.
TEST(RunAttemptsDrop, WithoutACheaperScheduleTheFullOneRunsOnce) {
  Script script{"abc", true, "full", false, {}};
  DriverRun d;
  d.body([&](::Run *run) {
    run_attempts(run, scripted, &script, false);
    return 0;
  });
  EXPECT_EQ(d.output(), "full");
  EXPECT_EQ(script.attempts, std::vector<bool>({true}));
}

}  // namespace
