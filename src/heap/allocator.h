// The arena: one growable byte buffer holding a chain of blocks, each a 16-byte
// header followed by its payload. Values are named by Handle, the payload's
// byte offset from `base`, so that the arena can move when it grows.
//
// Moving rule: ZORVA_malloc, and everything that may call it (the obj_new_*
// constructors, the evaluator, VM instructions that create values), may replace
// `base`. Handles stay valid; every address into the arena computed before such
// a call is stale afterwards and must be computed again from its handle.
// ZORVA_free, gc_collect, ZORVA_visualize, ZORVA_used and ZORVA_last_free never
// move the arena.
#pragma once
#include <cstdint>

using Handle = uint64_t;  // 0 names no block

// BlockHeader, 16 bytes, little-endian, packed, at any byte offset:
//   0-7 size (payload bytes; 0 ends the chain), 8-11 in_use, 12-15 marked.
constexpr uint64_t kBlockHeaderSize = 16;
constexpr uint64_t kHeaderSizeOffset = 0;
constexpr uint64_t kHeaderInUseOffset = 8;
constexpr uint64_t kHeaderMarkedOffset = 12;

constexpr uint64_t kInitialArenaCapacity = 1024;

// Hints that let first fit start where the answer can be instead of at offset
// 0, kept exact by ZORVA_malloc, ZORVA_free, write_block_header and gc_sweep
// (growth keeps them, since the bytes at the end of the chain stay zero):
// `end` is the end of the chain; no free block (in_use 0) lies before
// `first_free`; and a request of n bytes has a bound, fit_bound(allocator,
// fit_class(n)), before which no free block of fit_smallest(that class) bytes
// or more lies. Each is a header on the chain or `end`. A walk starts at the
// later of `first_free` and its class's bound. Every request of up to
// kFitExact bytes has a class of its own, larger ones a class per power of
// two, so that a free block too small for a request seldom holds its walk
// back, however many holes of other sizes lie about; and `first_free` follows
// every take of the block it names, so that requests of many sizes carving
// one free block in turn all start where the last one ended. A class's bound
// is kept with the sweep it was found after (its epoch): a sweep frees blocks
// anywhere, and rather than find every bound again it starts a new epoch, in
// which a bound not yet found again counts as 0.
constexpr int32_t kFitExact = 128;
constexpr int32_t kFitClasses = kFitExact + 42;  // then [129, 255], [256, 511], ... and 2^48 or more
constexpr int kFitOffsetBits = 48;               // an arena is smaller than 2^48 bytes
constexpr uint64_t kFitOffsetMask = (uint64_t{1} << kFitOffsetBits) - 1;
constexpr uint64_t kFitEpochs = uint64_t{1} << (64 - kFitOffsetBits);

constexpr int32_t fit_class(uint64_t size) {
  if (size <= static_cast<uint64_t>(kFitExact)) return static_cast<int32_t>(size) - 1;
  int32_t bits = 64 - __builtin_clzll(size);  // 8 for 129..255
  int32_t fit = kFitExact + bits - 8;
  return fit < kFitClasses ? fit : kFitClasses - 1;
}
// The smallest block a class counts: the smallest request in it.
constexpr uint64_t fit_smallest(int32_t fit) {
  if (fit < kFitExact) return static_cast<uint64_t>(fit) + 1;
  if (fit == kFitExact) return kFitExact + 1;
  return uint64_t{1} << (fit - kFitExact + 7);
}

struct Allocator {
  unsigned char *base;
  uint64_t capacity;
  uint64_t end;
  // 16 + n for every request of n bytes since the arena was made: the same
  // count on any collection schedule, and never less than the end of the
  // chain, which only an appended block moves, by exactly that much. So while
  // it is below 2^31, every handle is too.
  uint64_t requested;
  // The largest capacity the arena may grow to, 0 for no bound but memory: a
  // growth past it ends the run as a failed one does. The fuzz build bounds
  // every arena at 4 MiB, so that inputs that grow without end end.
  uint64_t limit;
  uint64_t swept_at;  // `requested` when the last sweep ended
  uint64_t first_free;
  uint64_t fit_epoch;                // below kFitEpochs
  uint64_t fit_from[kFitClasses];   // epoch << kFitOffsetBits | bound
};

inline uint64_t fit_bound(const Allocator *allocator, int32_t fit) {
  uint64_t tagged = allocator->fit_from[fit];
  return (tagged >> kFitOffsetBits) == allocator->fit_epoch ? tagged & kFitOffsetMask : 0;
}
inline void set_fit_bound(Allocator *allocator, int32_t fit, uint64_t bound) {
  allocator->fit_from[fit] = allocator->fit_epoch << kFitOffsetBits | bound;
}
// Every class's bound counts as 0 from now on.
void new_fit_epoch(Allocator *allocator);

// Below this many bytes requested, every handle, and so every record's bytes
// 8-11 that hold one, read as a positive 32-bit number.
constexpr uint64_t kSmallHandles = uint64_t{1} << 31;

struct BlockHeader {
  uint64_t size;
  uint32_t in_use;
  int32_t marked;
};

BlockHeader read_block_header(const Allocator *allocator, uint64_t offset);
// Writes any header bytes, then finds `end` again by a walk and lowers every
// first-fit bound to 0, which no header can make wrong.
void write_block_header(Allocator *allocator, uint64_t offset, BlockHeader header);

Allocator *ZORVA_CreateAllocator();
void ZORVA_DestroyAllocator(Allocator *allocator);  // for harnesses that run many programs
// The allocator as ZORVA_CreateAllocator makes it, in the same record and with
// the same limit: the old arena is released, a new zero-filled one of 1024
// bytes takes its place.
void ZORVA_ResetAllocator(Allocator *allocator);
Handle ZORVA_malloc(Allocator *allocator, uint64_t size);
void ZORVA_free(Allocator *allocator, Handle handle);
uint64_t ZORVA_used(Allocator *allocator);
unsigned char *ZORVA_last_free(Allocator *allocator);

// True when `end` and every first-fit bound agree with a walk of the chain
// from offset 0.
// For tests and debugging checks; reads only.
bool ZORVA_hints_exact(const Allocator *allocator);
