// Built with SSSE3 switched on; run only where the CPU has it.
#include <immintrin.h>

#include "plugins/common/ChannelInterleaveKernels.h"

namespace ppi::interleave {
namespace {

// Four frames of one channel in a 128-bit register.
struct Sse {
  using Reg = __m128i;
  static constexpr std::size_t kFrames = 4;

  static Reg Table(const std::uint8_t (&table)[16]) {
    return _mm_load_si128(reinterpret_cast<const Reg*>(table));
  }

  static Reg ReverseBits(Reg v) {
    const Reg nibble = _mm_set1_epi8(0x0F);
    return _mm_or_si128(
        _mm_shuffle_epi8(Table(kLowNibbleReversed), _mm_and_si128(v, nibble)),
        _mm_shuffle_epi8(Table(kHighNibbleReversed), _mm_and_si128(_mm_srli_epi16(v, 4), nibble)));
  }

  static Reg Markers(std::uint32_t phase) {
    const auto first = static_cast<int>(phase == 0 ? kFirstMarker : kSecondMarker);
    const auto second = static_cast<int>(phase == 0 ? kSecondMarker : kFirstMarker);
    return _mm_setr_epi32(first, second, first, second);
  }

  template <bool Dop, bool Reverse>
  static Reg Load(const std::uint8_t* bytes, Reg markers) {
    if constexpr (Dop) {
      Reg pairs = _mm_loadl_epi64(reinterpret_cast<const Reg*>(bytes));
      if constexpr (Reverse) pairs = ReverseBits(pairs);
      // Word k: 0, the later byte, the earlier byte, the marker.
      const Reg spread = _mm_setr_epi8(-1, 1, 0, -1, -1, 3, 2, -1, -1, 5, 4, -1, -1, 7, 6, -1);
      return _mm_or_si128(_mm_shuffle_epi8(pairs, spread), markers);
    } else {
      const Reg words = _mm_loadu_si128(reinterpret_cast<const Reg*>(bytes));
      return Reverse ? ReverseBits(words) : words;
    }
  }

  static void Put(std::uint8_t* out, Reg v) { _mm_storeu_si128(reinterpret_cast<Reg*>(out), v); }

  template <unsigned Channels>
  static void Store(const Reg* w, std::uint8_t* out) {
    if constexpr (Channels == 1) {
      Put(out, w[0]);
    } else if constexpr (Channels == 2) {
      Put(out, _mm_unpacklo_epi32(w[0], w[1]));
      Put(out + 16, _mm_unpackhi_epi32(w[0], w[1]));
    } else {
      static_assert(Channels == 6);
      // Channels 0-3 transposed into a frame each; 4 and 5 paired per frame.
      const Reg a = _mm_unpacklo_epi32(w[0], w[1]);      // 0.0 1.0 0.1 1.1
      const Reg b = _mm_unpacklo_epi32(w[2], w[3]);      // 2.0 3.0 2.1 3.1
      const Reg c = _mm_unpackhi_epi32(w[0], w[1]);      // 0.2 1.2 0.3 1.3
      const Reg d = _mm_unpackhi_epi32(w[2], w[3]);      // 2.2 3.2 2.3 3.3
      const Reg early = _mm_unpacklo_epi32(w[4], w[5]);  // 4.0 5.0 4.1 5.1
      const Reg late = _mm_unpackhi_epi32(w[4], w[5]);   // 4.2 5.2 4.3 5.3
      const Reg frame1 = _mm_unpackhi_epi64(a, b);
      const Reg frame3 = _mm_unpackhi_epi64(c, d);
      Put(out, _mm_unpacklo_epi64(a, b));
      Put(out + 16, _mm_unpacklo_epi64(early, frame1));
      Put(out + 32, _mm_unpackhi_epi64(frame1, early));
      Put(out + 48, _mm_unpacklo_epi64(c, d));
      Put(out + 64, _mm_unpacklo_epi64(late, frame3));
      Put(out + 80, _mm_unpackhi_epi64(frame3, late));
    }
  }
};

}  // namespace

void RawWordsSsse3(const ChannelFrames& frames, std::uint8_t* out) {
  Interleave<Sse, false>(frames, out);
}
void DopSsse3(const ChannelFrames& frames, std::uint8_t* out) {
  Interleave<Sse, true>(frames, out);
}

}  // namespace ppi::interleave
