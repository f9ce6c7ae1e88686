// Memory that cannot be had at run time names the node or instruction that
// was making a record: in eval (whose first attempt starts again on the full
// schedule when it runs out) and in both forms of the machine, the join that
// doubles the string.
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

// The string doubles at every turn until the arena's 1 MiB is full.
constexpr const char *kDoubling = "s = \"ab\"\nwhile 1:\n    s = s + s\n";

enum Way { EVAL, VM_FUSED, VM_PLAIN };

TEST(MemoryAtRunTime, NamesTheNodeMakingTheRecord) {
  for (Way way : {EVAL, VM_FUSED, VM_PLAIN}) {
    SCOPED_TRACE(way);
    DriverRun d;
    std::string located;
    d.run->context.diagnostics.sink = OutputSink{append, &located, nullptr, nullptr};
    d.run->context.diagnostics.path = "m.zv";
    d.run->arena_limit = uint64_t{1} << 20;
    int status = d.body([&](::Run *run) {
      run_take_text(run, kDoubling, std::char_traits<char>::length(kDoubling));
      echo_and_parse(run);
      if (way == EVAL) {
        run_eval_scheduled(run, &kScheduleByAllocation);
      } else {
        run->chunk = compile(&run->context, run->root);
        run_vm_scheduled(run, &kScheduleByAllocation, way == VM_PLAIN);
      }
      return 0;
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(d.output().substr(d.output().size() - 21), "ERROR: out of memory\n");
    // "s + s" on line 3, from column 9.
    EXPECT_EQ(located, "m.zv:3:9: error: ERROR: out of memory\n    s = s + s\n        ^~~~~\n");
    const Span place = d.run->context.exit.place;
    EXPECT_EQ(place.line, 3);
    EXPECT_EQ(place.column, 9);
    EXPECT_EQ(place.length, 5);
  }
}

}  // namespace
