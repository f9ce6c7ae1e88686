// Reference counts over the edges the marker follows inside the arena: the
// objects an instance's fields name. References held by the interpreters
// themselves (variables, the stack, suspended frames) are not counted: each
// collection marks them as its roots instead. So an object that no field
// names has the count 0 and waits in the zero-count table until a collection
// finds it unmarked (garbage) or marked (kept, and looked at again at the
// next collection).
//
// A cycle of garbage keeps its counts above 0. Going round a cycle, the
// objects cannot all be younger than the next, so a cycle holds an edge from
// an instance to one no older (itself, for a cycle of one); while no such
// edge exists, no cycle does. While one does, an object whose count fell
// without reaching 0, one that left the zero-count table with a count, or one
// that a collection found marked with a count and the next does not, may
// belong to a garbage cycle: it is a candidate, decided by trial deletion
// (rc_collector.h). The roots are noted only while such an edge exists, so
// the first one makes the next collection mark fully, once.
//
// The table is a hash table keyed by handle, outside the arena (the arena's
// bytes are visible output and have no room for a count): an entry for every
// instance (its age, from its making) and for every object a field names.
#pragma once
#include <cstdint>

using Handle = uint64_t;

// Lists the objects the fields of `instance` name, at most `room` of them,
// and returns how many (the owner of the instances' field layout gives it).
constexpr int32_t kMostReferences = 16;
using FieldReferences = int32_t (*)(const unsigned char *base, Handle instance, Handle *out, int32_t room);

constexpr uint8_t kRcBuffered = 1;  // on the candidate list
constexpr uint8_t kRcGray = 2;      // trial deletion: counts of its edges taken off
constexpr uint8_t kRcWhite = 4;     // trial deletion: garbage
constexpr uint8_t kRcBlack = 8;     // trial deletion: found alive

// 16 bytes, so that a table of a million objects stays in 32 MiB.
struct RcEntry {
  Handle handle;   // 0 for an empty slot
  uint32_t count;  // fields that name the object
  // An instance's order of making, from 1 (0 for other objects), in the high
  // 28 bits; the flags in the low 4.
  uint32_t age_flags;
};
static_assert(sizeof(RcEntry) == 16, "an entry is 16 bytes");

// Past this many instances the ages would not fit: the counts give up, and
// the owner collects as the reference does from then on.
constexpr uint32_t kMostAges = uint32_t{1} << 28;

inline uint32_t rc_age_of(const RcEntry &e) { return e.age_flags >> 4; }
inline uint8_t rc_flags(const RcEntry &e) { return static_cast<uint8_t>(e.age_flags & 15); }
inline void rc_set_flags(RcEntry &e, uint8_t flags) { e.age_flags = (e.age_flags & ~uint32_t{15}) | (flags & 15u); }
inline void rc_set_age(RcEntry &e, uint32_t age) { e.age_flags = (age << 4) | (e.age_flags & 15u); }

struct HandleList {
  Handle *items;
  int64_t count;
  int64_t capacity;
};

// A handle in the zero-count table, in the list of what a collection kept
// or in its garbage may carry kNoEntry: the object had no entry when it was
// listed. That stays true while no entry is made for an object other than a
// new instance (RefCounts::named_entries unchanged since the last
// collection ended, RefCounts::named_at_listing), so a collection need not
// look it up; a new instance's entry is for a handle no listed object holds.
constexpr Handle kNoEntry = Handle{1} << 63;

struct RefCounts {
  RcEntry *slots;
  uint64_t capacity;  // a power of two
  uint64_t used;
  FieldReferences references;
  uint32_t next_age;
  int64_t older_to_younger;  // edges from an instance to one no older (closes_cycles)
  // Such an edge appeared where there was none: the roots the last collection
  // saw were not noted (no cycle could use them), so the next collection
  // marks fully once.
  bool cycles_began;
  // Objects trial deletion went through since counting began: past a few
  // times what is counted, marking from the roots would have cost less.
  uint64_t trial_work;
  int64_t counted;           // the sum of all counts
  HandleList zero;           // the zero-count table (may hold a handle twice)
  HandleList candidates;     // each once (kRcBuffered)
  HandleList rooted;         // objects the last collection found marked with a count
  // A collection's own lists, kept for the next one.
  HandleList kept, garbage, blocks, visited, stack, deciding;
  bool out_of_memory;        // a list or the table could not grow: the owner marks every collection fully
  uint64_t named_entries;     // entries made other than a new instance's (kNoEntry)
  uint64_t named_at_listing;  // named_entries when the last collection ended
};

// Whether an edge from an instance of age `from` to an object of age `to`
// can close a cycle: only instances (age above 0) stand in one.
inline bool closes_cycles(uint32_t to, uint32_t from) { return to != 0 && to >= from; }

// Empty counts whose instances' fields `references` lists; false when there
// is no memory for it.
bool rc_create(RefCounts *counts, FieldReferences references);
void rc_release(RefCounts *counts);

uint32_t rc_count(const RefCounts *counts, Handle h);
RcEntry *rc_entry(RefCounts *counts, Handle h);  // nullptr for an object with no entry
uint32_t rc_age(const RefCounts *counts, Handle h);
// Forgets an object that is freed.
void rc_forget(RefCounts *counts, Handle h);
// Forgets every entry, with room for `entries` of them from now on (the
// table made smaller when it is much larger than that).
void rc_clear(RefCounts *counts, uint64_t entries);
// The entry of `h`, made (count 0, age 0) when there is none; nullptr, and
// the counts out of memory, when the table cannot grow.
RcEntry *rc_entry_made(RefCounts *counts, Handle h);

// Makes room for one more; false (and the counts out of memory) when there is none.
bool rc_grow(RefCounts *counts, HandleList *list);
// Appends, growing the list; notes when there is no memory.
inline void rc_push(RefCounts *counts, HandleList *list, Handle h) {
  if (list->count == list->capacity && !rc_grow(counts, list)) return;
  list->items[list->count++] = h;
}
// A record was made: it waits in the zero-count table; an instance gets its age.
void rc_made_instance(RefCounts *counts, Handle h);
inline void rc_made(RefCounts *counts, Handle h, bool instance) {
  if (instance) return rc_made_instance(counts, h);
  rc_push(counts, &counts->zero, h | kNoEntry);
}
// One more, or one fewer, field names `to`, a field of `from` (the instance).
void rc_increment(RefCounts *counts, Handle from, Handle to);
void rc_decrement(RefCounts *counts, Handle from, Handle to);

// A candidate, once.
void rc_add_candidate(RefCounts *counts, Handle h);
