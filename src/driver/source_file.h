// Reading a program's source file, for zorva and its companion programs alike.
#pragma once

// The whole file as read in text mode, NUL-terminated where the read ended.
// A file that cannot be opened, sized or read ends the run with
// "error leyendo: PATH".
char *read_source(const char *path);
