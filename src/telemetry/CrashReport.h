// The summary of a crash record file: architecture, time, crashed thread, and the backtrace and
// image lines that name the modules of interest.
#pragma once

#include <string>
#include <vector>

namespace CrashHandler {

// Reads the crash record at `path` and appends to `out` ",arch:..", ",time:..", ",thread:.." (each
// when known), ",backtrace:\n" with the backtrace lines and ",images:\n" with the image lines that
// name one of `modules` (an empty list, or an empty name in it, matches every line). True only
// when some backtrace line holds "0x" and names a module; `out` is left alone otherwise. Failures
// are printed to standard output.
bool ParseCrashInfo(const std::string& path, const std::vector<std::string>& modules, std::string& out);

}  // namespace CrashHandler
