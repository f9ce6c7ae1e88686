// The hexadecimal listing: banner, comment lines above their instruction when
// asked for, four groups of at least four upper-case digits, nothing after.
#include <gtest/gtest.h>

#include "capture.h"
#include "cpu/code_generator.h"
#include "cpu/cpu_opcode.h"
#include "cpu/program_listing.h"
#include "cpu_test_support.h"

namespace {

// Captures just what this one call prints, so a test can list the same program several times and
// compare each result whole.
std::string listing(const CpuProgram *program, int with_comments) {
  return capture([&] { cpu_print_code(test_out(), program, with_comments); }).output;
}

TEST(CpuListing, AssignmentWithoutComments) {
  Compiled c = compile_source("x = 5\n");
  ASSERT_NE(c.program, nullptr);
  // Columns are opcode, a, b and dest. The rows load 5 into REG0, put data address 0 in register
  // 13 (0x000D) and the value in register 12 (0x000C), then store and halt.
  EXPECT_EQ(listing(c.program, 0),
            "========= BINARY =========\n"
            "0x00C0 0x0005 0x0000 0x0000\n"
            "0x00C0 0x0000 0x0000 0x000D\n"
            "0x0080 0x0000 0x0000 0x000C\n"
            "0x0018 0x0000 0x0000 0x0000\n"
            "0x0022 0x0000 0x0000 0x0000\n");
}

// The negative flag shows that the test is against zero, not for 1 or a positive value. Even empty
// source yields one halt to carry a comment.
TEST(CpuListing, AnyNonZeroFlagPrintsComments) {
  Compiled c = compile_source("");
  ASSERT_NE(c.program, nullptr);
  std::string want = "========= BINARY =========\n# HALT\n0x0022 0x0000 0x0000 0x0000\n";
  EXPECT_EQ(listing(c.program, 1), want);
  EXPECT_EQ(listing(c.program, -3), want);
}

TEST(CpuListing, HandBuiltImage) {
  CpuProgram *p = cpu_new_program(test_run());
  // Comments wait for the next emitted instruction, so both of these land on index 0, in the order
  // given.
  cpu_comment(p, "first");
  cpu_comment(p, "second");
  CpuInstruction jump = cpu_make_instruction(II_ADD);
  jump.operand_a = 0x40;
  jump.dest = 14;
  cpu_emit(p, jump);
  // Four digits is a minimum width: 0xabc is padded to 0x0ABC, while 0x12345 keeps its fifth
  // digit.
  CpuInstruction wide = cpu_make_instruction(0x12345);  // a 32-bit opcode prints in full
  wide.operand_a = 0xFFFF;
  wide.operand_b = 0xabc;
  wide.dest = 255;
  cpu_emit(p, wide);
  cpu_comment(p, "third");
  cpu_emit(p, cpu_make_instruction(RR_HALT));
  EXPECT_EQ(listing(p, 1),
            "========= BINARY =========\n"
            "# first\n"
            "# second\n"
            "0x00C0 0x0040 0x0000 0x000E\n"
            "0x12345 0xFFFF 0x0ABC 0x00FF\n"
            "# third\n"
            "0x0022 0x0000 0x0000 0x0000\n");
  EXPECT_EQ(p->count, 3);  // printing changes nothing
  EXPECT_EQ(p->comment_counts[0], 2);
}

TEST(CpuListing, EmptyImagePrintsOnlyTheBanner) {
  // Without an emitted instruction there is not even a halt row, unlike a compiled empty source.
  CpuProgram *p = cpu_new_program(test_run());
  EXPECT_EQ(listing(p, 1), "========= BINARY =========\n");
}

}  // namespace
