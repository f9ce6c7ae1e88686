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

// `h` is garbage: what its fields name loses a reference each.
void make_garbage(Collection &k, Handle h) {
  set_marks(k, h, marks_of(k, h) | kGarbage);
  rc_push(k.counts, &k.counts->garbage, h);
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
  for (int64_t i = 0; i < c->zero.count; i++) {
    Handle h = c->zero.items[i];
    int32_t marks = marks_of(k, h);
    if ((marks & (kKept | kGarbage)) != 0) continue;
    const RcEntry *e = c->used > 0 ? rc_entry(c, h) : nullptr;
    if (e && e->count > 0) {
      if (e->age != 0) rc_add_candidate(c, h);
      continue;
    }
    if ((marks & kRoot) != 0) {
      set_marks(k, h, marks | kKept);
      rc_push(c, &c->kept, h);
      continue;
    }
    make_garbage(k, h);
  }
  c->zero.count = 0;
}

RcEntry &entry(Collection &k, Handle h) {
  RcEntry *e = rc_entry(k.counts, h);
  assert(e && "an object a field names has an entry");
  return *e;
}

constexpr uint8_t kColours = kRcGray | kRcWhite | kRcBlack;
uint8_t colour(const RcEntry &e) { return e.flags & kColours; }
void paint(RcEntry &e, uint8_t c) { e.flags = static_cast<uint8_t>((e.flags & ~kColours) | c); }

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
    uint32_t age = e.age;
    Handle named[kMostReferences];
    int32_t n = references_of(k, x, named);
    for (int32_t i = 0; i < n; i++) {
      RcEntry &t = entry(k, named[i]);
      c->counted--;
      if (closes_cycles(t.age, age)) c->older_to_younger--;
      if (colour(t) == kRcWhite) {
        rc_push(c, &stack, named[i]);
      } else if (t.count == 0) {
        rc_push(c, &c->zero, named[i]);
      } else if (t.age != 0) {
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
      if (e) e->flags &= static_cast<uint8_t>(~kRcBuffered);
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
    push_blocks(k, c->garbage.items[i]);
    if (c->used > 0) rc_forget(c, c->garbage.items[i]);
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
  if (c->older_to_younger <= 0) {
    for (int64_t i = 0; i < c->candidates.count; i++) {
      RcEntry *e = rc_entry(c, c->candidates.items[i]);
      if (e) e->flags &= static_cast<uint8_t>(~kRcBuffered);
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

// The count of the records a small heap holds at most: below it, a mark from
// the roots costs less than going through the garbage one object at a time.
constexpr uint64_t kSmallHeap = 256;

// A collection of a small heap: the reference's mark through the fields and
// the sweep from the list of records marked (heap/listed_sweep.h), then the
// books made to agree. A counted object not marked is garbage: those it names
// that live lose a reference each, and it leaves the table. The zero-count
// table becomes the live records of count 0; the sums of counts and of
// edges that can close a cycle are counted again from the live instances.
// The map of free blocks no longer describes the arena (the sweep kept the
// index of gaps instead) until a collection of a large heap makes it again.
void collect_small(Allocator *a, const Handle *roots, int64_t count) {
  RefCounts *c = a->counts;
  HandleList &live = c->visited;
  live.count = 0;
  mark_through_fields(a, roots, count, &live, c);
  const unsigned char *base = a->base;
  auto marked = [base](Handle h) { return load_i32(base, h - kBlockHeaderSize + kHeaderMarkedOffset) != 0; };
  HandleList &forget = c->garbage;
  forget.count = 0;
  for (uint64_t i = 0; i < c->used; i++) {
    Handle h = c->dense[i];
    if (marked(h)) continue;
    rc_push(c, &forget, h);
    if (!c->references || obj_kind(a, h) != OBJ_INSTANCE) continue;
    Handle named[kMostReferences];
    int32_t n = c->references(base, h, named, kMostReferences);
    for (int32_t j = 0; j < n; j++) {
      if (!marked(named[j])) continue;
      RcEntry *e = rc_entry(c, named[j]);
      if (e && e->count > 0) e->count--;
    }
  }
  c->counted = 0;
  c->older_to_younger = 0;
  c->zero.count = 0;
  for (int64_t i = 0; i < live.count; i++) {
    Handle h = live.items[i];
    if (!c->references || obj_kind(a, h) != OBJ_INSTANCE) continue;
    uint32_t age = rc_age(c, h);
    Handle named[kMostReferences];
    int32_t n = c->references(base, h, named, kMostReferences);
    for (int32_t j = 0; j < n; j++) {
      c->counted++;
      if (closes_cycles(rc_age(c, named[j]), age)) c->older_to_younger++;
    }
  }
  for (int64_t i = 0; i < forget.count; i++) rc_forget(c, forget.items[i]);
  forget.count = 0;
  for (int64_t i = 0; i < live.count; i++) {
    Handle h = live.items[i];
    const RcEntry *e = c->used > 0 ? rc_entry(c, h) : nullptr;
    if (!e || e->count == 0) {
      if (e && e->age == 0) rc_forget(c, h);  // a string no field names any more
      rc_push(c, &c->zero, h);
    }
  }
  for (int64_t i = 0; i < c->candidates.count; i++) {
    RcEntry *e = rc_entry(c, c->candidates.items[i]);
    if (e) e->flags &= static_cast<uint8_t>(~kRcBuffered);
  }
  c->candidates.count = 0;
  c->rooted.count = 0;
  if (c->older_to_younger > 0) {
    for (int64_t i = 0; i < count; i++) {
      if (roots[i] != 0 && rc_count(c, roots[i]) > 0) rc_push(c, &c->rooted, roots[i]);
    }
  }
  c->cycles_began = false;
  gc_sweep_listed(a, live.items, static_cast<int32_t>(live.count));
  a->map_stale = true;
}

}  // namespace

void rc_collect(Allocator *allocator, const Handle *roots, int64_t count) {
  RefCounts *c = allocator->counts;
  if (c->out_of_memory || allocator->loose || !allocator->free_map.valid || c->cycles_began) {
    rc_collect_fully(allocator, roots, count);
    return;
  }
  // Nothing can have become garbage: an object of count 0 would be in the
  // table, a cycle would have a candidate or a root it lost.
  if (c->zero.count == 0 && c->candidates.count == 0 && c->rooted.count == 0) return;
  if (c->used + static_cast<uint64_t>(c->zero.count) <= kSmallHeap) return collect_small(allocator, roots, count);
  if (allocator->map_stale) {
    free_map_rebuild(&allocator->free_map, allocator->base, allocator->end);
    allocator->map_stale = false;
  }
  free_index_invalidate(&allocator->free_blocks);
  Collection k{allocator, c, allocator->base};
  for (int64_t i = 0; i < count; i++) {
    if (roots[i] != 0) set_marks(k, roots[i], kRoot);
  }
  lost_roots(k, roots, count);
  drain_zero(k);
  decide_candidates(k);
  free_garbage(k);
  finish(k, roots, count);
  if (c->out_of_memory) return;  // the next collection marks fully
  assert(gc_chain_is_tidy(allocator) && ZORVA_hints_exact(allocator) &&
         free_map_matches(&allocator->free_map, allocator->base, allocator->end));
}

void rc_collect_fully(Allocator *allocator, const Handle *roots, int64_t count) {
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
        rc_entry(&fresh, h)->age = age;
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
    allocator->map_stale = false;
    if (allocator->free_map.valid) return;
    rc_release(c);
  }
  // No memory for the books: the arena is collected as one that is not
  // counted from now on.
  std::free(c);
  allocator->counts = nullptr;
  free_map_release(&allocator->free_map);
}
