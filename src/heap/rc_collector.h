// The collection of an arena whose references are counted (heap/ref_counts.h,
// ZORVA_CountReferences): the same blocks freed, and the arena left byte for
// byte, as a mark from the roots through the instances' fields followed by a
// sweep and a merge would leave it, at a cost that grows with what became
// garbage and with the roots, not with what is alive. The layout after a
// collection depends only on which blocks were unreachable: each freed block
// is zeroed and merged with its free neighbours in place, which is what the
// merge makes of every run of blocks not in use.
//
// The roots are the objects the interpreter holds itself (variables, stack
// slots, suspended frames), each a record's handle; 0 and repeats are
// allowed. A collection marks them, frees every object of count 0 that is not
// marked and all that only it held, decides the candidates for a garbage
// cycle by trial deletion (or, past a bound of work, by a full mark), and
// unmarks the roots.
#pragma once
#include <cstdint>

#include "heap/allocator.h"

//
// Counting is for large heaps: an arena allowed to count (ZORVA_CountReferences)
// starts counting after a collection by the reference's mark and sweep that
// left many records (rc_begin), and stops when what it holds becomes few
// again, when a mark from the roots costs less than going through the garbage
// one object at a time.

// After a collection by mark and sweep that left the records `live` (each
// once, every live record): counting begins when they are many. True when
// it began.
bool rc_begin(Allocator *allocator, const Handle *live, int64_t count);

// The collection of a counted arena. False, with the counts given up, when
// its heap has become small: the caller then collects by mark and sweep.
bool rc_collect(Allocator *allocator, const Handle *roots, int64_t count);

// The reference's collection of a counted arena, for an arena whose counts
// cannot be trusted (the bookkeeping ran out of memory, or a block was freed
// by other means): a mark from the roots through the fields, a sweep and a
// merge of the whole chain; the counts and the map of free blocks are made
// again to match, or given up. True.
bool rc_collect_fully(Allocator *allocator, const Handle *roots, int64_t count);
