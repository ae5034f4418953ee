#pragma once
// The few socket calls the connection needs, over POSIX sockets or Winsock,
// and the whole-buffer transfers built on them that every side of a
// connection uses: the tool, the substitute device, the tests' peers and the
// bench.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
namespace kolmara::net {
using Socket = SOCKET;
inline constexpr Socket kInvalidSocket = INVALID_SOCKET;
inline int LastError() { return WSAGetLastError(); }
inline void Close(Socket s) { closesocket(s); }
// Shutting down does not wake a recv blocked on another thread under every
// Winsock (Wine's does not): the pending receive is cancelled as well, so
// the thread's recv returns with an error as it does on Linux.
inline void Shutdown(Socket s) {
  shutdown(s, SD_BOTH);
  CancelIoEx(reinterpret_cast<HANDLE>(s), nullptr);
}
inline long SendSome(Socket s, const void* p, std::size_t n) {
  return send(s, static_cast<const char*>(p), static_cast<int>(std::min<std::size_t>(n, 1 << 30)), 0);
}
inline long RecvSome(Socket s, void* p, std::size_t n) {
  for (;;) {
    const long r = recv(s, static_cast<char*>(p), static_cast<int>(std::min<std::size_t>(n, 1 << 30)), 0);
    if (r < 0 && WSAGetLastError() == WSAEINTR) continue;
    return r;
  }
}
// Sends some of the bytes once the socket takes them within `timeout`; 0
// when it passed first, below 0 on an error. Winsock has no send that takes
// what fits and returns (its non-blocking mode is the socket's, and would
// break the receive thread's blocking recv), and a blocking send returns only
// when its whole buffer is queued: its own time-out (SO_SNDTIMEO) reports
// "nothing sent" while part of the buffer may have left, so sending that part
// again would put bytes on the wire twice. So at most 64 KiB go out as one
// overlapped send, waited for within `timeout` and cancelled when it passes.
// A cancelled send counts as not sent whatever part of it left (0): the
// caller gives the connection up, as after any send cut short.
inline long SendSomeWithin(Socket s, const void* p, std::size_t n, std::chrono::milliseconds timeout) {
  WSAOVERLAPPED overlapped{};
  overlapped.hEvent = WSACreateEvent();
  if (overlapped.hEvent == WSA_INVALID_EVENT) return -1;
  WSABUF buffer{static_cast<ULONG>(std::min<std::size_t>(n, 64 * 1024)),
                static_cast<CHAR*>(const_cast<void*>(p))};
  DWORD sent = 0;
  DWORD flags = 0;
  long result = -1;
  if (WSASend(s, &buffer, 1, &sent, 0, &overlapped, nullptr) == 0) {
    result = static_cast<long>(sent);
  } else if (WSAGetLastError() == WSA_IO_PENDING) {
    const DWORD ms = timeout.count() < 0 ? INFINITE
                                         : static_cast<DWORD>(std::min<long long>(timeout.count(), 1 << 30));
    if (WaitForSingleObject(overlapped.hEvent, ms) != WAIT_OBJECT_0)
      CancelIoEx(reinterpret_cast<HANDLE>(s), &overlapped);
    // Waits for the send to end, cancelled or not: the buffer is in use until then.
    if (WSAGetOverlappedResult(s, &overlapped, &sent, TRUE, &flags)) {
      result = static_cast<long>(sent);
    } else if (WSAGetLastError() == WSA_OPERATION_ABORTED) {
      result = 0;
    }
  }
  const int error = WSAGetLastError();
  WSACloseEvent(overlapped.hEvent);
  WSASetLastError(error);
  return result;
}
inline bool Interrupted(long r) { return r < 0 && WSAGetLastError() == WSAEINTR; }
inline bool WouldBlock(long r) { return r < 0 && WSAGetLastError() == WSAEWOULDBLOCK; }
// An accept or socket call that failed for want of descriptors or buffers.
inline bool OutOfDescriptors(int e) { return e == WSAEMFILE || e == WSAENOBUFS; }
// True when a read would not block within `timeoutMs`.
inline bool WaitReadable(Socket s, int timeoutMs) {
  WSAPOLLFD p{s, POLLRDNORM, 0};
  int rc;
  do {
    rc = WSAPoll(&p, 1, timeoutMs);
  } while (rc < 0 && WSAGetLastError() == WSAEINTR);
  return rc > 0;
}
// Winsock is started once per process, on first use, and left to the
// process's end: pairing starts and clean-ups across threads and objects
// would end it under a connection that still runs.
inline bool StartUp() {
  static const bool started = [] {
    WSADATA d;
    if (WSAStartup(MAKEWORD(2, 2), &d) == 0) return true;
    WSACleanup();
    return false;
  }();
  return started;
}
inline void CleanUp() {}
}  // namespace kolmara::net
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
namespace kolmara::net {
using Socket = int;
inline constexpr Socket kInvalidSocket = -1;
inline int LastError() { return errno; }
inline void Close(Socket s) { ::close(s); }
inline void Shutdown(Socket s) { ::shutdown(s, SHUT_RDWR); }
// MSG_NOSIGNAL: a peer that has gone must fail the send, not kill the process.
inline long SendSome(Socket s, const void* p, std::size_t n) { return ::send(s, p, n, MSG_NOSIGNAL); }
// Sends some of the bytes once the socket takes any within `timeout`; 0
// when it passed first, below 0 on an error (EINTR and EAGAIN: try again).
inline long SendSomeWithin(Socket s, const void* p, std::size_t n, std::chrono::milliseconds timeout) {
  pollfd w{s, POLLOUT, 0};
  const int ready = ::poll(&w, 1, static_cast<int>(std::min<long long>(timeout.count(), 1 << 30)));
  if (ready <= 0) return ready;
  return ::send(s, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
}
inline long RecvSome(Socket s, void* p, std::size_t n) {
  for (;;) {
    const long r = ::recv(s, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}
// A send cut short by a signal before any byte left.
inline bool Interrupted(long r) { return r < 0 && errno == EINTR; }
// A send that found the socket full after all (SendSomeWithin's
// non-blocking send), or that ran into the socket's own send time-out.
inline bool WouldBlock(long r) { return r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK); }
// An accept or socket call that failed for want of descriptors or memory.
inline bool OutOfDescriptors(int e) { return e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM; }
// True when a read would not block within `timeoutMs`.
inline bool WaitReadable(Socket s, int timeoutMs) {
  pollfd p{s, POLLIN, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, timeoutMs);
  } while (rc < 0 && errno == EINTR);
  return rc > 0;
}
inline bool StartUp() { return true; }
inline void CleanUp() {}
}  // namespace kolmara::net
#endif

namespace kolmara::net {

// Waits as long as the system lets it.
inline constexpr std::chrono::milliseconds kNoTimeout{-1};

struct SendOptions {
  std::size_t maxChunk = SIZE_MAX;  // at most this many bytes per call
  // Sees the count sent so far after every call; false gives the rest up.
  std::function<bool(std::size_t)> afterChunk;
  // With a `stall` limit, each call waits at most that long for the peer to
  // take any byte (a peer that takes nothing that long has stopped reading),
  // and the whole buffer must be out by `deadline`.
  std::chrono::milliseconds stall = kNoTimeout;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

// Sends all `length` bytes. False when the connection failed or the send was
// given up: how much of the buffer left is then unknown.
inline bool SendAll(Socket s, const void* bytes, std::size_t length, const SendOptions& options = {}) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  const bool limited = options.stall.count() >= 0;
  std::size_t done = 0;
  while (done < length) {
    const std::size_t chunk = std::min(length - done, options.maxChunk);
    long r;
    if (limited) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(options.deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      r = SendSomeWithin(s, p + done, chunk, std::min(left, options.stall));
    } else {
      r = SendSome(s, p + done, chunk);
    }
    if (r <= 0) {
      // A full socket is a reason to wait again only while the limits hold.
      if (Interrupted(r) || (limited && WouldBlock(r))) continue;
      return false;
    }
    done += static_cast<std::size_t>(r);
    if (options.afterChunk && !options.afterChunk(done)) return false;
  }
  return true;
}

// Receives exactly `length` bytes. `beforeRead`, when given, is asked before
// every read and ends the wait by returning false (a deadline, a stop). False
// on an error, the end of the stream or a wait given up; the bytes that did
// arrive are then of no use.
inline bool ReceiveExactly(Socket s, void* buffer, std::size_t length, const std::function<bool()>& beforeRead = {}) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < length) {
    if (beforeRead && !beforeRead()) return false;
    const long r = RecvSome(s, p + done, length - done);
    if (r <= 0) return false;  // an error, or the other side closed the connection
    done += static_cast<std::size_t>(r);
  }
  return true;
}

}  // namespace kolmara::net
