// The machine program image: the opcode table, the six operations that fill an
// image, and the limit of every table (at the limit it works, one past it the
// run ends with the table's message).
#include <gtest/gtest.h>

#include <cstdio>

#include "capture.h"
#include "cpu/cpu_opcode.h"
#include "cpu/cpu_program.h"

namespace {

// An opcode is its operation plus one flag per immediate operand, and the mask takes the flags off
// again. From the values here IMM_A is 0x60 - 0x20 = 0x40, and II_ADD, printed as 0xC0 in the next
// test, is both flags over RR_ADD's 0.
TEST(CpuOpcode, ValuesCarryTheirModeFlags) {
  EXPECT_EQ(RI_PUSH, IMM_B + RR_PUSH);
  EXPECT_EQ(IR_CALL, IMM_A + 0x20u);
  EXPECT_EQ(II_ADD, IMM_A + IMM_B + RR_ADD);
  EXPECT_EQ(RI_ADD & kCpuOperationMask, RR_ADD);
  EXPECT_EQ(RI_PUSH, 0x99u);
  EXPECT_EQ(IR_CALL, 0x60u);
}

// Names are looked up by the full opcode value, flags included. A value the table lacks gives a
// null name, so a caller must check before printing it.
TEST(CpuOpcode, NamesComeFromTheTable) {
  EXPECT_STREQ(cpu_opcode_name(0x00), "RR_ADD");
  EXPECT_STREQ(cpu_opcode_name(0x15), "RR_JGE");
  EXPECT_STREQ(cpu_opcode_name(0x1A), "RR_POP");
  EXPECT_STREQ(cpu_opcode_name(0x99), "RI_PUSH");
  EXPECT_STREQ(cpu_opcode_name(0xC0), "II_ADD");
  EXPECT_EQ(cpu_opcode_name(0x12), nullptr);  // no RR_JLT is produced
  EXPECT_EQ(cpu_opcode_name(0x20), nullptr);  // call exists only as IR_CALL
  EXPECT_FALSE(cpu_opcode_known(0xFF));
  EXPECT_TRUE(cpu_opcode_known(0x22));
}

TEST(CpuProgram, NewImageIsEmpty) {
  CpuProgram *p = cpu_new_program(test_run());
  EXPECT_EQ(p->count, 0);
  EXPECT_EQ(p->var_count, 0);
  EXPECT_EQ(p->function_count, 0);
  EXPECT_EQ(p->data_size, 0);
  EXPECT_EQ(p->current_function, nullptr);
  EXPECT_EQ(p->comments[0], nullptr);
  // The last slot is checked so that a count array cleared only at its start would fail.
  EXPECT_EQ(p->comment_counts[kCpuMaxInstructions - 1], 0);
}

// Operands start at zero, so a caller sets just the fields its opcode uses.
TEST(CpuProgram, MakeInstructionZeroesTheOperands) {
  CpuInstruction in = cpu_make_instruction(0xC0);
  EXPECT_EQ(in.opcode, 0xC0u);
  EXPECT_EQ(in.operand_a, 0);
  EXPECT_EQ(in.operand_b, 0);
  EXPECT_EQ(in.dest, 0);
}

TEST(CpuProgram, EmitReturnsTheIndexAndLeavesCommentsAlone) {
  CpuProgram *p = cpu_new_program(test_run());
  CpuInstruction in = cpu_make_instruction(RR_HALT);
  // A nonzero operand shows that the whole instruction is copied into the image and not the opcode
  // alone.
  in.operand_a = 7;
  // The returned index is the count before the emit.
  EXPECT_EQ(cpu_emit(p, in), 0);
  EXPECT_EQ(cpu_emit(p, cpu_make_instruction(RR_STORE)), 1);
  EXPECT_EQ(p->count, 2);
  EXPECT_EQ(p->code[0].opcode, static_cast<uint32_t>(RR_HALT));
  EXPECT_EQ(p->code[0].operand_a, 7);
  EXPECT_EQ(p->comment_counts[0], 0);
  EXPECT_EQ(p->comments[0], nullptr);
}

TEST(CpuProgram, NamesGetAddressesInOrderOfFirstInterning) {
  CpuProgram *p = cpu_new_program(test_run());
  EXPECT_EQ(cpu_add_name(p, "x"), 0);
  EXPECT_EQ(cpu_add_name(p, "y"), 1);
  // A name seen before gives back its first address and takes neither a table slot nor a data
  // word.
  EXPECT_EQ(cpu_add_name(p, "x"), 0);
  EXPECT_EQ(p->var_count, 2);
  EXPECT_EQ(p->data_size, 2);
  EXPECT_EQ(cpu_find_name(p, "y"), 1);
  EXPECT_EQ(cpu_find_name(p, "X"), -1);  // case-sensitive
  EXPECT_EQ(cpu_find_name(p, "z"), -1);
  // The failed lookups above must not have interned anything.
  EXPECT_EQ(p->var_count, 2);
  EXPECT_EQ(p->data_size, 2);
}

TEST(CpuProgram, InterningKeepsThePointerItIsGiven) {
  CpuProgram *p = cpu_new_program(test_run());
  static const char name[] = "counter";
  cpu_add_name(p, name);
  // This compares addresses, not text. The table keeps the caller's pointer, so a name's storage
  // has to last as long as the image uses it.
  EXPECT_EQ(p->var_names[0], name);
}

TEST(CpuProgram, MallocWrapsAtSixteenBits) {
  CpuProgram *p = cpu_new_program(test_run());
  // The size is set directly to reach the edge at once. A block's address is the size before it,
  // so one more word starts at 65535 and moves the size to 65536, which is 0 in 16 bits; the next
  // block then starts at 0.
  p->data_size = 65535;
  EXPECT_EQ(cpu_malloc(p, 1), 65535);
  EXPECT_EQ(p->data_size, 0);
  EXPECT_EQ(cpu_malloc(p, 3), 0);
  EXPECT_EQ(p->data_size, 3);
}

TEST(CpuProgram, CommentsBelongToTheNextInstruction) {
  CpuProgram *p = cpu_new_program(test_run());
  cpu_comment(p, "first");
  cpu_comment(p, "second");
  // A comment is filed under the index the next emit will use and does not move the count, so both
  // texts land on instruction 0 and instruction 1 has none.
  EXPECT_EQ(p->count, 0);
  cpu_emit(p, cpu_make_instruction(RR_HALT));
  cpu_emit(p, cpu_make_instruction(RR_HALT));
  ASSERT_EQ(p->comment_counts[0], 2);
  EXPECT_STREQ(p->comments[0][0], "first");
  EXPECT_STREQ(p->comments[0][1], "second");
  EXPECT_EQ(p->comment_counts[1], 0);
}

TEST(CpuProgram, AnInstructionKeepsEveryCommentPastTheFirst64) {
  CpuProgram *p = cpu_new_program(test_run());
  // Each comment needs its own buffer because the image holds pointers: with one shared buffer all
  // 200 entries would show the last text.
  static char texts[200][16];
  for (int i = 0; i < 200; i++) {
    std::snprintf(texts[i], sizeof texts[i], "comment %d", i);
    cpu_comment(p, texts[i]);
  }
  cpu_emit(p, cpu_make_instruction(RR_HALT));
  ASSERT_EQ(p->comment_counts[0], 200);
  // Comparing pointers checks the order as well as that none was lost or copied.
  for (int i = 0; i < 200; i++) EXPECT_EQ(p->comments[0][i], texts[i]) << i;
}

TEST(CpuProgram, FunctionEntryIsTheNextInstruction) {
  CpuProgram *p = cpu_new_program(test_run());
  // One instruction goes in first so that the entry must be 1; in an empty image a forgotten entry
  // of 0 would look right.
  cpu_emit(p, cpu_make_instruction(II_ADD));
  static const char *params[] = {"a", "b"};
  CpuFunction *f = cpu_add_function(p, "add", 2, params);
  EXPECT_EQ(p->function_count, 1);
  EXPECT_EQ(f, &p->functions[0]);
  EXPECT_STREQ(f->name, "add");
  EXPECT_EQ(f->entry, 1);
  EXPECT_EQ(f->param_count, 2);
  // The parameter list is kept by pointer as well, so the array must outlive the image's use of
  // it; here it is static.
  EXPECT_EQ(f->params, params);
}

// Each limit: filling the table to its capacity works, one entry more ends the
// run with status 1 and the table's message.
TEST(CpuProgramLimits, Instructions) {
  CpuProgram *p = cpu_new_program(test_run());
  // capture holds a diagnostic that would end the run, so the test can check that filling the
  // table raised none.
  RunResult full = capture([&] {
    for (int i = 0; i < kCpuMaxInstructions; i++) cpu_emit(p, cpu_make_instruction(RR_HALT));
  });
  EXPECT_FALSE(full.ended);
  EXPECT_EQ(p->count, 4096);
  RunResult past = capture([&] { cpu_emit(p, cpu_make_instruction(RR_HALT)); });
  EXPECT_TRUE(past.ended);
  EXPECT_EQ(past.status, 1);
  EXPECT_EQ(past.output, "error: max instructions reached (4096)\n");
  // The refused instruction is not counted.
  EXPECT_EQ(p->count, 4096);
}

TEST(CpuProgramLimits, ACommentWithNoInstructionLeftIsTheInstructionLimit) {
  CpuProgram *p = cpu_new_program(test_run());
  // Setting the count directly stands in for 4096 emits. A comment belongs to the instruction at
  // index count, and at 4096 there is no such slot, so it ends with the instruction table's
  // message.
  p->count = kCpuMaxInstructions;
  RunResult past = capture([&] { cpu_comment(p, "HALT"); });
  EXPECT_TRUE(past.ended);
  EXPECT_EQ(past.output, "error: max instructions reached (4096)\n");
}

TEST(CpuProgramLimits, Variables) {
  CpuProgram *p = cpu_new_program(test_run());
  // One name more than the table holds, for the failing call at the end. The longest, "v256", fits
  // its 8 bytes with the terminator.
  static char names[kCpuMaxNames + 1][8];
  for (int i = 0; i <= kCpuMaxNames; i++) std::snprintf(names[i], sizeof names[i], "v%d", i);
  RunResult full = capture([&] {
    for (int i = 0; i < kCpuMaxNames; i++) cpu_add_name(p, names[i]);
    // At a full table the search for a known name has to come before the limit check, or this call
    // would end the run.
    cpu_add_name(p, names[0]);  // a known name needs no new slot
  });
  EXPECT_FALSE(full.ended);
  EXPECT_EQ(p->var_count, 256);
  EXPECT_EQ(p->data_size, 256);
  RunResult past = capture([&] { cpu_add_name(p, names[kCpuMaxNames]); });
  EXPECT_TRUE(past.ended);
  EXPECT_EQ(past.status, 1);
  EXPECT_EQ(past.output, "error: max variables reached (256)\n");
  EXPECT_EQ(p->var_count, 256);
}

TEST(CpuProgramLimits, Functions) {
  CpuProgram *p = cpu_new_program(test_run());
  RunResult full = capture([&] {
    // Functions are not merged by name: the same "f" takes a new slot each time, unlike a variable
    // name.
    for (int i = 0; i < kCpuMaxFunctions; i++) cpu_add_function(p, "f", 0, nullptr);
  });
  EXPECT_FALSE(full.ended);
  EXPECT_EQ(p->function_count, 64);
  RunResult past = capture([&] { cpu_add_function(p, "f", 0, nullptr); });
  EXPECT_TRUE(past.ended);
  EXPECT_EQ(past.status, 1);
  EXPECT_EQ(past.output, "error: max functions reached (64)\n");
  EXPECT_EQ(p->function_count, 64);
}

}  // namespace
