// A stepped machine as the page draws it, in JSON (json_text.h). A value is
// [type, payload]: [0, n] for the integer n, [2, h] for the object at handle h.
#pragma once

#include "json_text.h"
#include "vm_stepper.h"

// The most records described, and the most bytes of a string's text given.
constexpr int32_t kShownRecords = 400;
constexpr int32_t kShownTextBytes = 160;

// The machine's state after the run's steps:
//   {"steps", "status", "ip", "sp", "floor", "stack": [value...],
//    "vars": [[slot, type, payload]...] (the defined ones),
//    "frames": [{"returnIp", "base", "init", "instance": value or null,
//                "saved": [[slot, type, payload]...]}...] (oldest first),
//    "records": [{"h", "kind", "depth", ...}...], "recordCount",
//    "capacity", "output" (bytes printed by the machine)}
// A string record adds "length", "chars" and "bytes" (its first bytes); an
// instance "class", "count", "capacity", "names", "values" and "fields":
// [[name index, type, payload]...]. nullptr without memory or machine.
const char *stepper_state_json(JsonText *j, const SteppedRun *r);

// What does not change while the run goes on: {"count", "names": [...],
// "classes": [...], "code": [[op, operand, arg_count, line]...],
// "listingOffset", "runOffset"}.
const char *stepper_tables_json(JsonText *j, const SteppedRun *r);
