#include "plugins/common/ChannelInterleave.h"

#include <vector>

#include "platform/ByteOrder.h"
#include "plugins/common/ChannelInterleaveKernels.h"

namespace ppi {
namespace interleave {
namespace {

// Each byte's bit order reversed, every byte of the word at once.
std::uint32_t ReverseBitsOfEachByte(std::uint32_t v) {
  v = (v >> 1 & 0x55555555u) | (v & 0x55555555u) << 1;
  v = (v >> 2 & 0x33333333u) | (v & 0x33333333u) << 2;
  return (v >> 4 & 0x0F0F0F0Fu) | (v & 0x0F0F0F0Fu) << 4;
}

// One delivered word from a channel's bytes of one frame.
template <bool Dop, bool Reverse>
std::uint32_t DeliveredWord(const std::uint8_t* bytes, std::uint32_t phase) {
  if constexpr (!Dop) {
    const std::uint32_t word = platform::LoadLittleEndian<std::uint32_t>(bytes);
    return Reverse ? ReverseBitsOfEachByte(word) : word;
  } else {
    std::uint32_t pair = platform::LoadLittleEndian<std::uint16_t>(bytes);
    if constexpr (Reverse) pair = ReverseBitsOfEachByte(pair);
    return (pair & 0xFF00u) | (pair & 0xFFu) << 16 | (phase == 0 ? kFirstMarker : kSecondMarker);
  }
}

// Channels 0: the count given, else that many (the compiler lays out the
// common counts).
template <bool Dop, bool Reverse, std::uint32_t Channels>
void PortableFrames(const ChannelFrames& job, std::size_t first, std::uint8_t* out) {
  const std::uint32_t channels = Channels != 0 ? Channels : job.channelCount;
  constexpr std::size_t kBytes = Dop ? 2 : 4;
  for (std::size_t f = first; f < job.frames; ++f) {
    const std::uint32_t phase = (job.phase + static_cast<std::uint32_t>(f)) & 1;
    for (std::uint32_t c = 0; c < channels; ++c) {
      platform::StoreLittleEndian(out + (f * channels + c) * 4,
                                  DeliveredWord<Dop, Reverse>(job.channels[c] + f * kBytes, phase));
    }
  }
}

template <bool Dop, bool Reverse>
void PortableFramesOf(const ChannelFrames& job, std::size_t first, std::uint8_t* out) {
  switch (job.channelCount) {
    case 1:
      return PortableFrames<Dop, Reverse, 1>(job, first, out);
    case 2:
      return PortableFrames<Dop, Reverse, 2>(job, first, out);
    case 6:
      return PortableFrames<Dop, Reverse, 6>(job, first, out);
    default:
      return PortableFrames<Dop, Reverse, 0>(job, first, out);
  }
}

template <bool Dop>
void PortableFrom(const ChannelFrames& job, std::size_t first, std::uint8_t* out) {
  if (job.reverseBits) {
    PortableFramesOf<Dop, true>(job, first, out);
  } else {
    PortableFramesOf<Dop, false>(job, first, out);
  }
}

std::vector<InterleaveWay> WaysOfThisCpu() {
  std::vector<InterleaveWay> ways;
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) ways.push_back({"AVX2", RawWordsAvx2, DopAvx2});
  if (__builtin_cpu_supports("ssse3")) ways.push_back({"SSSE3", RawWordsSsse3, DopSsse3});
#endif
  ways.push_back({"portable", RawWordsPortable, DopPortable});
  return ways;
}

}  // namespace

void RawWordsPortableFrom(const ChannelFrames& frames, std::size_t first, std::uint8_t* out) {
  PortableFrom<false>(frames, first, out);
}
void DopPortableFrom(const ChannelFrames& frames, std::size_t first, std::uint8_t* out) {
  PortableFrom<true>(frames, first, out);
}
void RawWordsPortable(const ChannelFrames& frames, std::uint8_t* out) {
  PortableFrom<false>(frames, 0, out);
}
void DopPortable(const ChannelFrames& frames, std::uint8_t* out) {
  PortableFrom<true>(frames, 0, out);
}

}  // namespace interleave

std::span<const InterleaveWay> InterleaveWays() {
  static const std::vector<InterleaveWay> ways = interleave::WaysOfThisCpu();
  return ways;
}

void InterleaveRawWords(const ChannelFrames& frames, std::uint8_t* out) {
  static const InterleaveFn fastest = InterleaveWays().front().rawWords;
  fastest(frames, out);
}

void InterleaveDop(const ChannelFrames& frames, std::uint8_t* out) {
  static const InterleaveFn fastest = InterleaveWays().front().dop;
  fastest(frames, out);
}

}  // namespace ppi
