// A collection in four steps: mark the roots; drain the zero-count table
// (every unmarked object of count 0 is garbage, and what it names loses a
// reference); decide the candidates for a garbage cycle by trial deletion,
// which may drain the table again; free the garbage in address order, each
// run of freed blocks merged with its free neighbours in place.
//
// Marks live in the header's marked word while the collection runs and are 0
// again when it ends: kRoot for a root, kKept for a root kept in the table,
// kGarbage for an object the collection frees. Nothing here allocates in the
// arena, so `base` stays put; the lists outside it grow as needed.
#include "heap/rc_collector.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "common/bytes.h"
#include "heap/collector.h"
#include "heap/listed_sweep.h"
#include "heap/value.h"

namespace {

constexpr int32_t kRoot = 1;
constexpr int32_t kKept = 2;
constexpr int32_t kGarbage = 4;

struct Collection {
  Allocator *allocator;
  RefCounts *counts;
  unsigned char *base;
};

int32_t marks_of(const Collection &k, Handle h) { return load_i32(k.base, h - kBlockHeaderSize + kHeaderMarkedOffset); }
void set_marks(const Collection &k, Handle h, int32_t marks) {
  store_i32(k.base, h - kBlockHeaderSize + kHeaderMarkedOffset, marks);
}

int32_t references_of(const Collection &k, Handle h, Handle *out) {
  if (!k.counts->references || load_i32(k.base, h + kObjKind) != OBJ_INSTANCE) return 0;
  return k.counts->references(k.base, h, out, kMostReferences);
}

// `h` is garbage: what its fields name loses a reference each. Listed with
// kNoEntry when it has no entry.
void make_garbage(Collection &k, Handle h, Handle no_entry) {
  set_marks(k, h, marks_of(k, h) | kGarbage);
  rc_push(k.counts, &k.counts->garbage, h | no_entry);
  Handle named[kMostReferences];
  int32_t n = references_of(k, h, named);
  for (int32_t i = 0; i < n; i++) rc_decrement(k.counts, h, named[i]);
}

// Every object of the zero-count table: one with a count is named by a field
// again (and, as it may stand in a cycle, a candidate); a marked one is kept
// for the next collection; any other is garbage, and what it names may join
// the table, which this goes on to drain.
void drain_zero(Collection &k) {
  RefCounts *c = k.counts;
  // Whether an object listed with kNoEntry still has none.
  const bool none_named = c->named_entries == c->named_at_listing;
  for (int64_t i = 0; i < c->zero.count; i++) {
    const Handle listed = c->zero.items[i];
    const Handle h = listed & ~kNoEntry;
    int32_t marks = marks_of(k, h);
    if ((marks & (kKept | kGarbage)) != 0) continue;
    const bool known_none = (listed & kNoEntry) != 0 && none_named;
    const RcEntry *e = c->used > 0 && !known_none ? rc_entry(c, h) : nullptr;
    if (e && e->count > 0) {
      if (rc_age_of(*e) != 0 && c->older_to_younger > 0) rc_add_candidate(c, h);  // as rc_decrement does
      continue;
    }
    const Handle no_entry = e ? 0 : kNoEntry;
    if ((marks & kRoot) != 0) {
      set_marks(k, h, marks | kKept);
      rc_push(c, &c->kept, h | no_entry);
      continue;
    }
    make_garbage(k, h, no_entry);
  }
  c->zero.count = 0;
}

RcEntry &entry(Collection &k, Handle h) {
  RcEntry *e = rc_entry(k.counts, h);
  assert(e && "an object a field names has an entry");
  return *e;
}

constexpr uint8_t kColours = kRcGray | kRcWhite | kRcBlack;
uint8_t colour(const RcEntry &e) { return rc_flags(e) & kColours; }
void paint(RcEntry &e, uint8_t c) { rc_set_flags(e, static_cast<uint8_t>((rc_flags(e) & ~kColours) | c)); }
void unbuffer(RcEntry *e) {
  if (e) rc_set_flags(*e, static_cast<uint8_t>(rc_flags(*e) & ~kRcBuffered));
}

// Trial deletion over the subgraph the candidates reach: the references
// inside it are taken off the counts (gray); what keeps a count, or is a
// root, is alive with all it reaches (black, its references given back); the
// rest (white) is garbage, held only by itself. Its references to what lives
// stay taken off, as those references go with it.
void mark_gray(Collection &k, Handle s) {
  HandleList &stack = k.counts->stack;
  stack.count = 0;
  rc_push(k.counts, &stack, s);
  while (stack.count > 0) {
    Handle x = stack.items[--stack.count];
    RcEntry &e = entry(k, x);
    if (colour(e) != 0) continue;
    paint(e, kRcGray);
    rc_push(k.counts, &k.counts->visited, x);
    k.counts->trial_work++;
    Handle named[kMostReferences];
    int32_t n = references_of(k, x, named);
    for (int32_t i = 0; i < n; i++) {
      entry(k, named[i]).count--;
      rc_push(k.counts, &stack, named[i]);
    }
  }
}

void scan_black(Collection &k, Handle s) {
  HandleList &stack = k.counts->stack;
  int64_t bottom = stack.count;
  paint(entry(k, s), kRcBlack);
  rc_push(k.counts, &stack, s);
  while (stack.count > bottom) {
    Handle x = stack.items[--stack.count];
    Handle named[kMostReferences];
    int32_t n = references_of(k, x, named);
    for (int32_t i = 0; i < n; i++) {
      RcEntry &t = entry(k, named[i]);
      t.count++;
      if (colour(t) != kRcBlack) {
        paint(t, kRcBlack);
        rc_push(k.counts, &stack, named[i]);
      }
    }
  }
}

void scan(Collection &k, Handle s) {
  HandleList &stack = k.counts->stack;
  stack.count = 0;
  rc_push(k.counts, &stack, s);
  while (stack.count > 0) {
    Handle x = stack.items[--stack.count];
    RcEntry &e = entry(k, x);
    if (colour(e) != kRcGray) continue;
    if (e.count > 0 || (marks_of(k, x) & kRoot) != 0) {
      scan_black(k, x);
      continue;
    }
    paint(e, kRcWhite);
    Handle named[kMostReferences];
    int32_t n = references_of(k, x, named);
    for (int32_t i = 0; i < n; i++) rc_push(k.counts, &stack, named[i]);
  }
}

// The white objects become garbage. Each reference of a white object was
// taken off its target's count already: the books of counted references
// follow, and a target that lives and has lost its last reference joins the
// zero-count table, one that keeps some is a candidate again.
void collect_white(Collection &k, Handle s) {
  RefCounts *c = k.counts;
  HandleList &stack = c->stack;
  stack.count = 0;
  rc_push(c, &stack, s);
  while (stack.count > 0) {
    Handle x = stack.items[--stack.count];
    RcEntry &e = entry(k, x);
    if (colour(e) != kRcWhite || (marks_of(k, x) & kGarbage) != 0) continue;
    set_marks(k, x, marks_of(k, x) | kGarbage);
    rc_push(c, &c->garbage, x);
    uint32_t age = rc_age_of(e);
    Handle named[kMostReferences];
    int32_t n = references_of(k, x, named);
    for (int32_t i = 0; i < n; i++) {
      RcEntry &t = entry(k, named[i]);
      c->counted--;
      if (closes_cycles(rc_age_of(t), age)) c->older_to_younger--;
      if (colour(t) == kRcWhite) {
        rc_push(c, &stack, named[i]);
      } else if (t.count == 0) {
        rc_push(c, &c->zero, named[i]);
      } else if (rc_age_of(t) != 0) {
        rc_add_candidate(c, named[i]);
      }
    }
  }
}

void decide_candidates(Collection &k) {
  RefCounts *c = k.counts;
  while (c->candidates.count > 0 && !c->out_of_memory) {
    std::swap(c->candidates, c->deciding);
    c->candidates.count = 0;
    const HandleList &taken = c->deciding;
    for (int64_t i = 0; i < taken.count; i++) {
      RcEntry *e = rc_entry(c, taken.items[i]);
      unbuffer(e);
    }
    if (c->older_to_younger > 0) {
      c->visited.count = 0;
      for (int64_t i = 0; i < taken.count; i++) {
        Handle s = taken.items[i];
        const RcEntry *e = rc_entry(c, s);
        // One of count 0 is the table's to decide; a root lives.
        if (!e || e->count == 0 || (marks_of(k, s) & (kRoot | kGarbage)) != 0) continue;
        mark_gray(k, s);
      }
      for (int64_t i = 0; i < taken.count; i++) {
        const RcEntry *e = rc_entry(c, taken.items[i]);
        if (e && colour(*e) == kRcGray) scan(k, taken.items[i]);
      }
      for (int64_t i = 0; i < taken.count; i++) {
        const RcEntry *e = rc_entry(c, taken.items[i]);
        if (e && colour(*e) == kRcWhite) collect_white(k, taken.items[i]);
      }
      for (int64_t i = 0; i < c->visited.count; i++) {
        RcEntry *e = rc_entry(c, c->visited.items[i]);
        if (e) paint(*e, 0);
      }
    }
    c->deciding.count = 0;
    drain_zero(k);
  }
}

// The side blocks of a record, by kind.
void push_blocks(Collection &k, Handle h) {
  HandleList &blocks = k.counts->blocks;
  auto side = [&](uint64_t handle) {
    if (handle >= kBlockHeaderSize) rc_push(k.counts, &blocks, handle - kBlockHeaderSize);
  };
  rc_push(k.counts, &blocks, h - kBlockHeaderSize);
  switch (load_i32(k.base, h + kObjKind)) {
    case OBJ_STRING: side(load_u64(k.base, h + kObjStringChars)); break;
    case OBJ_LIST: side(load_u64(k.base, h + kObjListItems)); break;
    case OBJ_INSTANCE:
      side(load_u64(k.base, h + kObjInstanceFieldNames));
      side(load_u64(k.base, h + kObjInstanceFieldValues));
      break;
    default: break;
  }
}

// Frees every garbage block, in address order: a run of them that touch
// becomes one free block with its free neighbours, zeroed but for the size in
// its header, as the sweep and the merge leave it. Only the blocks freed and
// the headers absorbed need zeroing: a free payload is zero already.
void free_garbage(Collection &k) {
  Allocator *a = k.allocator;
  RefCounts *c = k.counts;
  unsigned char *base = k.base;
  FreeMap *map = &a->free_map;
  c->blocks.count = 0;
  for (int64_t i = 0; i < c->garbage.count; i++) {
    const Handle h = c->garbage.items[i] & ~kNoEntry;
    push_blocks(k, h);
    if (c->used > 0 && (c->garbage.items[i] & kNoEntry) == 0) rc_forget(c, h);
  }
  c->garbage.count = 0;
  uint64_t *at = c->blocks.items;
  int64_t n = c->blocks.count;
  std::sort(at, at + n);
  for (int64_t i = 0; i < n;) {
    uint64_t b = at[i];
    uint64_t start = b;
    bool merged_left = false;
    uint64_t left = free_map_before(map, base, b);
    if (left != UINT64_MAX && left + kBlockHeaderSize + load_u64(base, left + kHeaderSizeOffset) == b) {
      start = left;
      merged_left = true;
    }
    uint64_t end = b;
    for (; i < n && at[i] == end; i++) {
      uint64_t size = load_u64(base, end + kHeaderSizeOffset);
      std::memset(base + end, 0, kBlockHeaderSize + size);
      end += kBlockHeaderSize + size;
    }
    if (end < a->end && load_u32(base, end + kHeaderInUseOffset) == 0) {
      uint64_t size = load_u64(base, end + kHeaderSizeOffset);
      free_map_remove(map, base, end);
      std::memset(base + end, 0, kBlockHeaderSize);
      end += kBlockHeaderSize + size;
    }
    store_u64(base, start + kHeaderSizeOffset, end - start - kBlockHeaderSize);
    if (merged_left) {
      free_map_resized(map, base, start);
    } else {
      free_map_add(map, base, start);
    }
    if (start < a->first_free) a->first_free = start;
  }
}

// The roots the last collection found with a count, and lost since: they may
// stand in a garbage cycle. Those found now are noted for the next one.
void lost_roots(Collection &k, const Handle *roots, int64_t count) {
  RefCounts *c = k.counts;
  if (c->older_to_younger <= 0) {  // no cycle can need them
    c->rooted.count = 0;
    return;
  }
  for (int64_t i = 0; i < c->rooted.count; i++) {
    Handle h = c->rooted.items[i];
    if ((marks_of(k, h) & kRoot) == 0 && rc_age(c, h) != 0) rc_add_candidate(c, h);
  }
  c->rooted.count = 0;
  if (c->counted == 0) return;
  for (int64_t i = 0; i < count; i++) {
    if (roots[i] != 0 && rc_count(c, roots[i]) > 0) rc_push(c, &c->rooted, roots[i]);
  }
}

// What ends the collection: the marks of the roots go; the table holds what
// it kept; with no edge from an older instance to a younger one there can be
// no cycle, and no candidate needs to be kept.
void finish(Collection &k, const Handle *roots, int64_t count) {
  RefCounts *c = k.counts;
  for (int64_t i = 0; i < count; i++) {
    if (roots[i] != 0) set_marks(k, roots[i], 0);
  }
  std::swap(c->zero, c->kept);
  c->kept.count = 0;
  c->named_at_listing = c->named_entries;
  if (c->older_to_younger <= 0) {
    for (int64_t i = 0; i < c->candidates.count; i++) {
      RcEntry *e = rc_entry(c, c->candidates.items[i]);
      unbuffer(e);
    }
    c->candidates.count = 0;
  }
  k.allocator->swept_at = k.allocator->requested;
}

// Marks the objects the roots reach through the fields (gc_mark's 1), listing
// each once: the reference's mark.
void mark_through_fields(Allocator *a, const Handle *roots, int64_t count, HandleList *list, RefCounts *c) {
  for (int64_t i = 0; i < count; i++) {
    if (roots[i] != 0 && gc_mark(a, roots[i])) rc_push(c, list, roots[i]);
  }
  for (int64_t i = 0; i < list->count; i++) {
    Handle h = list->items[i];
    if (!c->references || obj_kind(a, h) != OBJ_INSTANCE) continue;
    Handle named[kMostReferences];
    int32_t n = c->references(a->base, h, named, kMostReferences);
    for (int32_t j = 0; j < n; j++) {
      if (gc_mark(a, named[j])) rc_push(c, list, named[j]);
    }
  }
}

// The books are given up: the arena is collected by mark and sweep again.
void rc_end(Allocator *allocator) {
  rc_release(allocator->counts);
  std::free(allocator->counts);
  allocator->counts = nullptr;
  free_map_release(&allocator->free_map);
}

}  // namespace

