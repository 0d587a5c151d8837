#include "device/RandomFill.h"

#include <bitset>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace device {
namespace {

using Poly = unsigned __int128;  // a polynomial of degree below 128 over {0, 1}: bit i is z^i

inline void Step(RandomState& s) {
  const std::uint32_t t = s.x ^ (s.x << 11);
  s.x = s.y;
  s.y = s.z;
  s.z = s.w;
  s.w = s.w ^ (s.w >> 19) ^ t ^ (t >> 8);
}

// The plain loop: the state lives in locals (the stores cannot alias it), four steps go out as one
// 8-byte store.
void FillPlain(RandomState& state, std::uint8_t* buffer, std::uint32_t words) {
  std::uint32_t x = state.x, y = state.y, z = state.z, w = state.w;
  auto step = [&x, &y, &z, &w]() -> std::uint64_t {
    const std::uint32_t t = x ^ (x << 11);
    x = y;
    y = z;
    z = w;
    w = w ^ (w >> 19) ^ t ^ (t >> 8);
    return (w & 0xFFu) * 0x0101u;  // the low byte, twice
  };
  std::uint32_t i = 0;
  for (; i + 4 <= words; i += 4) {
    const std::uint64_t a = step(), b = step(), c = step(), d = step();
    const std::uint64_t eight = a | b << 16 | c << 32 | d << 48;
    std::memcpy(buffer + 2 * static_cast<std::size_t>(i), &eight, 8);  // little-endian host: bytes in step order
  }
  for (; i < words; ++i) {
    const auto two = static_cast<std::uint16_t>(step());
    std::memcpy(buffer + 2 * static_cast<std::size_t>(i), &two, 2);
  }
  state = RandomState{x, y, z, w};
}

// The step's characteristic polynomial P (degree 128, its z^128 term implied): found once by
// Berlekamp-Massey on one bit of the output, and checked against the plain steps; `valid` false
// when the check fails, which leaves only the plain loop.
struct Characteristic {
  Poly low = 0;
  bool valid = false;
};

Poly TimesZ(Poly a, Poly low) {
  const bool carry = (a >> 127) & 1;
  a <<= 1;
  return carry ? a ^ low : a;
}

Poly MulMod(Poly a, Poly b, Poly low) {
  Poly r = 0;
  for (int i = 127; i >= 0; --i) {
    r = TimesZ(r, low);
    if ((b >> i) & 1) r ^= a;
  }
  return r;
}

// z^d mod P.
Poly PowerOfZ(std::uint64_t d, Poly low) {
  Poly r = 1;
  for (int bit = 63 - __builtin_clzll(d | 1); bit >= 0; --bit) {
    r = MulMod(r, r, low);
    if ((d >> bit) & 1) r = TimesZ(r, low);
  }
  return r;
}

// The state d steps on, for the jump polynomial z^d mod P: the sum of the states 0..127 steps on
// whose terms the polynomial has.
RandomState Jump(RandomState s, Poly jump) {
  RandomState sum;
  for (int i = 0; i < 128; ++i) {
    if ((jump >> i) & 1) {
      sum.x ^= s.x;
      sum.y ^= s.y;
      sum.z ^= s.z;
      sum.w ^= s.w;
    }
    Step(s);
  }
  return sum;
}

Characteristic FindCharacteristic() {
  constexpr int kBits = 256;
  RandomState s{123456789, 362436069, 521288629, 88675123};
  std::bitset<kBits> seq;
  for (int n = 0; n < kBits; ++n) {
    Step(s);
    seq[n] = s.w & 1;
  }
  // Berlekamp-Massey: the shortest C (C0 = 1) with sum C_i seq[n-i] = 0.
  std::bitset<kBits + 1> c, b, t;
  c[0] = b[0] = true;
  int length = 0, m = 1;
  for (int n = 0; n < kBits; ++n) {
    bool d = seq[n];
    for (int i = 1; i <= length; ++i) d ^= c[i] && seq[n - i];
    if (!d) {
      ++m;
    } else if (2 * length <= n) {
      t = c;
      c ^= b << m;
      length = n + 1 - length;
      b = t;
      m = 1;
    } else {
      c ^= b << m;
      ++m;
    }
  }
  Characteristic p;
  if (length != 128) return p;
  for (int i = 0; i < 128; ++i)
    if (c[128 - i]) p.low |= Poly{1} << i;  // P is C reversed
  // Check a jump against the steps it stands for.
  RandomState stepped{1, 2, 3, 4};
  const RandomState jumped = Jump(stepped, PowerOfZ(1000, p.low));
  for (int i = 0; i < 1000; ++i) Step(stepped);
  p.valid = jumped.x == stepped.x && jumped.y == stepped.y && jumped.z == stepped.z && jumped.w == stepped.w;
  return p;
}

const Characteristic& TheCharacteristic() {
  static const Characteristic p = FindCharacteristic();
  return p;
}

// z^d mod P for a stretch of d steps; the last few lengths are kept per thread (a scan fills
// transfers of one length).
Poly JumpOf(std::uint32_t d) {
  struct Entry {
    std::uint32_t d = 0;
    Poly jump = 0;
  };
  thread_local Entry cache[4];
  thread_local unsigned next = 0;
  for (const Entry& e : cache)
    if (e.d == d) return e.jump;
  Entry& e = cache[next++ % 4];
  e = Entry{d, PowerOfZ(d, TheCharacteristic().low)};
  return e.jump;
}

// The start states of `lanes` stretches of d steps each, the first at `s`.
void LaneStarts(const RandomState& s, std::uint32_t d, unsigned lanes, std::uint32_t* x, std::uint32_t* y,
                std::uint32_t* z, std::uint32_t* w) {
  const Poly jump = JumpOf(d);
  RandomState at = s;
  for (unsigned j = 0; j < lanes; ++j) {
    if (j) at = Jump(at, jump);
    x[j] = at.x, y[j] = at.y, z[j] = at.z, w[j] = at.w;
  }
}

#if defined(__x86_64__)

// ---- eight lanes of 32 bits ----

#define SORVANTA_AVX2 __attribute__((target("avx2")))

SORVANTA_AVX2 inline __m256i Step8(__m256i& x, __m256i& y, __m256i& z, __m256i& w) {
  const __m256i t = _mm256_xor_si256(x, _mm256_slli_epi32(x, 11));
  x = y;
  y = z;
  z = w;
  w = _mm256_xor_si256(_mm256_xor_si256(w, _mm256_srli_epi32(w, 19)), _mm256_xor_si256(t, _mm256_srli_epi32(t, 8)));
  return w;
}

// Two steps' low bytes, each twice, in one 32-bit lane: the four bytes of units 2p and 2p + 1.
SORVANTA_AVX2 inline __m256i Pair8(__m256i a, __m256i b) {
  const __m256i v = _mm256_or_si256(_mm256_and_si256(a, _mm256_set1_epi32(0xFF)),
                                    _mm256_and_si256(_mm256_slli_epi32(b, 16), _mm256_set1_epi32(0x00FF0000)));
  return _mm256_or_si256(v, _mm256_slli_epi32(v, 8));
}

// r[row][column] becomes r[column][row].
SORVANTA_AVX2 inline void Transpose8(__m256i* r) {
  __m256i t[8], u[8];
  for (int i = 0; i < 2; ++i) {
    t[4 * i + 0] = _mm256_unpacklo_epi32(r[4 * i], r[4 * i + 1]);
    t[4 * i + 1] = _mm256_unpackhi_epi32(r[4 * i], r[4 * i + 1]);
    t[4 * i + 2] = _mm256_unpacklo_epi32(r[4 * i + 2], r[4 * i + 3]);
    t[4 * i + 3] = _mm256_unpackhi_epi32(r[4 * i + 2], r[4 * i + 3]);
    u[4 * i + 0] = _mm256_unpacklo_epi64(t[4 * i], t[4 * i + 2]);
    u[4 * i + 1] = _mm256_unpackhi_epi64(t[4 * i], t[4 * i + 2]);
    u[4 * i + 2] = _mm256_unpacklo_epi64(t[4 * i + 1], t[4 * i + 3]);
    u[4 * i + 3] = _mm256_unpackhi_epi64(t[4 * i + 1], t[4 * i + 3]);
  }
  for (int k = 0; k < 4; ++k) {
    r[k] = _mm256_permute2x128_si256(u[k], u[4 + k], 0x20);
    r[4 + k] = _mm256_permute2x128_si256(u[k], u[4 + k], 0x31);
  }
}

// Eight stretches of d steps (d a multiple of 16); the units done.
SORVANTA_AVX2 std::uint32_t FillLanes8(RandomState& state, std::uint8_t* buffer, std::uint32_t d) {
  constexpr unsigned kLanes = 8;
  alignas(32) std::uint32_t lx[kLanes], ly[kLanes], lz[kLanes], lw[kLanes];
  LaneStarts(state, d, kLanes, lx, ly, lz, lw);
  __m256i x = _mm256_load_si256(reinterpret_cast<const __m256i*>(lx));
  __m256i y = _mm256_load_si256(reinterpret_cast<const __m256i*>(ly));
  __m256i z = _mm256_load_si256(reinterpret_cast<const __m256i*>(lz));
  __m256i w = _mm256_load_si256(reinterpret_cast<const __m256i*>(lw));
  for (std::uint32_t i = 0; i < d; i += 16) {
    __m256i rows[8];
    for (int p = 0; p < 8; ++p) {
      const __m256i a = Step8(x, y, z, w);
      const __m256i b = Step8(x, y, z, w);
      rows[p] = Pair8(a, b);
    }
    Transpose8(rows);  // row j: lane j's 16 units
    for (unsigned j = 0; j < kLanes; ++j)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(buffer + 2 * (static_cast<std::size_t>(j) * d + i)), rows[j]);
  }
  _mm256_store_si256(reinterpret_cast<__m256i*>(lx), x);
  _mm256_store_si256(reinterpret_cast<__m256i*>(ly), y);
  _mm256_store_si256(reinterpret_cast<__m256i*>(lz), z);
  _mm256_store_si256(reinterpret_cast<__m256i*>(lw), w);
  state = RandomState{lx[kLanes - 1], ly[kLanes - 1], lz[kLanes - 1], lw[kLanes - 1]};  // the last stretch ends it
  return kLanes * d;
}

