// The evaluator's variables: one flat table of names and value handles, with
// no scopes. A slot is appended at a name's first assignment and then never
// moves or disappears, so a slot index stays valid for the whole run.
#pragma once
#include <cstdint>

#include "common/run_context.h"
#include "common/span.h"
#include "heap/allocator.h"

constexpr int32_t kEnvCapacity = 256;

struct EnvSlot {
  const char *name;  // borrowed from the syntax tree
  Handle value;
};

// Zero-filled means empty.
struct Env {
  EnvSlot slots[kEnvCapacity];
  int32_t count;
};

// Ends the run with "ERROR: variable '%s' no definida" when the name is missing.
// Each diagnostic is located at `where`, the node that names the variable.
Handle env_get(RunContext *run, Env *env, const char *name, Span where = kNoSpan);
// Ends the run with "ERROR: demasiadas variables (max 256)" at a 257th name.
void env_set(RunContext *run, Env *env, const char *name, Handle value, Span where = kNoSpan);

// Slot-level access for a caller that remembers slots: the index of the name,
// or -1 when it has none yet.
int32_t env_find(const Env *env, const char *name);
// The index of the name, appending a slot (with value 0) when it has none.
int32_t env_slot(RunContext *run, Env *env, const char *name, Span where = kNoSpan);
// The same diagnostic env_get gives for a missing name.
[[noreturn]] void env_undefined(RunContext *run, const char *name, Span where = kNoSpan);
