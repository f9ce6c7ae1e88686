// Programs for the differential test of collection schedules: each keeps a
// structure alive that grows (or is dropped now and then) while its loop makes
// garbage, and at chosen turns reads a handle as a number (some reads that
// the output can depend on, some that it cannot), in a call or at the bottom
// of a recursion, prints, or stops with a run-time error. Seeded: a failing
// seed can be run again.
#pragma once
#include <cstdint>
#include <string>

#include "program_generator.h"

std::string generate_schedule_program(uint32_t seed, ProgramsFor mode);
