// Little-endian field access at a byte offset. Arena records are packed with no
// alignment, so every field is read and written through memcpy.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

// The copies below move host bytes unchanged, so on a big-endian host every field would come out
// reversed; the build stops there instead.
static_assert(std::endian::native == std::endian::little, "arena layouts are stored in host byte order");

// Bytes 01 02 00 00 at the offset give 0x0201, which is 513. Nothing checks bounds: the caller
// must know that offset + 4 bytes lie inside the block.
inline uint32_t load_u32(const unsigned char *base, uint64_t offset) {
  uint32_t v;
  std::memcpy(&v, base + offset, sizeof v);
  return v;
}
inline int32_t load_i32(const unsigned char *base, uint64_t offset) {
  int32_t v;
  std::memcpy(&v, base + offset, sizeof v);
  return v;
}
inline uint64_t load_u64(const unsigned char *base, uint64_t offset) {
  uint64_t v;
  std::memcpy(&v, base + offset, sizeof v);
  return v;
}
inline double load_f64(const unsigned char *base, uint64_t offset) {
  double v;
  std::memcpy(&v, base + offset, sizeof v);
  return v;
}
// Writes exactly sizeof v bytes, so a packed neighbour starting at offset + 4 keeps its value.
inline void store_u32(unsigned char *base, uint64_t offset, uint32_t v) { std::memcpy(base + offset, &v, sizeof v); }
inline void store_i32(unsigned char *base, uint64_t offset, int32_t v) { std::memcpy(base + offset, &v, sizeof v); }
inline void store_u64(unsigned char *base, uint64_t offset, uint64_t v) { std::memcpy(base + offset, &v, sizeof v); }
inline void store_f64(unsigned char *base, uint64_t offset, double v) { std::memcpy(base + offset, &v, sizeof v); }
