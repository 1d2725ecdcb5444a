#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Turning DSD bytes stored channel by channel (each channel's bytes of a
// stretch of time together, as DSF blocks hold them) into delivered words,
// frame after frame, channel after channel, in one pass: the DSF plug-in's
// hottest loop. A raw word is a frame's four bytes in time order; a DoP word
// is 0, the later byte, the earlier byte, then the marker (0x05 and 0xFA
// alternating frame by frame). Where the file stores the earliest sample in
// the lowest bit, every byte's bit order is reversed on the way. The fastest
// way this CPU has is chosen once (AVX2 or SSSE3 on x86-64 for one, two and
// six channels, else a portable loop every CPU runs).

namespace ppi {

struct ChannelFrames {
  const std::uint8_t* const* channels;  // each channel's bytes of the first frame
  std::uint32_t channelCount;
  std::size_t frames;
  std::uint32_t phase;  // DoP: 0 when the first frame's marker is 0x05, 1 for 0xFA
  bool reverseBits;     // the earliest sample sits in each byte's lowest bit
};

// Writes frames * channelCount * 4 bytes at `out`.
using InterleaveFn = void (*)(const ChannelFrames& frames, std::uint8_t* out);

struct InterleaveWay {
  const char* name;
  InterleaveFn rawWords;  // four bytes per channel and frame
  InterleaveFn dop;       // two bytes per channel and frame
};

// Every way this CPU can run, fastest first; the portable loop is last and
// always there.
std::span<const InterleaveWay> InterleaveWays();

// The first of InterleaveWays.
void InterleaveRawWords(const ChannelFrames& frames, std::uint8_t* out);
void InterleaveDop(const ChannelFrames& frames, std::uint8_t* out);

}  // namespace ppi
