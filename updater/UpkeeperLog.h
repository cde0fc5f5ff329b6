#pragma once

// One debug line on the standard error output, prefixed "upkeeper: ". The
// library has no Qt, so it cannot use the host program's debug handler.
void UpkeeperLog(const char *format, ...) __attribute__((format(printf, 1, 2)));
