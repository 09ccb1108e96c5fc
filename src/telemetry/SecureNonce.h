// Request nonces from the operating system's random source.
#pragma once

#include <string>

namespace telemetry {

// n characters of "0-9A-Za-z" drawn from the OS random source (getrandom), without modulo bias.
// Empty for n < 1 or when the source fails (logged).
std::string SecureRandomString(int n);

}  // namespace telemetry
