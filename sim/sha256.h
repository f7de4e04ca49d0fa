// SHA-256 of a byte string, for the provenance record of the files a run reads.
#ifndef BURDENSIM_SHA256_H
#define BURDENSIM_SHA256_H

#include <string>

// The SHA-256 digest of bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(const std::string &bytes);

#endif
