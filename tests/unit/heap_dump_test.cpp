// The coloured dump, row by row and cell by cell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture.h"
#include "heap/collector.h"
#include "heap/heap_dump.h"
#include "heap/value.h"
#include "heap_fixture.h"

namespace {

// Builds the exact text a heap dump should print and compares it with what the dump writes. The
// cell helpers wrap two hex digits in a colour code and a reset, and the fixture captures the dump
// and cuts it into rows, so that a test can compare single rows. The later tests compare the whole
// text instead, for the uncoloured style and for the positions reported through the run's hook,
// and the last one checks the rounding helper alone.
const char *const kUntouched = "\x1b[32m";
const char *const kHeader = "\x1b[46m";
const char *const kPayload = "\x1b[41m";
const char *const kFree = "\x1b[47;5;224m";

std::string cell(const char *colour, const char *hex) { return std::string(colour) + hex + "\x1b[0m"; }

std::string cells(const char *colour, const char *hex, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += cell(colour, hex);
  return s;
}

class HeapDump : public HeapTest {
 protected:
  // The dump split into rows, each without its brackets; EXPECTs every row to
  // have them.
  std::vector<std::string> rows() {
    std::string text = capture([&] { ZORVA_visualize(test_out(), a); }).output;
    std::vector<std::string> result;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      EXPECT_NE(end, std::string::npos) << "the dump ends with a line end";
      // EXPECT_NE only records the failure; without this break, npos + 1 would wrap `start` to 0
      // and the loop would never end.
      if (end == std::string::npos) break;
      std::string row = text.substr(start, end - start);
      EXPECT_EQ(row.front(), '[');
      EXPECT_EQ(row.back(), ']');
      result.push_back(row.substr(1, row.size() - 2));
      start = end + 1;
    }
    return result;
  }
};

TEST_F(HeapDump, FreshArenaIsTwentySixGreenRows) {
  // At 40 cells a row, 1024 bytes make 25 full rows and one of 24.
  std::vector<std::string> got = rows();
  ASSERT_EQ(got.size(), 26u);
  for (size_t i = 0; i < 25; i++) EXPECT_EQ(got[i], cells(kUntouched, "00", 40)) << "row " << i;
  EXPECT_EQ(got[25], cells(kUntouched, "00", 24));
}

TEST_F(HeapDump, IntegerSevenShowsHeaderAndPayload) {
  obj_new_int(a, 7);
  std::vector<std::string> got = rows();
  ASSERT_EQ(got.size(), 26u);
  // The size comes first, low byte first (0x28 = 40), and the in-use word starts at byte 8. The
  // value lies 8 bytes into the payload, of which row 0 has room for 24 bytes.
  std::string header = cell(kHeader, "28") + cells(kHeader, "00", 7) + cell(kHeader, "01") + cells(kHeader, "00", 7);
  std::string payload_start = cells(kPayload, "00", 8) + cell(kPayload, "07") + cells(kPayload, "00", 15);
  EXPECT_EQ(got[0], header + payload_start);
  EXPECT_EQ(got[1], cells(kPayload, "00", 16) + cells(kUntouched, "00", 24));
  EXPECT_EQ(got[2], cells(kUntouched, "00", 40));
}

TEST_F(HeapDump, FreedBlockIsDrawnInTheFreeColour) {
  Handle h = ZORVA_malloc(a, 24);
  ZORVA_free(a, h);
  std::vector<std::string> got = rows();
  // Freeing clears the in-use word but keeps the size, 0x18 = 24; header and payload, 16 + 24
  // bytes, fill the row exactly.
  EXPECT_EQ(got[0], cell(kFree, "18") + cells(kFree, "00", 39));
  EXPECT_EQ(got[1], cells(kUntouched, "00", 40));
}

TEST_F(HeapDump, MergedRunShowsAbsorbedHeadersAsFreeZeros) {
  obj_new_int(a, 1);
  obj_new_int(a, 2);
  gc_collect(a, nullptr, 0);  // one free block of 96 at offset 0, ending at 112
  std::vector<std::string> got = rows();
  // Each integer takes 16 + 40 bytes, so the merged size is 2 * 56 - 16 = 0x60, and the run covers
  // two rows and 32 cells.
  EXPECT_EQ(got[0], cell(kFree, "60") + cells(kFree, "00", 39));
  EXPECT_EQ(got[1], cells(kFree, "00", 40));
  EXPECT_EQ(got[2], cells(kFree, "00", 32) + cells(kUntouched, "00", 8));
}

