/*
 * Resolves a numeric address and port to a socket address, opens a stream socket on it, binds and
 * listens, then reports the port it actually got. On each failure path the lookup result is freed
 * and any socket opened is closed before kInvalidSocket is returned with a message.
 */
#include "device/listener.h"

#include <cstring>

namespace kolmara::device {
namespace {

// The message is written only when the caller passed somewhere to put it, so error may be null.
net::Socket Fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return net::kInvalidSocket;
}

}  // namespace

net::Socket Listen(const std::string& address, std::uint16_t portWanted, std::uint16_t* boundPort,
                   std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The numeric flags keep getaddrinfo from doing any name or service lookup; only the first
  // result is used.
  hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(portWanted);
  if (getaddrinfo(address.c_str(), service.c_str(), &hints, &found) != 0 || !found)
    return Fail(error, "not a numeric address: " + address);
  net::Socket s = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  if (s == net::kInvalidSocket) {
    freeaddrinfo(found);
    return Fail(error, "cannot create a socket");
  }
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one), sizeof one);
  if (::bind(s, found->ai_addr, static_cast<socklen_t>(found->ai_addrlen)) != 0 || ::listen(s, 16) != 0) {
    // The error code is read before freeaddrinfo and Close, which could replace it.
    const int e = net::LastError();
    freeaddrinfo(found);
    net::Close(s);
    return Fail(error, "cannot listen on " + address + ":" + service + ": " + std::strerror(e));
  }
  freeaddrinfo(found);
  sockaddr_storage bound{};
  socklen_t boundLen = sizeof bound;
  // Read back after binding because a wanted port of 0 becomes whatever free port the system
  // chose; the port field sits differently in IPv6 and IPv4 addresses, hence the family test.
  getsockname(s, reinterpret_cast<sockaddr*>(&bound), &boundLen);
  *boundPort = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                 : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  return s;
}

}  // namespace kolmara::device
