// Garbage collection at OP_NOP: the machine lists every object the program can
// still reach and hands the list to the collector.
#pragma once

#include "vm/vm_state.h"

void collect_garbage(VM *vm);
