// Value records: their bytes, the moving rule inside the constructors, release
// and printing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "capture.h"
#include "common/bytes.h"
#include "heap/collector.h"
#include "heap/value.h"
#include "heap_fixture.h"

namespace {

class Values : public HeapTest {
 protected:
  std::string printed(Handle h, const char *prefix = "", const char *suffix = "") {
    return capture([&] { obj_print(test_out(), a, h, prefix, suffix); }).output;
  }
};

TEST_F(Values, IntegerRecordBytes) {
  Handle h = obj_new_int(a, -2);
  EXPECT_EQ(h, 16u);
  EXPECT_EQ(header_of(h).size, 40u);
  EXPECT_EQ(load_i32(a->base, h), OBJ_INT);
  EXPECT_EQ(load_i32(a->base, h + 8), -2);
  EXPECT_TRUE(all_zero(h + 4, h + 8));
  EXPECT_TRUE(all_zero(h + 12, h + 40));
}

TEST_F(Values, FloatIsWidenedToDouble) {
  Handle h = obj_new_float(a, 2.5f);
  EXPECT_EQ(load_i32(a->base, h), OBJ_FLOAT);
  EXPECT_EQ(load_f64(a->base, h + 8), 2.5);
  EXPECT_TRUE(all_zero(h + 16, h + 40));
}

TEST_F(Values, StringAt16WithCharactersAt72) {
  Handle h = obj_new_string(a, "abc");
  EXPECT_EQ(h, 16u);
  EXPECT_EQ(load_i32(a->base, h), OBJ_STRING);
  EXPECT_EQ(load_u64(a->base, h + 8), 72u);
  EXPECT_EQ(load_i32(a->base, h + 16), 3);
  EXPECT_TRUE(all_zero(h + 20, h + 40));
  EXPECT_EQ(header_of(72).size, 4u);
  EXPECT_EQ(std::memcmp(a->base + 72, "abc", 4), 0);
}

TEST_F(Values, EmptyStringHasOneTerminatorByte) {
  Handle h = obj_new_string(a, "");
  EXPECT_EQ(obj_string_length(a, h), 0);
  Handle chars = load_u64(a->base, h + 8);
  EXPECT_EQ(header_of(chars).size, 1u);
  EXPECT_EQ(a->base[chars], 0);
}

TEST_F(Values, StringWhoseCharactersGrowTheArena) {
  ZORVA_malloc(a, 928);  // the record then ends at 1000; its characters do not fit
  Handle h = obj_new_string(a, "twenty bytes of text");
  EXPECT_EQ(h, 960u);
  EXPECT_EQ(a->capacity, 2048u);
  EXPECT_EQ(load_i32(a->base, h), OBJ_STRING);
  EXPECT_EQ(load_u64(a->base, h + 8), 1016u);
  EXPECT_EQ(load_i32(a->base, h + 16), 20);
  EXPECT_STREQ(obj_string_chars(a, h), "twenty bytes of text");
}

// The blocks of obj_new_string, in the same order, with the characters left
// zero for the caller; the terminator is the block's last byte.
TEST_F(Values, StringOfLengthHasZeroCharactersAt72) {
  Handle h = obj_new_string_of_length(a, 5);
  EXPECT_EQ(h, 16u);
  EXPECT_EQ(load_i32(a->base, h), OBJ_STRING);
  EXPECT_EQ(load_u64(a->base, h + 8), 72u);
  EXPECT_EQ(obj_string_length(a, h), 5);
  EXPECT_EQ(header_of(72).size, 6u);
  EXPECT_TRUE(all_zero(72, 78));
}

TEST_F(Values, ListSlotsStartAtZero) {
  Handle h = obj_new_list(a, 3);
  EXPECT_EQ(load_i32(a->base, h), OBJ_LIST);
  EXPECT_EQ(load_u64(a->base, h + 8), 72u);
  EXPECT_EQ(load_i32(a->base, h + 16), 0);
  EXPECT_EQ(load_i32(a->base, h + 20), 3);
  EXPECT_EQ(header_of(72).size, 24u);
  EXPECT_TRUE(all_zero(72, 96));
}

// Where an instance's three blocks land behind a filler block (0: none), so that
// growth happens at no block, at the name block or at the value block.
struct InstanceCase {
  uint64_t filler;
  Handle record, names, values;
  uint64_t capacity;
};

class InstanceLayout : public Values, public ::testing::WithParamInterface<InstanceCase> {};

TEST_P(InstanceLayout, FieldsAreWrittenIntoTheMovedRecord) {
  const InstanceCase &c = GetParam();
  if (c.filler) ZORVA_malloc(a, c.filler);
  Handle h = obj_new_instance(a, 3, 8, 16);
  EXPECT_EQ(h, c.record);
  EXPECT_EQ(a->capacity, c.capacity);
  EXPECT_EQ(load_i32(a->base, h), OBJ_INSTANCE);
  EXPECT_EQ(load_i32(a->base, h + 8), 3);
  EXPECT_EQ(load_u64(a->base, h + 16), c.names);
  EXPECT_EQ(load_u64(a->base, h + 24), c.values);
  EXPECT_EQ(load_i32(a->base, h + 32), 0);
  EXPECT_EQ(load_i32(a->base, h + 36), 8);
  EXPECT_EQ(header_of(c.names).size, 32u);
  EXPECT_EQ(header_of(c.values).size, 128u);
}

INSTANTIATE_TEST_SUITE_P(Cases, InstanceLayout,
                         ::testing::Values(InstanceCase{0, 16, 72, 120, 1024},
                                           InstanceCase{928, 960, 1016, 1064, 2048},
                                           InstanceCase{880, 912, 968, 1016, 2048}));

TEST_F(Values, FreeReleasesSideBlocksThenRecord) {
  Handle s = obj_new_string(a, "abc");
  Handle l = obj_new_list(a, 2);
  Handle i = obj_new_instance(a, 0, 8, 16);
  Handle blocks[] = {s, 72, l, load_u64(a->base, l + 8), i, load_u64(a->base, i + 16), load_u64(a->base, i + 24)};
  obj_free(a, s);
  obj_free(a, l);
  obj_free(a, i);
  for (Handle b : blocks) {
    EXPECT_EQ(header_of(b).in_use, 0u) << "block " << b;
    EXPECT_TRUE(all_zero(b, b + header_of(b).size)) << "block " << b;
  }
}

TEST_F(Values, ListAppendChangesNothing) {
  Handle l = obj_new_list(a, 1);
  Handle x = obj_new_int(a, 5);
  unsigned char before[1024];
  std::memcpy(before, a->base, 1024);
  obj_list_append(l, x);
  EXPECT_EQ(std::memcmp(before, a->base, 1024), 0);
}

void set_slot(Allocator *a, Handle list, int32_t slot, Handle item) {
  store_u64(a->base, load_u64(a->base, list + 8) + static_cast<uint64_t>(slot) * 8, item);
}

TEST_F(Values, PrintsScalarsAndStrings) {
  EXPECT_EQ(printed(obj_new_int(a, 7)), "7");
  EXPECT_EQ(printed(obj_new_int(a, -2147483647 - 1)), "-2147483648");
  EXPECT_EQ(printed(obj_new_float(a, 2.5f)), "2.500000");
  Handle s = obj_new_string(a, "ab");
  EXPECT_EQ(printed(s), "ab");
  EXPECT_EQ(printed(s, "<", ">"), "<ab>");
  EXPECT_EQ(printed(s, "", ">"), "ab>");
  EXPECT_EQ(printed(obj_new_instance(a, 0, 8, 16)), "");
  EXPECT_EQ(printed(0), "");
  Handle odd = obj_new_int(a, 0);
  store_i32(a->base, odd, 4);
  EXPECT_EQ(printed(odd), "") << "kind 4 is not assigned";
}

TEST_F(Values, PrintsListsWithQuotedStrings) {
  Handle l = obj_new_list(a, 2);
  set_slot(a, l, 0, obj_new_string(a, "ab"));
  set_slot(a, l, 1, obj_new_string(a, "c"));
  EXPECT_EQ(printed(l), "[\"ab\", \"c\"]\n");
  EXPECT_EQ(printed(obj_new_list(a, 0)), "[]\n");
  Handle gaps = obj_new_list(a, 2);
  set_slot(a, gaps, 1, obj_new_int(a, 9));
  EXPECT_EQ(printed(gaps), "[, 9]\n") << "an empty slot prints nothing";
}

TEST_F(Values, NestedListEndsItsOwnLine) {
  Handle inner = obj_new_list(a, 1);
  set_slot(a, inner, 0, obj_new_string(a, "a"));
  Handle outer = obj_new_list(a, 2);
  set_slot(a, outer, 0, inner);
  set_slot(a, outer, 1, obj_new_int(a, 4));
  EXPECT_EQ(printed(outer), "[[\"a\"]\n, 4]\n");
}

TEST_F(Values, SelfSlotPrintsHandleInDecimal) {
  ZORVA_malloc(a, 1008);  // the list's record goes to 1040
  Handle l = obj_new_list(a, 2);
  ASSERT_EQ(l, 1040u);
  set_slot(a, l, 0, l);
  set_slot(a, l, 1, obj_new_int(a, 1));
  EXPECT_EQ(printed(l), "[<self:0x1040>, 1]\n");
}

}  // namespace

