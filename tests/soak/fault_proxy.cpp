#include "tests/soak/fault_proxy.h"

#include <fcntl.h>

#include <cerrno>
#include <random>
#include <system_error>
#include <vector>

#include "connection/net_platform.h"

namespace kolmara::soak {

namespace net = kolmara::net;
using namespace std::chrono_literals;

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  return a;
}

}  // namespace

FaultProxy::~FaultProxy() {
  if (listen_ >= 0) net::Close(listen_);
}

bool FaultProxy::Listen() {
  // Not blocking: a connection reset between the poll and the accept must
  // not leave the acceptor waiting for the next one past the stop.
  listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_ < 0) return false;
  const int on = 1;
  setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a = Loopback(0);
  socklen_t length = sizeof a;
  if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 64) != 0 ||
      getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
    return false;
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
  return true;
}

// After the stop: waits for the acceptor and every connection, each of
// which sees the stop within a fraction of a second.
void FaultProxy::Finish() {
  if (acceptor_.joinable()) acceptor_.join();
  std::unique_lock<std::mutex> hold(lock_);
  ended_.wait(hold, [this] { return active_ == 0; });
}

std::array<long, kFaultKinds> FaultProxy::Counts() const {
  std::lock_guard<std::mutex> hold(lock_);
  return counts_;
}

void FaultProxy::AcceptLoop() {
  std::mt19937 rng{std::random_device{}()};
  std::discrete_distribution<int> pick(kFaultWeights.begin(), kFaultWeights.end());
  while (!stop_) {
    if (!net::WaitReadable(listen_, 200)) continue;
    const int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) Nap(100ms);  // out of descriptors: later
      continue;
    }
    FaultPlan plan;
    plan.fault = static_cast<Fault>(pick(rng));
    if (plan.fault == kDrop) plan.dropAfter = std::uniform_int_distribution<std::size_t>(1, 600)(rng);
    if (plan.fault == kDelay) plan.delay = Seconds(std::uniform_real_distribution<double>(0.01, 0.3)(rng));
    if (plan.fault == kStall) plan.stallAfter = std::uniform_int_distribution<std::size_t>(8, 300000)(rng);
    {
      std::lock_guard<std::mutex> hold(lock_);
      ++counts_[plan.fault];
      ++active_;
    }
    try {
      std::thread([this, client, plan] { Serve(client, plan); }).detach();
    } catch (const std::system_error&) {  // no thread to be had: this connection fails
      net::Close(client);
      Ended();
    }
  }
}

void FaultProxy::Ended() {
  std::lock_guard<std::mutex> hold(lock_);
  --active_;
  ended_.notify_all();
}

// Connects to the device within 2 s.
int FaultProxy::ConnectDevice() const {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) return -1;
  const sockaddr_in a = Loopback(devicePort_);
  if (connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    pollfd p{s, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    if (errno != EINPROGRESS || ::poll(&p, 1, 2000) != 1 ||
        getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      net::Close(s);
      return -1;
    }
  }
  fcntl(s, F_SETFL, fcntl(s, F_GETFL) & ~O_NONBLOCK);
  return s;
}

// Sends all bytes unless the stop or the connection's deadline comes
// first: a peer that stops reading cannot hold this thread.
bool FaultProxy::SendAll(int s, const char* p, std::size_t n, Clock::time_point deadline) const {
  std::size_t done = 0;
  while (done < n) {
    if (stop_ || Clock::now() >= deadline) return false;
    const long r = net::SendSomeWithin(s, p + done, n - done, 200ms);
    if (r > 0) {
      done += static_cast<std::size_t>(r);
    } else if (r < 0 && !net::Interrupted(r) && !net::WouldBlock(r)) {
      return false;
    }
  }
  return true;
}

void FaultProxy::Serve(int client, FaultPlan plan) {
  const int device = ConnectDevice();
  if (device >= 0) Pass(client, device, plan);
  net::Close(client);
  if (device >= 0) net::Close(device);
  Ended();
}

void FaultProxy::Pass(int client, int device, FaultPlan plan) {
  const auto deadline = Clock::now() + std::chrono::seconds(kProxyLifetime);  // no proxy connection lives longer
  std::size_t moved = 0;
  std::size_t fromClient = 0;
  bool readClient = true;
  std::vector<char> buffer(65536);
  while (!stop_ && Clock::now() < deadline) {
    // A socket no longer read is left out, so its hang-up goes unseen too.
    pollfd fds[2] = {{readClient ? client : -1, POLLIN, 0}, {device, POLLIN, 0}};
    const int ready = ::poll(fds, 2, 200);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      const int from = i == 0 ? client : device;
      const int to = i == 0 ? device : client;
      const long n = net::RecvSome(from, buffer.data(), buffer.size());
      if (n <= 0) return;
      if (plan.fault == kHold && from == device) continue;  // the device's answers never arrive
      if (plan.delay.count() > 0) Nap(std::chrono::duration_cast<Clock::duration>(plan.delay));
      if (plan.fault == kDrip) {
        for (long j = 0; j < n; ++j) {
          if (!SendAll(to, buffer.data() + j, 1, deadline)) return;
          if (j % 16 == 0) Nap(1ms);
        }
      } else if (!SendAll(to, buffer.data(), static_cast<std::size_t>(n), deadline)) {
        return;
      }
      moved += static_cast<std::size_t>(n);
      if (plan.dropAfter > 0 && moved >= plan.dropAfter) return;
      if (from == client) {
        fromClient += static_cast<std::size_t>(n);
        if (plan.stallAfter > 0 && fromClient >= plan.stallAfter) {
          // A device that stops reading: the client's bytes pile up in
          // the socket buffers while the device's answers still come
          // through.
          readClient = false;
          plan.stallAfter = 0;
        }
      }
    }
  }
}

}  // namespace kolmara::soak
