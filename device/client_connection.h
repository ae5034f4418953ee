#pragma once
// One connection of the substitute device: its socket, its reader thread and
// the send side that every thread of the device may use.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "connection/net_platform.h"
#include "device/request_handlers.h"

namespace kolmara::device {

using Clock = std::chrono::steady_clock;

inline int WaitMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60000));
}

struct Client {
  Client(net::Socket s, Clock::duration sendLimit, Clock::time_point loginBy, int frameStallMs)
      : socket(s), sendLimit(sendLimit), loginDeadline(loginBy), frameStallMs(frameStallMs) {}

  net::Socket socket;
  std::thread reader;
  std::mutex sendMutex;   // one frame at a time; held while the socket is closed
  std::mutex closeMutex;  // never held across a blocking call
  std::atomic<bool> closed{false};
  std::atomic<bool> woken{false};
  std::atomic<bool> loggedIn{false};
  std::atomic<bool> finished{false};
  const Clock::duration sendLimit;
  const Clock::time_point loginDeadline;
  const int frameStallMs;
  Session session;           // the reader's own
  int pendingReplies = 0;    // guarded by the device's job mutex

  // Whole frames only; a failed send wakes the reader, which ends the client.
  // A frame that does not leave within the send limit counts as failed: a
  // client that stops reading must not hold whoever sends to it (the
  // socket's own send time-out bounds each blocking call). A dripped frame
  // goes at the device's own pace, one system call per byte (about 150 us
  // under Wine: a 39 KB table takes seconds there), so its client must take
  // each byte within the limit rather than the whole frame.
  bool Send(const std::vector<std::uint8_t>& bytes, bool drip) {
    std::lock_guard lock(sendMutex);
    if (closed.load()) return false;
    auto deadline = Clock::now() + sendLimit;
    Clock::duration asleep{};
    net::SendOptions options;
    options.maxChunk = drip ? 1 : SIZE_MAX;
    options.afterChunk = [&](std::size_t done) {
      if (Clock::now() > deadline) return false;
      if (!drip) return true;
      // A pause now and then, so the bytes really arrive in pieces: about
      // 1 ms per 64 bytes in all, however long one sleep really lasts (on
      // Windows it may round up to the timer tick, 15.6 ms by default), so
      // a 39 KB table never takes minutes.
      if (done % 64 == 0 && asleep < std::chrono::milliseconds(done / 64)) {
        const auto before = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        asleep += Clock::now() - before;
      }
      deadline = Clock::now() + sendLimit;
      return true;
    };
    const bool sent = net::SendAll(socket, bytes.data(), bytes.size(), options);
    if (!sent) Wake();
    return sent;
  }

  // Ends the connection without closing the descriptor: a blocked recv or
  // send returns, and nobody can hit a reused descriptor.
  void Wake() {
    woken = true;
    std::lock_guard lock(closeMutex);
    if (!closed.load()) net::Shutdown(socket);
  }

  // A pause on this connection that ends early when the connection does.
  void Pause(Clock::duration d) {
    const auto until = Clock::now() + d;
    while (!woken.load() && Clock::now() < until)
      std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(10), until - Clock::now()));
  }

  // Only after the reader has been joined.
  void CloseSocket() {
    Wake();
    std::lock_guard send(sendMutex);
    std::lock_guard lock(closeMutex);
    if (!closed.exchange(true)) net::Close(socket);
  }

  // Until the login is accepted every read counts against the login
  // deadline, so an idle or dripping connection cannot hold its thread.
  // After it, the bytes of a frame that has begun must keep coming: each read
  // waits at most the frame stall limit. Only the first byte of a header
  // (`frameStarted` false) may be waited for without end.
  bool ReceiveExactly(std::uint8_t* buffer, std::size_t length, bool frameStarted = true) {
    bool started = frameStarted;
    bool stalled = false;
    const bool ok = net::ReceiveExactly(socket, buffer, length, [&] {
      if (!loggedIn.load()) return net::WaitReadable(socket, WaitMs(loginDeadline));
      if (!started) {
        started = true;
        return true;
      }
      if (net::WaitReadable(socket, frameStallMs)) return true;
      stalled = true;
      return false;
    });
    if (stalled)
      std::fprintf(stderr, "kolmara-qx-sim: closed a connection that sent nothing of its frame for %d ms\n",
                   frameStallMs);
    return ok;
  }
};

}  // namespace kolmara::device
