// Whether what goes to a file descriptor may be coloured when nobody said: the
// same rule for the heap dump of zorva-trace (--color=auto) and for the
// located diagnostics on standard error.
#pragma once

// True only when `fd` is a terminal, NO_COLOR is not set to a non-empty value
// and TERM is not "dumb".
bool colour_allowed(int fd);
