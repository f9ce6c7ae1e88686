// Memory that cannot be had is located where the run was making the value
// that needed it: the "+" of a concatenation in eval, the instruction in vm
// (which writes its ip back before it allocates), on both collection
// schedules' attempts, since the second attempt ends where the first did.
#include <gtest/gtest.h>

#include <string>

#include "bytecode/compiler.h"
#include "driver/driver.h"
#include "driver/scheduled_run.h"
#include "driver_run.h"

namespace {

bool append(void *user, const char *data, size_t size) {
  static_cast<std::string *>(user)->append(data, size);
  return true;
}

struct MemoryCase {
  const char *mode;
  const char *text;
  const char *heading;  // the located form's first line
};

class MemoryPlace : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(MemoryPlace, IsTheValueBeingMade) {
  const MemoryCase &c = GetParam();
  DriverRun d;
  std::string located;
  d.run->context.diagnostics.sink = OutputSink{append, &located, nullptr, nullptr};
  d.run->context.diagnostics.path = "m.zv";
  d.run->arena_limit = uint64_t{1} << 20;
  int status = d.body([&](::Run *run) {
    run_take_text(run, c.text, std::char_traits<char>::length(c.text));
    return run_source(run, c.mode);
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(d.output().substr(d.output().size() - 21), "ERROR: out of memory\n");
  EXPECT_EQ(located.substr(0, located.find('\n')), c.heading);
}

// The string doubles at every turn of the loop, on line 3, until the arena's
// 1 MiB is full: "s + s" starts at column 9 there.
constexpr const char *kDoubling = "s = \"ab\"\nwhile 1:\n    s = s + s\n";

INSTANTIATE_TEST_SUITE_P(Cases, MemoryPlace,
                         ::testing::Values(MemoryCase{"eval", kDoubling, "m.zv:3:9: error: ERROR: out of memory"},
                                           MemoryCase{"vm", kDoubling, "m.zv:3:9: error: ERROR: out of memory"}),
                         [](const ::testing::TestParamInfo<MemoryCase> &info) {
                           return std::string(info.param.mode) + "_" + std::to_string(info.index);
                         });

// The fused operations that make strings (a join of two variables, a
// constant appended) name the instruction the plain ones would: both forms
// of the machine stop at one place, on the loop's line.
TEST(MemoryPlace, IsTheSameInBothFormsOfTheMachine) {
  const std::string append = "s = \"ab\"\nwhile 1:\n    s = s + \"" + std::string(4096, 'x') + "\"\n";
  for (const std::string &text : {std::string(kDoubling), append}) {
    Span places[2];
    for (bool plain : {false, true}) {
      DriverRun d;
      d.run->arena_limit = uint64_t{1} << 20;
      int status = d.body([&](::Run *run) {
        run_take_text(run, text.c_str(), text.size());
        echo_and_parse(run);
        run->chunk = compile(&run->context, run->root);
        run_vm_scheduled(run, nullptr, plain);
        return 0;
      });
      EXPECT_EQ(status, 1);
      places[plain] = d.run->context.exit.place;
    }
    EXPECT_EQ(places[0].line, 3);
    EXPECT_EQ(places[0].offset, places[1].offset);
    EXPECT_EQ(places[0].length, places[1].length);
  }
}

}  // namespace
