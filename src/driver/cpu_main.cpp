/*
 * Passes the process's arguments straight to cpu_command_main, which does the work.
 */
#include "driver/cpu_command.h"

int main(int argc, char **argv) { return cpu_command_main(argc, argv); }