// ---- sixteen lanes of 32 bits ----

#define SORVANTA_AVX512 __attribute__((target("avx512f")))

SORVANTA_AVX512 inline __m512i Step16(__m512i& x, __m512i& y, __m512i& z, __m512i& w) {
  const __m512i t = _mm512_xor_si512(x, _mm512_slli_epi32(x, 11));
  x = y;
  y = z;
  z = w;
  w = _mm512_xor_si512(_mm512_xor_si512(w, _mm512_srli_epi32(w, 19)), _mm512_xor_si512(t, _mm512_srli_epi32(t, 8)));
  return w;
}

SORVANTA_AVX512 inline __m512i Pair16(__m512i a, __m512i b) {
  const __m512i v = _mm512_or_si512(_mm512_and_si512(a, _mm512_set1_epi32(0xFF)),
                                    _mm512_and_si512(_mm512_slli_epi32(b, 16), _mm512_set1_epi32(0x00FF0000)));
  return _mm512_or_si512(v, _mm512_slli_epi32(v, 8));
}

SORVANTA_AVX512 inline void Transpose16(__m512i* r) {
  __m512i t[16], u[16];
  for (int i = 0; i < 4; ++i) {
    t[4 * i + 0] = _mm512_unpacklo_epi32(r[4 * i], r[4 * i + 1]);
    t[4 * i + 1] = _mm512_unpackhi_epi32(r[4 * i], r[4 * i + 1]);
    t[4 * i + 2] = _mm512_unpacklo_epi32(r[4 * i + 2], r[4 * i + 3]);
    t[4 * i + 3] = _mm512_unpackhi_epi32(r[4 * i + 2], r[4 * i + 3]);
    u[4 * i + 0] = _mm512_unpacklo_epi64(t[4 * i], t[4 * i + 2]);
    u[4 * i + 1] = _mm512_unpackhi_epi64(t[4 * i], t[4 * i + 2]);
    u[4 * i + 2] = _mm512_unpacklo_epi64(t[4 * i + 1], t[4 * i + 3]);
    u[4 * i + 3] = _mm512_unpackhi_epi64(t[4 * i + 1], t[4 * i + 3]);
  }
  // u[4i + k], 128-bit lane L: rows 4i..4i+3 of column 4L + k; the lanes are transposed last.
  for (int k = 0; k < 4; ++k) {
    const __m512i v0 = _mm512_shuffle_i32x4(u[k], u[4 + k], 0x44);
    const __m512i v1 = _mm512_shuffle_i32x4(u[k], u[4 + k], 0xEE);
    const __m512i v2 = _mm512_shuffle_i32x4(u[8 + k], u[12 + k], 0x44);
    const __m512i v3 = _mm512_shuffle_i32x4(u[8 + k], u[12 + k], 0xEE);
    r[k] = _mm512_shuffle_i32x4(v0, v2, 0x88);
    r[4 + k] = _mm512_shuffle_i32x4(v0, v2, 0xDD);
    r[8 + k] = _mm512_shuffle_i32x4(v1, v3, 0x88);
    r[12 + k] = _mm512_shuffle_i32x4(v1, v3, 0xDD);
  }
}

