/*
 * Hashes a byte string with OpenSSL's one-shot EVP_Digest and spells each digest byte as two
 * hexadecimal digits, high nibble first; a failing call throws std::runtime_error.
 */
#include "model/digest.h"

#include <openssl/evp.h>

#include <stdexcept>

std::string sha256_hex(const std::string &bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 failed");
  static const char hex[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 15];
  }
  return text;
}
