#pragma once
// The client's whole run, from the words of the command line to the exit
// status, with every outside thing injected: the streams, the environment
// and the terminal. main() only supplies the real ones.
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"

namespace kolmara::cli {

int RunClient(const std::vector<std::string>& args, ClientIo& io);

// One command on the device `options.host` as `options.id`, once its checks
// have passed (`input` is what they settled): the address and the login
// credentials are checked, then the session runs the command. `started`, when
// given, says whether the login was accepted and the command's own requests
// began, after which a run may have changed the device.
int RunOnDevice(const Options& options, ClientIo& io, const std::string& password,
                const std::shared_ptr<const CommandInput>& input, bool* started = nullptr);

}  // namespace kolmara::cli