TEST_F(HeapDump, GrownArenaHasFiftyTwoRowsEndingInEight) {
  // With its header the block needs 1025 bytes, one too many, so the arena doubles to 2048 = 51 *
  // 40 + 8.
  ZORVA_malloc(a, 1009);
  std::vector<std::string> got = rows();
  ASSERT_EQ(got.size(), 52u);
  EXPECT_EQ(got[51], cells(kUntouched, "00", 8));
}

TEST_F(HeapDump, HexDigitsAreLowerCase) {
  Handle h = ZORVA_malloc(a, 24);
  a->base[h] = 0xab;
  std::vector<std::string> got = rows();
  // A header or payload cell is 11 characters long (5 of colour, 2 digits, 4 of reset), and 16
  // header cells come before the payload.
  EXPECT_EQ(got[0].substr(16 * 11, 11), cell(kPayload, "ab"));
}

std::string plain(const char *cell, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += cell;
  return s;
}

// Without colours every class keeps its cell and gets its own mark, so a free
// header's "18" is told apart from a header's and a payload's by the mark alone.
TEST_F(HeapDump, PlainStyleMarksEachCellByItsClass) {
  Handle freed = ZORVA_malloc(a, 24);
  Handle kept = ZORVA_malloc(a, 24);
  // The same byte as the size of both blocks, so that "18" appears under three different marks.
  a->base[kept] = 0x18;
  ZORVA_free(a, freed);
  std::string want;
  for (const std::string &row : {"~18" + plain("~00", 39),
                                 "h18" + plain("h00", 7) + "h01" + plain("h00", 7) + "p18" + plain("p00", 23)}) {
    want.append("[").append(row).append("]\n");
  }
  for (int row = 2; row < 25; row++) want.append("[").append(plain(".00", 40)).append("]\n");
  want.append("[").append(plain(".00", 24)).append("]\n");
  EXPECT_EQ(capture([&] { heap_dump(test_out(), a, DUMP_PLAIN); }).output, want);
}

struct Reported {
  // -1 is no valid position, so a hook that was not called cannot pass for a dump at 0.
  long long from = -1, to = -1;
  uint64_t capacity = 0;
  int calls = 0;
};

void note_dump(void *user, long long from, long long to, uint64_t capacity) {
  Reported *r = static_cast<Reported *>(user);
  r->from = from;
  r->to = to;
  r->capacity = capacity;
  r->calls++;
}

// The dump on the run's output is reported with the positions of exactly its
// bytes, so that what the program prints around it is told apart.
TEST_F(HeapDump, OnTheOutputItIsReportedWithItsPlace) {
  std::string alone = capture([&] { ZORVA_visualize(test_out(), a); }).output;
  Reported reported;
  std::string output = capture([&] {
                         test_run()->hooks.user = &reported;
                         test_run()->hooks.dumped = note_dump;
                         std::fputs("before\n", test_out());
                         heap_dump_on_output(a, DUMP_COLOUR);
                         std::fputs("after", test_out());
                       }).output;
  EXPECT_EQ(reported.calls, 1);
  EXPECT_EQ(reported.capacity, 1024u);
  // "before\n" is 7 bytes long; `to` is one past the dump's last byte.
  ASSERT_EQ(reported.from, 7);
  ASSERT_EQ(reported.to, 7 + static_cast<long long>(alone.size()));
  EXPECT_EQ(output, "before\n" + alone + "after");
}

struct CeilCase {
  float x;
  int32_t want;
};

TEST(HeapDumpCeil, IntegerPartPlusOneAboveIt) {
  // 25.6 and 51.2 are 1024 / 40 and 2048 / 40, the row counts above before rounding. -1.5
  // truncates to -1, which it does not exceed, so nothing is added.
  const CeilCase cases[] = {{25.6f, 26}, {51.2f, 52}, {3.0f, 3}, {0.0f, 0}, {0.5f, 1}, {-1.5f, -1}, {102.4f, 103}};
  for (const CeilCase &c : cases) EXPECT_EQ(_ceil(c.x), c.want) << c.x;
}

}  // namespace
