// The SHA-256 digest of the bytes a run reads (models, DFE files), recorded so that a run can
// be matched to its inputs.
#pragma once

#include <string>

// The SHA-256 of bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(const std::string &bytes);
