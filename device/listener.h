#pragma once
// The device's listening socket.
#include <cstdint>
#include <string>

#include "connection/net_platform.h"

namespace kolmara::device {

// Binds and listens on a numeric address (port 0: a free one) and says which
// port it got; kInvalidSocket with a message when the address is not numeric
// or cannot be bound. The socket layer must have been started.
net::Socket Listen(const std::string& address, std::uint16_t port, std::uint16_t* boundPort, std::string* error);

}  // namespace kolmara::device
