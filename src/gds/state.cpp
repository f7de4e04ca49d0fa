// Saving and restoring the whole state of the one stream as an opaque block of bytes.
//
// The block, little-endian whatever the machine: the tag "BRS1", the generator's last 31
// words (oldest first), poidev's four cached constants, gauss's held-over flag and deviate,
// and the count of randis calls. The values looked ahead at need no room of their own: they
// follow from the generator's words, so a restored stream gives them again.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "gds.h"
#include "internal/caches.h"
#include "internal/stream.h"

namespace {

constexpr char kTag[4] = {'B', 'R', 'S', '1'};

#ifndef BURDENSIM_PLATFORM_RANDOM
constexpr int kWords = burden::AdditiveStream::kDegree;
constexpr int kSize = 4 + 4 * kWords + 8 * 4 + 4 + 8 + 4;

void put32(unsigned char *&p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) *p++ = static_cast<unsigned char>(v >> (8 * i));
}
void put64(unsigned char *&p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) *p++ = static_cast<unsigned char>(v >> (8 * i));
}
void put_double(unsigned char *&p, double d) {
  std::uint64_t v;
  std::memcpy(&v, &d, sizeof v);
  put64(p, v);
}
std::uint32_t get32(const unsigned char *&p) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(*p++) << (8 * i);
  return v;
}
std::uint64_t get64(const unsigned char *&p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(*p++) << (8 * i);
  return v;
}
double get_double(const unsigned char *&p) {
  const std::uint64_t v = get64(p);
  double d;
  std::memcpy(&d, &v, sizeof d);
  return d;
}
#endif

}  // namespace

#ifdef BURDENSIM_PLATFORM_RANDOM

extern "C" int ranstatesize(void) { return 0; }
extern "C" void ranstatesave(unsigned char *) {}
extern "C" int ranstateload(const unsigned char *, int) { return 0; }

#else

extern "C" int ranstatesize(void) { return kSize; }

extern "C" void ranstatesave(unsigned char *buf) {
  unsigned char *p = buf;
  std::memcpy(p, kTag, 4);
  p += 4;
  std::uint32_t words[kWords];
  burden::stream.save(words);
  for (std::uint32_t w : words) put32(p, w);
  const burden::PoissonCache c = burden::poisson_cache();
  for (double d : {c.oldm, c.sq, c.alxm, c.g}) put_double(p, d);
  const burden::HeldNormal h = burden::held_normal();
  put32(p, static_cast<std::uint32_t>(h.iset));
  put_double(p, h.gset);
  put32(p, static_cast<std::uint32_t>(burden::randis_calls()));
}

extern "C" int ranstateload(const unsigned char *buf, int len) {
  if (buf == nullptr || len != kSize || std::memcmp(buf, kTag, 4) != 0) return 0;
  const unsigned char *p = buf + 4;
  std::uint32_t words[kWords];
  for (std::uint32_t &w : words) w = get32(p);
  burden::PoissonCache c;
  c.oldm = get_double(p);
  c.sq = get_double(p);
  c.alxm = get_double(p);
  c.g = get_double(p);
  burden::HeldNormal h;
  h.iset = static_cast<int>(get32(p));
  h.gset = get_double(p);
  const int calls = static_cast<int>(get32(p));
  if (h.iset != 0 && h.iset != 1) return 0;
  burden::stream.restore(words);
  burden::set_poisson_cache(c);
  burden::set_held_normal(h);
  burden::set_randis_calls(calls);
  return 1;
}

#endif
