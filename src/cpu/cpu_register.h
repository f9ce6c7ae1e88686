// The register machine's registers by role. Expression registers are REG0 to
// REG12: a value compiled at register depth d lands in REG[d], and d never
// exceeds kCpuMaxDepth.
#pragma once
#include <cstdint>

constexpr uint16_t kCpuRegisterCount = 15;  // REG0 to REG14
constexpr int kCpuMaxDepth = 12;

constexpr uint16_t REG_RESULT = 0;    // a function's result; the prologue pops arguments here
constexpr uint16_t REG_SCRATCH = 11;  // the return address in a prologue; a scratch word around a call
constexpr uint16_t REG_DATA = 12;     // the data word at the address in REG13
constexpr uint16_t REG_ADDRESS = 13;  // writing it selects the data word REG12 shows
constexpr uint16_t REG_PC = 14;       // writing it is a jump
constexpr uint16_t REG_NONE = 255;    // no register is written
