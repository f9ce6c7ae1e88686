/*
 * Process entry point: passes the command line to trace_command_main and exits with its status.
 */
#include "driver/trace_command.h"

int main(int argc, char **argv) { return trace_command_main(argc, argv); }