namespace {

// obj_new_string_concat must leave the arena exactly as obj_new_string of the
// joined text does: the same handles and the same bytes, growth included.
struct ConcatCase {
  const char *name;
  std::string left;
  std::string right;  // empty with right_is_int: the integer 7 instead
  bool right_is_int;
  std::string joined;
};

class StringConcat : public HeapTest, public ::testing::WithParamInterface<ConcatCase> {};

TEST_P(StringConcat, MatchesANewStringOfTheJoinedText) {
  const ConcatCase &c = GetParam();
  Allocator *expected = ZORVA_CreateAllocator(test_run());
  Handle left = obj_new_string(a, c.left.c_str());
  Handle right = c.right_is_int ? obj_new_int(a, 7) : obj_new_string(a, c.right.c_str());
  obj_new_string(expected, c.left.c_str());
  if (c.right_is_int) {
    obj_new_int(expected, 7);
  } else {
    obj_new_string(expected, c.right.c_str());
  }
  Handle got = obj_new_string_concat(a, left, right);
  Handle want = obj_new_string(expected, c.joined.c_str());
  EXPECT_EQ(got, want);
  EXPECT_EQ(obj_string_length(a, got), static_cast<int32_t>(c.joined.size()));
  EXPECT_STREQ(obj_string_chars(a, got), c.joined.c_str());
  ASSERT_EQ(a->capacity, expected->capacity);
  EXPECT_EQ(std::memcmp(a->base, expected->base, a->capacity), 0);
  ZORVA_DestroyAllocator(expected);
}

// obj_new_string_append with the right operand's text (none for the integer)
// makes what the concatenation makes, with no record for the right operand:
// the arena is that of the left string and then the joined one.
TEST_P(StringConcat, AppendingTheRightTextMatchesANewStringOfTheJoinedText) {
  const ConcatCase &c = GetParam();
  Allocator *expected = ZORVA_CreateAllocator(test_run());
  Handle left = obj_new_string(a, c.left.c_str());
  obj_new_string(expected, c.left.c_str());
  const std::string text = c.right_is_int ? "" : c.right;
  Handle got = obj_new_string_append(a, left, text.c_str(), static_cast<int32_t>(text.size()));
  Handle want = obj_new_string(expected, c.joined.c_str());
  EXPECT_EQ(got, want);
  EXPECT_EQ(obj_string_length(a, got), static_cast<int32_t>(c.joined.size()));
  EXPECT_STREQ(obj_string_chars(a, got), c.joined.c_str());
  ASSERT_EQ(a->capacity, expected->capacity);
  EXPECT_EQ(std::memcmp(a->base, expected->base, a->capacity), 0);
  ZORVA_DestroyAllocator(expected);
}

// Short texts are copied by overlapping word moves; every length around the
// word sizes must give exactly the text's bytes and its terminating zero and
// write nothing past the block (the next header stays whole, so the chain is
// still tidy once everything is collected).
TEST_F(HeapTest, StringsOfEveryShortLengthHoldTheirText) {
  std::string alphabet;
  for (int32_t i = 0; i < 40; i++) alphabet += static_cast<char>('A' + i);
  for (size_t left = 0; left <= 20; left++) {
    for (size_t right = 0; right <= 20; right++) {
      std::string l = alphabet.substr(0, left), r = alphabet.substr(20, right);
      Handle lh = obj_new_string(a, l.c_str());
      ASSERT_STREQ(obj_string_chars(a, lh), l.c_str()) << left;
      Handle rh = obj_new_string(a, r.c_str());
      Handle joined = obj_new_string_concat(a, lh, rh);
      std::string want = l + r;
      const char *chars = obj_string_chars(a, joined);
      ASSERT_EQ(std::memcmp(chars, want.c_str(), want.size() + 1), 0) << left << " + " << right;
      gc_collect(a, nullptr, 0);
      ASSERT_TRUE(gc_chain_is_tidy(a)) << left << " + " << right;
      ASSERT_EQ(ZORVA_used(a), a->end);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StringConcat,
    ::testing::Values(ConcatCase{"both_empty", "", "", false, ""}, ConcatCase{"ab_c", "ab", "c", false, "abc"},
                      ConcatCase{"empty_left", "", "xyz", false, "xyz"},
                      ConcatCase{"integer_right_adds_nothing", "ab", "", true, "ab"},
                      ConcatCase{"grows_at_the_characters", std::string(400, 'p'), std::string(400, 'q'), false,
                                 std::string(400, 'p') + std::string(400, 'q')}),
    [](const ::testing::TestParamInfo<ConcatCase> &info) { return std::string(info.param.name); });

}  // namespace

namespace {

// obj_new_string_sized with the text's own length is obj_new_string: the same
// handles and the same bytes, growth at the character block included.
class SizedString : public HeapTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(SizedString, MatchesANewStringOfTheSameText) {
  const std::string &text = GetParam();
  Allocator *expected = ZORVA_CreateAllocator(test_run());
  obj_new_int(a, 3);
  obj_new_int(expected, 3);
  Handle got = obj_new_string_sized(a, text.c_str(), static_cast<int32_t>(text.size()));
  Handle want = obj_new_string(expected, text.c_str());
  EXPECT_EQ(got, want);
  EXPECT_EQ(obj_string_length(a, got), static_cast<int32_t>(text.size()));
  ASSERT_EQ(a->capacity, expected->capacity);
  EXPECT_EQ(std::memcmp(a->base, expected->base, a->capacity), 0);
  ZORVA_DestroyAllocator(expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, SizedString,
                         ::testing::Values(std::string(), std::string("ab"), std::string(31, 'x'),
                                           std::string(900, 'g')));

}  // namespace
