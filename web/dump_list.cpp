/*
 * Keeps the pairs in one flat array that doubles when full; count and room are in pairs, not
 * words.
 */
#include "dump_list.h"

#include <cstdlib>

void dump_list_add(DumpList *list, int32_t end, long long length) {
  if (length < 0 || length > end) return;
  if (list->count == list->room) {
    int32_t room = list->room ? list->room * 2 : 256;
    // A failed realloc leaves the old array and its pairs in place.
    void *grown = std::realloc(list->offsets, sizeof(int32_t) * 2 * static_cast<size_t>(room));
    if (!grown) return;
    list->offsets = static_cast<int32_t *>(grown);
    list->room = room;
  }
  // The length is at most end, so it fits: end 100, length 30 stores 70, 100.
  list->offsets[2 * list->count] = end - static_cast<int32_t>(length);
  list->offsets[2 * list->count + 1] = end;
  list->count++;
}

void dump_list_release(DumpList *list) {
  // Zeroed afterwards, the list can be filled again.
  std::free(list->offsets);
  *list = DumpList{};
}
