#pragma once
// Shared helpers of the core tests: wire frames built the way a device builds
// them, a byte source in memory, and readable printing of notifications. The
// loopback peer that plays the device is tests/support's.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <random>
#include <utility>
#include <vector>

#include "connection/notify.h"
#include "connection/reply_reader.h"
#include "protocol/frame.h"
#include "protocol/scrambler.h"
#include "tests/support/scripted_peer.h"

namespace kolmara {

inline void PrintTo(const Notification& n, std::ostream* os) {
  *os << "Notification{code " << n.code << ", value " << n.value;
  if (n.block) {
    *os << ", block";
    for (std::size_t i = 0; i < 8; ++i) *os << ' ' << std::hex << int((*n.block)[i]) << std::dec;
    *os << " ...";
  }
  if (n.table) *os << ", table of " << n.table->size() << " bytes";
  *os << '}';
}

}  // namespace kolmara

namespace kolmara::test {

using namespace std::chrono_literals;

inline Bytes RandomBytes(std::size_t length, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(length);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

inline Bytes Scrambled(const Bytes& plain) {
  Bytes out(plain.size());
  ScrambleBytes(plain.data(), out.data(), plain.size());
  return out;
}

inline Bytes Unscrambled(const std::uint8_t* wire, std::size_t length) {
  Bytes out(length);
  UnscrambleBytes(wire, out.data(), length);
  return out;
}

// One frame as a device puts it on the wire: scrambled header, then the body
// scrambled as a run of its own (or raw).
inline Bytes Frame(std::uint8_t code, std::int32_t value, const Bytes& plainBody = {}, bool scrambled = true) {
  return EncodeFrame(code, value, plainBody.data(), plainBody.size(), scrambled);
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A reply that posts notification 3 with a value no other frame uses: when it
// decodes after another frame, that frame's body was consumed exactly.
inline constexpr std::int32_t kMarkerValue = 0x5A17C0DE;
inline constexpr int kMarkerNotification = kNotifyAdminChanged;
inline Bytes MarkerFrame() { return Frame(3, kMarkerValue); }

class MemorySource : public IByteSource {
 public:
  explicit MemorySource(Bytes data) : m_data(std::move(data)) {}
  bool ReceiveExactly(std::uint8_t* buffer, std::size_t length) override {
    if (length > m_data.size() - m_pos) return false;
    if (length) std::memcpy(buffer, m_data.data() + m_pos, length);
    m_pos += length;
    return true;
  }
  std::size_t Consumed() const { return m_pos; }

 private:
  Bytes m_data;
  std::size_t m_pos = 0;
};

// Everything the client sent, once it has closed its side of the connection
// to `peer`.
inline Bytes WaitClientClosed(ScriptedPeer& peer, std::chrono::milliseconds timeout = 5s) {
  std::optional<Bytes> sent = peer.WaitConnectionEnded(timeout);
  EXPECT_TRUE(sent.has_value()) << "client did not close its side";
  return sent.value_or(Bytes{});
}

// Code and value of each notification, for ElementsAre(Pair(...)).
inline std::vector<std::pair<int, std::int32_t>> CodesAndValues(const std::vector<Notification>& list) {
  std::vector<std::pair<int, std::int32_t>> out;
  for (const auto& n : list) out.emplace_back(n.code, n.value);
  return out;
}

// Takes `count` notifications, each within `timeout`, then checks that no
// further one follows within `quiet`.
inline std::vector<Notification> TakeExactly(NotificationQueue& queue, std::size_t count,
                                             std::chrono::milliseconds timeout = 5s,
                                             std::chrono::milliseconds quiet = 50ms) {
  std::vector<Notification> out;
  for (std::size_t i = 0; i < count; ++i) {
    auto n = queue.Next(timeout);
    if (!n) {
      ADD_FAILURE() << "notification " << i + 1 << " of " << count << " did not arrive";
      return out;
    }
    out.push_back(std::move(*n));
  }
  if (auto extra = queue.Next(quiet)) {
    ADD_FAILURE() << "unexpected further notification " << ::testing::PrintToString(*extra);
    out.push_back(std::move(*extra));
  }
  return out;
}

}  // namespace kolmara::test
