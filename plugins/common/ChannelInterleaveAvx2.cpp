// Built with AVX2 switched on; run only where the CPU has it.
#include <immintrin.h>

#include "plugins/common/ChannelInterleaveKernels.h"

namespace ppi::interleave {
namespace {

// Eight frames of one channel in a 256-bit register. Its unpacks work on
// each 128-bit half alone, so the low half holds frames 0-3 and the high
// half frames 4-7 until the stores put the halves in order.
struct Avx {
  using Reg = __m256i;
  static constexpr std::size_t kFrames = 8;

  static Reg Table(const std::uint8_t (&table)[16]) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(table)));
  }

  static Reg ReverseBits(Reg v) {
    const Reg nibble = _mm256_set1_epi8(0x0F);
    return _mm256_or_si256(
        _mm256_shuffle_epi8(Table(kLowNibbleReversed), _mm256_and_si256(v, nibble)),
        _mm256_shuffle_epi8(Table(kHighNibbleReversed),
                            _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)));
  }

  static Reg Markers(std::uint32_t phase) {
    const auto first = static_cast<int>(phase == 0 ? kFirstMarker : kSecondMarker);
    const auto second = static_cast<int>(phase == 0 ? kSecondMarker : kFirstMarker);
    return _mm256_setr_epi32(first, second, first, second, first, second, first, second);
  }

  template <bool Dop, bool Reverse>
  static Reg Load(const std::uint8_t* bytes, Reg markers) {
    if constexpr (Dop) {
      // Each pair widened to a word of its own: earlier byte, later byte, 0, 0.
      Reg pairs = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
      if constexpr (Reverse) pairs = ReverseBits(pairs);
      // Word k: 0, the later byte, the earlier byte, the marker.
      const Reg spread = _mm256_setr_epi8(-1, 1, 0, -1, -1, 5, 4, -1, -1, 9, 8, -1, -1, 13, 12, -1,
                                          -1, 1, 0, -1, -1, 5, 4, -1, -1, 9, 8, -1, -1, 13, 12, -1);
      return _mm256_or_si256(_mm256_shuffle_epi8(pairs, spread), markers);
    } else {
      const Reg words = _mm256_loadu_si256(reinterpret_cast<const Reg*>(bytes));
      return Reverse ? ReverseBits(words) : words;
    }
  }

  // The low halves of a and b, then the high halves of a and b.
  static void PutHalves(std::uint8_t* low, std::uint8_t* high, Reg a, Reg b) {
    _mm256_storeu_si256(reinterpret_cast<Reg*>(low), _mm256_permute2x128_si256(a, b, 0x20));
    _mm256_storeu_si256(reinterpret_cast<Reg*>(high), _mm256_permute2x128_si256(a, b, 0x31));
  }

  template <unsigned Channels>
  static void Store(const Reg* w, std::uint8_t* out) {
    if constexpr (Channels == 1) {
      _mm256_storeu_si256(reinterpret_cast<Reg*>(out), w[0]);
    } else if constexpr (Channels == 2) {
      // Frames 0-1 and 4-5, then 2-3 and 6-7.
      PutHalves(out, out + 32, _mm256_unpacklo_epi32(w[0], w[1]),
                _mm256_unpackhi_epi32(w[0], w[1]));
    } else {
      static_assert(Channels == 6);
      // In each half, as for four frames: channels 0-3 transposed into a
      // frame each, 4 and 5 paired per frame; 96 bytes per half.
      const Reg a = _mm256_unpacklo_epi32(w[0], w[1]);
      const Reg b = _mm256_unpacklo_epi32(w[2], w[3]);
      const Reg c = _mm256_unpackhi_epi32(w[0], w[1]);
      const Reg d = _mm256_unpackhi_epi32(w[2], w[3]);
      const Reg early = _mm256_unpacklo_epi32(w[4], w[5]);
      const Reg late = _mm256_unpackhi_epi32(w[4], w[5]);
      const Reg frame1 = _mm256_unpackhi_epi64(a, b);
      const Reg frame3 = _mm256_unpackhi_epi64(c, d);
      PutHalves(out, out + 96, _mm256_unpacklo_epi64(a, b), _mm256_unpacklo_epi64(early, frame1));
      PutHalves(out + 32, out + 128, _mm256_unpackhi_epi64(frame1, early),
                _mm256_unpacklo_epi64(c, d));
      PutHalves(out + 64, out + 160, _mm256_unpacklo_epi64(late, frame3),
                _mm256_unpackhi_epi64(frame3, late));
    }
  }
};

}  // namespace

void RawWordsAvx2(const ChannelFrames& frames, std::uint8_t* out) {
  Interleave<Avx, false>(frames, out);
}
void DopAvx2(const ChannelFrames& frames, std::uint8_t* out) {
  Interleave<Avx, true>(frames, out);
}

}  // namespace ppi::interleave
