// Open addressing with linear probing; a removal shifts the entries after it
// back into place, so no slot is ever a tombstone. The table grows when three
// quarters of it is used. Its slots are whole pages mapped as the arena's are
// (heap/arena_memory.h): zero when obtained, and a large table on large pages,
// so that filling a new one costs a few faults rather than one per 4 KiB.
#include "heap/ref_counts.h"

#include "heap/arena_memory.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

constexpr uint64_t kFirstCapacity = 64;

uint64_t slot_of(const RefCounts *counts, Handle h) {
  return (h * 0x9E3779B97F4A7C15ull) >> (64 - std::countr_zero(counts->capacity));
}

RcEntry *new_slots(uint64_t capacity) {
  return reinterpret_cast<RcEntry *>(arena_memory_new(capacity * sizeof(RcEntry)));
}

void release_slots(RcEntry *slots, uint64_t capacity) {
  arena_memory_release(reinterpret_cast<unsigned char *>(slots), capacity * sizeof(RcEntry));
}

uint64_t find(const RefCounts *counts, Handle h) {
  uint64_t mask = counts->capacity - 1;
  for (uint64_t i = slot_of(counts, h);; i = (i + 1) & mask) {
    if (counts->slots[i].handle == h || counts->slots[i].handle == 0) return i;
  }
}

bool resize(RefCounts *counts, uint64_t capacity) {
  RcEntry *slots = new_slots(capacity);
  if (!slots) return false;
  RcEntry *old = counts->slots;
  uint64_t old_capacity = counts->capacity;
  counts->slots = slots;
  counts->capacity = capacity;
  for (uint64_t i = 0; i < old_capacity; i++) {
    if (old[i].handle != 0) counts->slots[find(counts, old[i].handle)] = old[i];
  }
  release_slots(old, old_capacity);
  return true;
}

bool grow(RefCounts *counts) { return resize(counts, counts->capacity ? counts->capacity * 2 : kFirstCapacity); }

// The entry of `h`, made when there is none.
RcEntry *entry_for(RefCounts *counts, Handle h) {
  if ((counts->used + 1) * 4 > counts->capacity * 3 && !grow(counts)) {
    counts->out_of_memory = true;
    return nullptr;
  }
  RcEntry *e = &counts->slots[find(counts, h)];
  if (e->handle == 0) {
    *e = RcEntry{h, 0, 0};
    counts->used++;
  }
  return e;
}

void remove_slot(RefCounts *counts, uint64_t i) {
  uint64_t mask = counts->capacity - 1;
  counts->used--;
  counts->slots[i] = RcEntry{};
  // Shifts back every entry of the probe run after the hole that may stand
  // in it.
  for (uint64_t j = (i + 1) & mask; counts->slots[j].handle != 0; j = (j + 1) & mask) {
    uint64_t home = slot_of(counts, counts->slots[j].handle);
    bool between = i <= j ? (home <= i || home > j) : (home <= i && home > j);
    if (between) {
      counts->slots[i] = counts->slots[j];
      counts->slots[j] = RcEntry{};
      i = j;
    }
  }
}

}  // namespace

bool rc_create(RefCounts *counts, FieldReferences references) {
  *counts = RefCounts{};
  counts->references = references;
  counts->next_age = 1;
  if (!grow(counts)) return false;
  return true;
}

void rc_release(RefCounts *counts) {
  release_slots(counts->slots, counts->capacity);
  std::free(counts->zero.items);
  std::free(counts->candidates.items);
  for (HandleList *list : {&counts->rooted, &counts->kept, &counts->garbage, &counts->blocks, &counts->visited,
                           &counts->stack, &counts->deciding}) {
    std::free(list->items);
  }
  *counts = RefCounts{};
}

RcEntry *rc_entry(RefCounts *counts, Handle h) {
  RcEntry *e = &counts->slots[find(counts, h)];
  return e->handle == h ? e : nullptr;
}

uint32_t rc_count(const RefCounts *counts, Handle h) {
  const RcEntry &e = counts->slots[find(counts, h)];
  return e.handle == h ? e.count : 0;
}

uint32_t rc_age(const RefCounts *counts, Handle h) {
  const RcEntry &e = counts->slots[find(counts, h)];
  return e.handle == h ? rc_age_of(e) : 0;
}

RcEntry *rc_entry_made(RefCounts *counts, Handle h) {
  counts->named_entries++;
  return entry_for(counts, h);
}

void rc_clear(RefCounts *counts, uint64_t entries) {
  uint64_t wanted = kFirstCapacity;
  while (wanted * 3 < entries * 4 + 4) wanted *= 2;
  counts->used = 0;
  if (counts->capacity > 4 * wanted) {
    RcEntry *slots = new_slots(wanted);
    if (slots) {
      release_slots(counts->slots, counts->capacity);
      counts->slots = slots;
      counts->capacity = wanted;
      return;
    }
  }
  std::memset(static_cast<void *>(counts->slots), 0, sizeof(RcEntry) * counts->capacity);
}

void rc_forget(RefCounts *counts, Handle h) {
  uint64_t i = find(counts, h);
  if (counts->slots[i].handle == h) remove_slot(counts, i);
}

bool rc_grow(RefCounts *counts, HandleList *list) {
  int64_t capacity = list->capacity ? list->capacity * 2 : 256;
  Handle *items = static_cast<Handle *>(std::realloc(list->items, sizeof(Handle) * static_cast<size_t>(capacity)));
  if (!items) {
    counts->out_of_memory = true;
    return false;
  }
  list->items = items;
  list->capacity = capacity;
  return true;
}

void rc_made_instance(RefCounts *counts, Handle h) {
  RcEntry *e = entry_for(counts, h);
  if (e) rc_set_age(*e, counts->next_age++);
  if (counts->next_age == kMostAges) counts->out_of_memory = true;
  rc_push(counts, &counts->zero, h);
}

void rc_add_candidate(RefCounts *counts, Handle h) {
  RcEntry *e = rc_entry(counts, h);
  if (!e || (rc_flags(*e) & kRcBuffered) != 0) return;
  rc_set_flags(*e, rc_flags(*e) | kRcBuffered);
  rc_push(counts, &counts->candidates, h);
}

void rc_increment(RefCounts *counts, Handle from, Handle to) {
  const uint64_t used = counts->used;
  RcEntry *e = entry_for(counts, to);
  if (!e) return;
  if (counts->used != used) counts->named_entries++;
  e->count++;
  counts->counted++;
  if (closes_cycles(rc_age_of(*e), rc_age(counts, from)) && counts->older_to_younger++ == 0) counts->cycles_began = true;
}

void rc_decrement(RefCounts *counts, Handle from, Handle to) {
  RcEntry *e = rc_entry(counts, to);
  if (!e || e->count == 0) return;  // not counted: the bookkeeping lost memory, and the owner marks fully
  e->count--;
  counts->counted--;
  uint32_t age = rc_age_of(*e);
  if (closes_cycles(age, rc_age(counts, from))) counts->older_to_younger--;  // a lookup moves no entry
  if (e->count == 0) {
    if (age == 0) {
      rc_forget(counts, to);  // no age to keep: a string, known again when named
      rc_push(counts, &counts->zero, to | kNoEntry);
    } else {
      rc_push(counts, &counts->zero, to);
    }
  } else if (age != 0 && counts->older_to_younger > 0) {
    // Only instances can stand in a cycle, and only while some field names
    // a younger instance than its own: a cycle needs such an edge, so with
    // none there is none, and one that forms later can only become garbage
    // by a later fall of a count (or a lost root), noted then.
    rc_add_candidate(counts, to);
  }
}
