// A fresh 1024-byte arena for every heap test, released afterwards.
#pragma once
#include <gtest/gtest.h>

#include "capture.h"
#include "heap/allocator.h"

// Holds the arena `a` that derived tests work on, with helpers to read a block's header and check
// a byte range.
class HeapTest : public ::testing::Test {
 protected:
  void SetUp() override { a = ZORVA_CreateAllocator(test_run()); }
  void TearDown() override { ZORVA_DestroyAllocator(a); }

  // A handle is its payload's offset; the header lies just before it.
  BlockHeader header_of(Handle handle) const { return read_block_header(a, handle - kBlockHeaderSize); }

  bool all_zero(uint64_t from, uint64_t to) const {
    for (uint64_t i = from; i < to; i++) {
      if (a->base[i] != 0) return false;
    }
    return true;
  }

  Allocator *a = nullptr;
};