// Sixteen stretches of d steps (d a multiple of 32); the units done.
SORVANTA_AVX512 std::uint32_t FillLanes16(RandomState& state, std::uint8_t* buffer, std::uint32_t d) {
  constexpr unsigned kLanes = 16;
  alignas(64) std::uint32_t lx[kLanes], ly[kLanes], lz[kLanes], lw[kLanes];
  LaneStarts(state, d, kLanes, lx, ly, lz, lw);
  __m512i x = _mm512_load_si512(lx);
  __m512i y = _mm512_load_si512(ly);
  __m512i z = _mm512_load_si512(lz);
  __m512i w = _mm512_load_si512(lw);
  for (std::uint32_t i = 0; i < d; i += 32) {
    __m512i rows[16];
    for (int p = 0; p < 16; ++p) {
      const __m512i a = Step16(x, y, z, w);
      const __m512i b = Step16(x, y, z, w);
      rows[p] = Pair16(a, b);
    }
    Transpose16(rows);  // row j: lane j's 32 units
    for (unsigned j = 0; j < kLanes; ++j)
      _mm512_storeu_si512(buffer + 2 * (static_cast<std::size_t>(j) * d + i), rows[j]);
  }
  _mm512_store_si512(lx, x);
  _mm512_store_si512(ly, y);
  _mm512_store_si512(lz, z);
  _mm512_store_si512(lw, w);
  state = RandomState{lx[kLanes - 1], ly[kLanes - 1], lz[kLanes - 1], lw[kLanes - 1]};
  return kLanes * d;
}

