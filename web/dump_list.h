// The heap dumps of a run's output, as the dump hook reported them: a pair of
// output offsets for each, its first byte's and the one after its last.
#pragma once
#include <cstdint>

struct DumpList {
  int32_t *offsets;  // 2 * count words
  int32_t count;
  int32_t room;
};

// Adds the dump that ends the output of `end` bytes and is `length` bytes
// long; a dump the output does not hold whole (it was cut) is not added, nor
// one there is no memory for.
void dump_list_add(DumpList *list, int32_t end, long long length);
void dump_list_release(DumpList *list);
