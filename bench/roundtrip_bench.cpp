// A Wake-on-LAN table request answered by a loopback peer: through
// CMySocket (send, receive thread, store, notification) against the same
// bytes exchanged over bare sockets. The difference is what the connection
// itself costs per reply.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "connection/global_data.h"
#include "connection/my_socket.h"
#include "connection/net_platform.h"
#include "protocol/frame.h"
#include "protocol/scrambler.h"

namespace {

using namespace std::chrono_literals;
using kolmara::kWolTableSize;

void NoDelay(int s) {
  const int one = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Answers every 8-byte request with the Wake-on-LAN reply: header (6, 101)
// and the scrambled 12,524-byte table, built once.
class WolPeer {
 public:
  WolPeer() {
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    // sin_port stays zero here, so the kernel picks a free port; getsockname then reads it back
    // into m_port.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Any failure to bind or listen ends the whole benchmark process.
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listen, 1) != 0) {
      std::perror("bench peer");
      std::exit(1);
    }
    socklen_t len = sizeof addr;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);

    std::vector<std::uint8_t> table(kWolTableSize);
    // The table's content does not matter, only its size. Index 37, for example, gives 259, which
    // truncates to byte 3.
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(i * 7);
    m_reply = kolmara::EncodeFrame(kolmara::CMD_GET_WOL_TABLE, 101, table.data(), table.size());

    // The thread starts last, after m_port and m_reply are set, so Serve sees both.
    m_thread = std::thread([this] { Serve(); });
  }
  ~WolPeer() {
    // join returns only once Serve ends, which happens when the client side closes and the next
    // ReceiveExactly fails.
    m_thread.join();
    ::close(m_listen);
  }
  int Port() const { return m_port; }

 private:
  void Serve() {
    // Only one connection is accepted per peer, matching the backlog of 1.
    const int s = ::accept(m_listen, nullptr, nullptr);
    if (s < 0) return;
    NoDelay(s);
    std::uint8_t request[8];
    // The request's bytes are never checked: every 8 bytes received bring back the same reply.
    while (kolmara::net::ReceiveExactly(s, request, sizeof request))
      if (!kolmara::net::SendAll(s, m_reply.data(), m_reply.size())) break;
    ::close(s);
  }

  int m_listen = -1;
  int m_port = 0;
  std::vector<std::uint8_t> m_reply;
  std::thread m_thread;
};

// Each iteration sends one request and then waits up to five seconds for the Wake-on-LAN
// notification, so the measured time covers the send, the receive thread, the copy into the store
// and the queue's wake-up.
void BM_WolRoundTripThroughConnection(benchmark::State& state) {
  WolPeer peer;
  kolmara::NotificationQueue queue;
  kolmara::CGlobalData store;
  store.m_pConnection = std::make_unique<kolmara::CMySocket>(&store);
  kolmara::CMySocket& socket = *store.m_pConnection;
  // Only a result of 1 counts as connected.
  if (socket.Connect(&queue, QStringLiteral("127.0.0.1"), peer.Port()) != 1) {
    state.SkipWithError("connect failed");
    return;
  }
  for (auto _ : state) {
    if (!socket.RequestWolTable() || !queue.WaitFor(kolmara::kNotifyWolTable, 5s)) {
      state.SkipWithError("no reply");
      break;
    }
  }
  // Reading the last stored byte keeps the store's copy from being optimised away.
  benchmark::DoNotOptimize(store.m_WolTable[kWolTableSize - 1]);
  socket.Disconnect();
}

void BM_WolRoundTripBareSockets(benchmark::State& state) {
  WolPeer peer;
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  NoDelay(s);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(peer.Port()));
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    state.SkipWithError("connect failed");
    ::close(s);
    return;
  }
  const kolmara::WireHeader request = kolmara::EncodeHeader(kolmara::CMD_GET_WOL_TABLE, 101);
  // Here the reply is only received, never unscrambled or stored, so this path leaves out exactly
  // the work the connection adds.
  std::vector<std::uint8_t> reply(8 + kWolTableSize);
  for (auto _ : state) {
    if (!kolmara::net::SendAll(s, request.data(), request.size()) ||
        !kolmara::net::ReceiveExactly(s, reply.data(), reply.size())) {
      state.SkipWithError("no reply");
      break;
    }
  }
  benchmark::DoNotOptimize(reply.data());
  ::close(s);
}

// Real time is used because the work spans the peer's thread and the receive thread, which the
// main thread's CPU time would miss.
BENCHMARK(BM_WolRoundTripThroughConnection)->UseRealTime();
BENCHMARK(BM_WolRoundTripBareSockets)->UseRealTime();

}  // namespace
