// Memory that cannot be had at run time names no place rather than a wrong
// one: neither the evaluator nor the machine keeps the node or instruction at
// work outside its registers (keeping it would cost every step), so the
// located form is "PATH: error: ERROR: out of memory" in eval and in both
// forms of the machine, on the second attempt of the schedule as on the first.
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

TEST(MemoryAtRunTime, NamesNoPlace) {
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
    EXPECT_EQ(located, "m.zv: error: ERROR: out of memory\n");
    EXPECT_FALSE(span_known(d.run->context.exit.place));
  }
}

}  // namespace
