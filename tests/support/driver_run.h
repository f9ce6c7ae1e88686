// A driver run in process, for tests: a Run of its own whose output goes to
// a string. Set its fields (tree, chunk, arena limit) before calling body();
// read them, and the attempt's arena, after; the run is destroyed with this
// record.
#pragma once
#include <string>

#include "driver/run.h"

class DriverRun {
 public:
  DriverRun();
  ~DriverRun();
  DriverRun(const DriverRun &) = delete;
  DriverRun &operator=(const DriverRun &) = delete;

  // Runs body(run) with the run's landing; returns the run's status. The body
  // must own nothing when it calls code that can end the run.
  template <typename F>
  int body(F &&f) {
    return run_body([](Run *run, void *arg) { return (*static_cast<F *>(arg))(run); }, &f);
  }
  int run_body(int (*f)(Run *run, void *arg), void *arg);

  // What the run has printed so far.
  const std::string &output();

  Run *run;

 private:
  std::string text_;
};
