// Linear search over the slots in use, names compared byte for byte. The table
// never holds two slots with the same name and never writes past slot 255.
#include "interp/env.h"

#include <cstring>

#include "common/run_exit.h"

int32_t env_find(const Env *env, const char *name) {
  for (int32_t i = 0; i < env->count; i++) {
    if (std::strcmp(env->slots[i].name, name) == 0) return i;
  }
  return -1;
}

int32_t env_slot(RunContext *run, Env *env, const char *name, Span where) {
  int32_t slot = env_find(env, name);
  if (slot >= 0) return slot;
  if (env->count >= kEnvCapacity) {
    run_fail_at(run, DiagnosticPlace{where, nullptr, kNoSpan}, "ERROR: demasiadas variables (max %d)\n", kEnvCapacity);
  }
  slot = env->count++;
  env->slots[slot] = {name, 0};
  return slot;
}

void env_undefined(RunContext *run, const char *name, Span where) {
  run_fail_at(run, DiagnosticPlace{where, nullptr, kNoSpan}, "ERROR: variable '%s' no definida\n", name);
}

Handle env_get(RunContext *run, Env *env, const char *name, Span where) {
  int32_t slot = env_find(env, name);
  if (slot < 0) env_undefined(run, name, where);
  return env->slots[slot].value;
}

void env_set(RunContext *run, Env *env, const char *name, Handle value, Span where) {
  env->slots[env_slot(run, env, name, where)].value = value;
}
