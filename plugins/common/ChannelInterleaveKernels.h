#pragma once

// What the interleaving ways share, for their own files only: each vector
// way is built in a file of its own with its instruction set switched on,
// and instantiates the loop below with a vector type private to that file,
// so nothing built for one CPU feature leaks into code every CPU runs.

#include <cstddef>
#include <cstdint>

#include "plugins/common/ChannelInterleave.h"

namespace ppi::interleave {

// DoP markers of the frames in phase 0 and 1, in the top byte of the word.
constexpr std::uint32_t kFirstMarker = 0x05000000u;
constexpr std::uint32_t kSecondMarker = 0xFA000000u;

// Each nibble's bit order reversed, as pshufb looks it up: the low nibble's
// reversal lands high, the high nibble's low.
alignas(16) constexpr std::uint8_t kLowNibbleReversed[16] = {
    0x00, 0x80, 0x40, 0xC0, 0x20, 0xA0, 0x60, 0xE0, 0x10, 0x90, 0x50, 0xD0, 0x30, 0xB0, 0x70, 0xF0};
alignas(16) constexpr std::uint8_t kHighNibbleReversed[16] = {
    0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7, 0xF};

// The portable loop from frame `first` on; `out` is where frame 0 goes.
void RawWordsPortableFrom(const ChannelFrames& frames, std::size_t first, std::uint8_t* out);
void DopPortableFrom(const ChannelFrames& frames, std::size_t first, std::uint8_t* out);

void RawWordsPortable(const ChannelFrames& frames, std::uint8_t* out);
void DopPortable(const ChannelFrames& frames, std::uint8_t* out);
void RawWordsSsse3(const ChannelFrames& frames, std::uint8_t* out);
void DopSsse3(const ChannelFrames& frames, std::uint8_t* out);
void RawWordsAvx2(const ChannelFrames& frames, std::uint8_t* out);
void DopAvx2(const ChannelFrames& frames, std::uint8_t* out);

// Whole vectors of frames: Vector holds kFrames frames of one channel's
// words; Load builds them from the channel's bytes (DoP markers from
// `markers`), Store<Channels> writes kFrames frames of every channel. An
// even kFrames keeps the DoP phase of every vector the phase of the first.
// Returns the frames written; the portable loop does the rest.
template <class Vector, bool Dop, bool Reverse, unsigned Channels>
std::size_t WholeVectors(const ChannelFrames& job, std::uint8_t* out) {
  static_assert(Vector::kFrames % 2 == 0);
  constexpr std::size_t kBytes = Dop ? 2 : 4;
  const typename Vector::Reg markers = Vector::Markers(job.phase);
  std::size_t f = 0;
  for (; f + Vector::kFrames <= job.frames; f += Vector::kFrames) {
    typename Vector::Reg words[Channels];
    for (unsigned c = 0; c < Channels; ++c)
      words[c] = Vector::template Load<Dop, Reverse>(job.channels[c] + f * kBytes, markers);
    Vector::template Store<Channels>(words, out + f * Channels * 4);
  }
  return f;
}

template <class Vector, bool Dop, unsigned Channels>
std::size_t WholeVectorsOf(const ChannelFrames& job, std::uint8_t* out) {
  return job.reverseBits ? WholeVectors<Vector, Dop, true, Channels>(job, out)
                         : WholeVectors<Vector, Dop, false, Channels>(job, out);
}

// The channel counts a vector way lays out (one, two, six); any other, and
// the frames after the last whole vector, go the portable way.
template <class Vector, bool Dop>
void Interleave(const ChannelFrames& job, std::uint8_t* out) {
  std::size_t done = 0;
  switch (job.channelCount) {
    case 1:
      done = WholeVectorsOf<Vector, Dop, 1>(job, out);
      break;
    case 2:
      done = WholeVectorsOf<Vector, Dop, 2>(job, out);
      break;
    case 6:
      done = WholeVectorsOf<Vector, Dop, 6>(job, out);
      break;
    default:
      break;
  }
  if (done < job.frames) (Dop ? DopPortableFrom : RawWordsPortableFrom)(job, done, out);
}

}  // namespace ppi::interleave