bool rc_begin(Allocator *allocator, const Handle *live, int64_t count) {
  if (!allocator->references || allocator->counts || static_cast<uint64_t>(count) < allocator->count_from) return false;
  RefCounts *c = static_cast<RefCounts *>(std::calloc(1, sizeof(RefCounts)));
  if (!c) return false;
  if (!rc_create(c, allocator->references) || !free_map_create(&allocator->free_map, allocator->capacity)) {
    rc_release(c);
    std::free(c);
    return false;
  }
  allocator->counts = c;
  const unsigned char *base = allocator->base;
  // Ages in the order a walk through the fields finishes the instances, so
  // that what an instance names is older than it wherever the live records
  // hold no cycle: no edge then closes one. An instance is started once (its
  // entry made), and the mark of its end, below the instances it names on the
  // stack, gives it its age.
  constexpr Handle kEnd = Handle{1} << 63;
  HandleList &stack = c->stack;
  for (int64_t i = 0; i < count && !c->out_of_memory; i++) {
    stack.count = 0;
    rc_push(c, &stack, live[i]);
    while (stack.count > 0 && !c->out_of_memory) {
      Handle x = stack.items[--stack.count];
      if ((x & kEnd) != 0) {
        rc_set_age(*rc_entry(c, x & ~kEnd), c->next_age++);
        continue;
      }
      if (obj_kind(allocator, x) != OBJ_INSTANCE || rc_entry(c, x)) continue;
      if (!rc_entry_made(c, x)) break;
      rc_push(c, &stack, x | kEnd);
      Handle named[kMostReferences];
      int32_t n = c->references(base, x, named, kMostReferences);
      for (int32_t j = 0; j < n; j++) {
        if (!rc_entry(c, named[j])) rc_push(c, &stack, named[j]);
      }
    }
  }
  // The counts; then an instance no field names (one being made, or the head
  // of a structure) is made younger than every other: nothing names it, so no
  // edge that lives closes a cycle through it, and the fields it is given next
  // are likely to name older objects, as a constructor's do.
  for (int64_t i = 0; i < count && !c->out_of_memory; i++) {
    if (obj_kind(allocator, live[i]) != OBJ_INSTANCE) continue;
    Handle named[kMostReferences];
    int32_t n = c->references(base, live[i], named, kMostReferences);
    for (int32_t j = 0; j < n; j++) {
      RcEntry *e = rc_entry_made(c, named[j]);
      if (!e) break;
      e->count++;
      c->counted++;
    }
  }
  // Of those, one whose constructor has set no field yet is the youngest of all.
  for (int pass = 0; pass < 2; pass++) {
    for (int64_t i = 0; i < count && !c->out_of_memory; i++) {
      RcEntry *e = obj_kind(allocator, live[i]) == OBJ_INSTANCE ? rc_entry(c, live[i]) : nullptr;
      if (!e || e->count != 0) continue;
      bool unset = load_i32(base, live[i] + kObjInstanceFieldCount) == 0;
      if (unset == (pass == 1)) rc_set_age(*e, c->next_age++);
    }
  }
  for (int64_t i = 0; i < count && !c->out_of_memory; i++) {
    if (obj_kind(allocator, live[i]) != OBJ_INSTANCE) continue;
    uint32_t age = rc_age(c, live[i]);
    Handle named[kMostReferences];
    int32_t n = c->references(base, live[i], named, kMostReferences);
    for (int32_t j = 0; j < n; j++) {
      if (closes_cycles(rc_age(c, named[j]), age)) c->older_to_younger++;
    }
  }
  for (int64_t i = 0; i < count && !c->out_of_memory; i++) {
    if (rc_count(c, live[i]) == 0) rc_push(c, &c->zero, live[i]);
  }
  if (c->out_of_memory) {
    rc_end(allocator);
    return false;
  }
  // The roots that held counted objects were not noted: if a cycle lives, the
  // first counted collection marks fully.
  c->cycles_began = c->older_to_younger > 0;
  free_map_rebuild(&allocator->free_map, base, allocator->end);
  free_index_invalidate(&allocator->free_blocks);
  return true;
}

