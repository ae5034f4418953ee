#pragma once
// The soak run's proxy: a loopback listener in front of the device that
// spoils most connections it passes on.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "tests/soak/child_process.h"

namespace kolmara::soak {

enum Fault { kNone, kDrop, kDelay, kDrip, kHold, kStall, kFaultKinds };
inline constexpr std::array<const char*, kFaultKinds> kFaultNames = {"none", "drop", "delay", "drip", "hold", "stall"};
inline constexpr std::array<int, kFaultKinds> kFaultWeights = {3, 2, 2, 2, 1, 1};
// No proxy connection lives longer; a dripped upload ends there.
inline constexpr int kProxyLifetime = 60;

// What one connection gets, drawn when it is accepted.
struct FaultPlan {
  Fault fault = kNone;
  std::size_t dropAfter = 0;   // kDrop: bytes moved before the connection ends
  Seconds delay{0};            // kDelay: before every piece passed on
  std::size_t stallAfter = 0;  // kStall: client bytes read before reading stops
};

// Connections are passed on each by a thread of its own; each sees `stop`
// within a fraction of a second.
class FaultProxy {
 public:
  FaultProxy(int devicePort, const std::atomic<bool>& stop) : devicePort_(devicePort), stop_(stop) {}
  ~FaultProxy();
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  // Listens on 127.0.0.1, on a port the system picks, and starts accepting.
  bool Listen();
  // After the stop: waits for the acceptor and every connection.
  void Finish();
  int Port() const { return port_; }
  // Connections accepted, by the fault drawn for them.
  std::array<long, kFaultKinds> Counts() const;

 private:
  void AcceptLoop();
  void Ended();
  int ConnectDevice() const;
  bool SendAll(int s, const char* p, std::size_t n, Clock::time_point deadline) const;
  void Serve(int client, FaultPlan plan);
  void Pass(int client, int device, FaultPlan plan);

  const int devicePort_;
  const std::atomic<bool>& stop_;
  int listen_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex lock_;
  std::condition_variable ended_;
  std::array<long, kFaultKinds> counts_{};
  int active_ = 0;
};

}  // namespace kolmara::soak