#endif  // __x86_64__

// The lanes, the units per loop round, and the least stretch worth the jumps.
struct LaneShape {
  unsigned lanes;
  unsigned round;
};
constexpr std::uint32_t kLeastRounds = 8;

}  // namespace

bool VectorLevelSupported(VectorLevel level) {
  if (level == VectorLevel::Plain) return true;
#if defined(__x86_64__)
  if (!TheCharacteristic().valid) return false;
  __builtin_cpu_init();
  if (level == VectorLevel::Avx2) return __builtin_cpu_supports("avx2");
  if (level == VectorLevel::Avx512) return __builtin_cpu_supports("avx512f");
#endif
  return false;
}

VectorLevel WidestVectorLevel() {
  static const VectorLevel widest = VectorLevelSupported(VectorLevel::Avx512) ? VectorLevel::Avx512
                                    : VectorLevelSupported(VectorLevel::Avx2) ? VectorLevel::Avx2
                                                                              : VectorLevel::Plain;
  return widest;
}

void FillRandomWordsAt(VectorLevel level, RandomState& state, std::uint8_t* buffer, std::uint32_t n) {
  const std::uint32_t words = n / 2;
  std::uint32_t done = 0;
#if defined(__x86_64__)
  const LaneShape shape = level == VectorLevel::Avx512 ? LaneShape{16, 32}
                          : level == VectorLevel::Avx2 ? LaneShape{8, 16}
                                                       : LaneShape{0, 0};
  if (shape.lanes && words >= shape.lanes * shape.round * kLeastRounds) {
    const std::uint32_t d = words / (shape.lanes * shape.round) * shape.round;
    done = level == VectorLevel::Avx512 ? FillLanes16(state, buffer, d) : FillLanes8(state, buffer, d);
  }
#else
  (void)level;
#endif
  FillPlain(state, buffer + 2 * static_cast<std::size_t>(done), words - done);
}

}  // namespace device
