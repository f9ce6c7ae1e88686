// When a block start collects. The full schedule collects at every block
// start. The schedule driven by allocation collects only once the bytes
// requested since its last collection reach what that collection left in use,
// and at least its floor: a collection costs time in proportion to the arena's
// used part, so all collections together cost in proportion to the bytes
// allocated, and the arena holds at most about twice the live data plus the
// floor. Only the interpreters' block starts consult it; the collector itself
// is the same on every schedule.
#pragma once
#include <cstdint>

#include "heap/allocator.h"

// The floor: a run whose live data stays small collects every time this many
// bytes have been requested, so its arena stays within a few KiB.
constexpr uint64_t kScheduleFloor = 2048;

// Zero-filled, it is the full schedule.
struct CollectionSchedule {
  int32_t by_allocation;  // 0: the full schedule
  uint64_t floor;
  uint64_t due_at;  // Allocator::requested from which the next collection is due
};

constexpr CollectionSchedule kFullSchedule = {0, 0, 0};
constexpr CollectionSchedule kScheduleByAllocation = {1, kScheduleFloor, 0};

inline bool collection_due(const CollectionSchedule &schedule, const Allocator *allocator) {
  return schedule.by_allocation == 0 || allocator->requested >= schedule.due_at;
}

// After a collection that left `kept` bytes in use (gc_sweep's count).
inline void collection_done(CollectionSchedule *schedule, const Allocator *allocator, uint64_t kept) {
  schedule->due_at = allocator->requested + (kept > schedule->floor ? kept : schedule->floor);
}
