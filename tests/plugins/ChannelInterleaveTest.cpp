#include "plugins/common/ChannelInterleave.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

std::uint8_t Reversed(std::uint8_t byte) {
  std::uint8_t out = 0;
  for (int bit = 0; bit < 8; ++bit)
    out = static_cast<std::uint8_t>(out | ((byte >> bit) & 1) << (7 - bit));
  return out;
}

// The delivered bytes, spelled out byte by byte from their definition.
std::vector<std::uint8_t> Expected(const std::vector<std::vector<std::uint8_t>>& channels,
                                   std::size_t first, std::size_t frames, bool dop,
                                   std::uint32_t phase, bool reverse) {
  std::vector<std::uint8_t> out;
  const auto in = [&](std::size_t c, std::size_t i) {
    const std::uint8_t byte = channels[c][first + i];
    return reverse ? Reversed(byte) : byte;
  };
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t c = 0; c < channels.size(); ++c) {
      if (dop) {
        const bool firstMarker = ((phase + f) & 1) == 0;
        out.insert(out.end(), {0, in(c, 2 * f + 1), in(c, 2 * f),
                               static_cast<std::uint8_t>(firstMarker ? 0x05 : 0xFA)});
      } else {
        for (std::size_t b = 0; b < 4; ++b)
          out.push_back(in(c, 4 * f + b));
      }
    }
  }
  return out;
}

// Every way this CPU runs, for every channel count a DSF file may hold, on
// every frame count around the vector widths and from odd starting bytes,
// raw and DoP, both DoP phases, with and without bit reversal: the bytes of
// their definition, and nothing written past them.
TEST(ChannelInterleave, EveryWayDeliversTheDefinedBytesAndNothingElse) {
  ASSERT_FALSE(ppi::InterleaveWays().empty());
  EXPECT_STREQ(ppi::InterleaveWays().back().name, "portable");
  std::mt19937 random(5);
  constexpr std::size_t kMaxFrames = 70;
  for (const auto& way : ppi::InterleaveWays()) {
    SCOPED_TRACE(way.name);
    for (std::uint32_t channelCount = 1; channelCount <= 6; ++channelCount) {
      std::vector<std::vector<std::uint8_t>> channels(channelCount);
      for (auto& bytes : channels) {
        bytes.resize(3 + 4 * kMaxFrames);
        for (auto& byte : bytes)
          byte = static_cast<std::uint8_t>(random());
      }
      for (const bool dop : {false, true}) {
        for (const bool reverse : {false, true}) {
          for (const std::uint32_t phase : {0u, 1u}) {
            for (std::size_t first = 0; first < 4; first += 3) {
              for (std::size_t frames = 0; frames <= kMaxFrames; frames += frames < 20 ? 1 : 7) {
                std::vector<const std::uint8_t*> starts;
                for (const auto& bytes : channels)
                  starts.push_back(bytes.data() + first);
                const ppi::ChannelFrames job{.channels = starts.data(),
                                             .channelCount = channelCount,
                                             .frames = frames,
                                             .phase = phase,
                                             .reverseBits = reverse};
                const std::size_t size = frames * channelCount * 4;
                std::vector<std::uint8_t> out(size + 8, 0xA5);
                (dop ? way.dop : way.rawWords)(job, out.data());
                const auto expected = Expected(channels, first, frames, dop, phase, reverse);
                ASSERT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + size), expected)
                    << channelCount << " channels, " << frames << " frames from byte " << first
                    << (dop ? ", DoP" : ", raw") << " phase " << phase << " reverse " << reverse;
                for (std::size_t i = size; i < out.size(); ++i)
                  ASSERT_EQ(out[i], 0xA5) << "written past the frames at " << i;
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace
