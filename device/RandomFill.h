// The random fill of the write buffers: n/2 two-byte units, both bytes of unit i the low byte of the
// generator's i-th step (x, y, z, w; t = x ^ x << 11, w' = w ^ w >> 19 ^ t ^ t >> 8), the generator
// left where n/2 steps leave it.
//
// Long fills run in vector lanes: the buffer is cut into one stretch per lane, each lane starts at
// the generator state its stretch begins with (reached by a jump ahead: the generator is linear over
// two-element arithmetic, so d steps are one polynomial in the step), and the lanes step together.
// The bytes and the end state are those of the plain loop. The widest registers the processor has
// are chosen at run time; the plain loop is the fallback.
#pragma once
#include <cstdint>

namespace device {

enum class VectorLevel { Plain, Avx2, Avx512 };

// The generator's four words in the order x, y, z, w.
struct RandomState {
  std::uint32_t x = 0, y = 0, z = 0, w = 0;
};

// True when this processor (and this build) runs `level`; Plain always.
bool VectorLevelSupported(VectorLevel level);
// The widest level this processor runs.
VectorLevel WidestVectorLevel();

// Fills buffer[0 .. n/2*2) as described above from `state`, which ends where n/2 steps leave it; a
// last odd byte is left as it was. `level` must be supported.
void FillRandomWordsAt(VectorLevel level, RandomState& state, std::uint8_t* buffer, std::uint32_t n);

}  // namespace device
