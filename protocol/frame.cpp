/*
 * Turns commands into wire frames and reads reply headers. A header is the code and a
 * little-endian value, scrambled as one 8-byte run. A body is scrambled as its own run or copied
 * raw. The text body is built zero-filled so that reserved bytes and terminators are 0.
 */
#include "protocol/frame.h"

#include <cstring>

#include "protocol/scrambler.h"

namespace kolmara {

WireHeader EncodeHeader(std::uint8_t code, std::int32_t value) {
  // The value is converted to unsigned before shifting, so a negative value splits cleanly: -1
  // becomes bytes FF FF FF FF.
  const auto u = static_cast<std::uint32_t>(value);
  WireHeader plain{code, 0, 0, 0,
                   static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
                   static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
  // The header is scrambled in place, since source and destination are the same buffer.
  ScrambleBytes(plain.data(), plain.data(), plain.size());
  return plain;
}

std::vector<std::uint8_t> EncodeFrame(std::uint8_t code, std::int32_t value, const std::uint8_t* body,
                                      std::size_t length, bool scramble) {
  const WireHeader header = EncodeHeader(code, value);
  std::vector<std::uint8_t> out(kHeaderSize + length);
  std::memcpy(out.data(), header.data(), kHeaderSize);
  // With the default null body and zero length, neither call touches the pointer.
  if (length > 0) {
    if (scramble)
      ScrambleBytes(body, out.data() + kHeaderSize, length);
    else
      std::memcpy(out.data() + kHeaderSize, body, length);
  }
  return out;
}

FrameHeader DecodeHeader(const std::uint8_t* wire) {
  WireHeader plain;
  UnscrambleBytes(wire, plain.data(), plain.size());
  const std::uint32_t u = std::uint32_t{plain[4]} | (std::uint32_t{plain[5]} << 8) |
                          (std::uint32_t{plain[6]} << 16) | (std::uint32_t{plain[7]} << 24);
  // Bytes 1..3 are not read. The unsigned value is cast back, so 0xFFFFFFFF decodes to -1.
  return FrameHeader{plain[0], static_cast<std::int32_t>(u)};
}

std::string_view UpToNul(std::string_view text) {
  const auto nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

TextBodyResult BuildTextBody(std::string_view first, std::string_view second) {
  TextBodyResult result;
  first = UpToNul(first);
  second = UpToNul(second);
  // Lengths are checked after the cut at the first NUL. A 40-byte first text is refused and the
  // returned body stays all zero, while 39 bytes fill offsets 4..42 and byte 43 stays 0 as the
  // terminator.
  if (first.size() > kTextBodyFirstMax) {
    result.status = TextBodyStatus::kFirstTooLong;
    return result;
  }
  if (second.size() > kTextBodySecondMax) {
    result.status = TextBodyStatus::kSecondTooLong;
    return result;
  }
  if (!first.empty()) std::memcpy(result.body.data() + kTextBodyFirstOffset, first.data(), first.size());
  if (!second.empty()) std::memcpy(result.body.data() + kTextBodySecondOffset, second.data(), second.size());
  return result;
}

}  // namespace kolmara