bool rc_collect(Allocator *allocator, const Handle *roots, int64_t count) {
  RefCounts *c = allocator->counts;
  if (c->out_of_memory || allocator->loose || !allocator->free_map.valid || c->cycles_began) {
    return rc_collect_fully(allocator, roots, count);
  }
  // Nothing can have become garbage: an object of count 0 would be in the
  // table, a cycle would have a candidate or a root it lost.
  if (c->zero.count == 0 && c->candidates.count == 0 && c->rooted.count == 0) return true;
  // A heap become small collects by the reference's mark again, which costs
  // less then than going through the garbage one object at a time; so does a
  // heap whose candidates for a cycle cost trial deletion more than a few
  // marks would have (counting may then begin again, with new ages).
  if (c->used + static_cast<uint64_t>(c->zero.count) < allocator->count_below ||
      c->trial_work > 4 * c->used + 4096) {
    rc_end(allocator);
    return false;
  }
  Collection k{allocator, c, allocator->base};
  for (int64_t i = 0; i < count; i++) {
    if (roots[i] != 0) set_marks(k, roots[i], kRoot);
  }
  lost_roots(k, roots, count);
  drain_zero(k);
  decide_candidates(k);
  free_garbage(k);
  finish(k, roots, count);
  if (c->out_of_memory) return true;  // the next collection marks fully
  assert(gc_chain_is_tidy(allocator) && ZORVA_hints_exact(allocator) &&
         free_map_matches(&allocator->free_map, allocator->base, allocator->end));
  return true;
}

bool rc_collect_fully(Allocator *allocator, const Handle *roots, int64_t count) {
  RefCounts *c = allocator->counts;
  HandleList reached{};
  mark_through_fields(allocator, roots, count, &reached, c);
  gc_sweep(allocator);
  free_index_invalidate(&allocator->free_blocks);
  allocator->loose = false;
  // The books are made again from what lives: every instance keeps its age,
  // every count is what the fields that live give.
  RefCounts fresh;
  bool ok = !c->out_of_memory && rc_create(&fresh, c->references);
  if (ok) {
    fresh.next_age = c->next_age;
    for (int64_t i = 0; i < reached.count && !fresh.out_of_memory; i++) {
      Handle h = reached.items[i];
      uint32_t age = rc_age(c, h);
      if (age != 0) {
        rc_made(&fresh, h, true);
        rc_set_age(*rc_entry(&fresh, h), age);
      }
    }
    fresh.zero.count = 0;
    for (int64_t i = 0; i < reached.count && !fresh.out_of_memory; i++) {
      Handle h = reached.items[i];
      if (!c->references || obj_kind(allocator, h) != OBJ_INSTANCE) continue;
      Handle named[kMostReferences];
      int32_t n = c->references(allocator->base, h, named, kMostReferences);
      for (int32_t j = 0; j < n; j++) rc_increment(&fresh, h, named[j]);
    }
    for (int64_t i = 0; i < reached.count && !fresh.out_of_memory; i++) {
      if (rc_count(&fresh, reached.items[i]) == 0) rc_push(&fresh, &fresh.zero, reached.items[i]);
    }
    for (int64_t i = 0; i < count && !fresh.out_of_memory; i++) {
      if (roots[i] != 0 && rc_count(&fresh, roots[i]) > 0) rc_push(&fresh, &fresh.rooted, roots[i]);
    }
    fresh.cycles_began = false;
    ok = !fresh.out_of_memory;
    if (!ok) rc_release(&fresh);
  }
  std::free(reached.items);
  rc_release(c);
  if (ok) {
    *c = fresh;
    free_map_rebuild(&allocator->free_map, allocator->base, allocator->end);
    if (allocator->free_map.valid) return true;
  } else {
    *c = RefCounts{};
  }
  // No memory for the books: the arena is collected by the reference's mark
  // and sweep from now on (this collection was one already).
  rc_end(allocator);
  return true;
}
