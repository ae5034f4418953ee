#pragma once
// --hosts FILE: one command on many devices, a bounded number at once, with
// one row (or JSON line) per device and the highest exit status overall.
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"

namespace kolmara::cli {

struct HostLine {
  std::string address;            // ADDR[:PORT]
  std::optional<std::string> id;  // the line's own administrator ID
  int line = 0;                   // 1-based, for messages
};

struct HostsParse {
  bool ok = false;
  std::string error;  // names the line
  std::vector<HostLine> hosts;
};

// "ADDR[:PORT] [ID]" a line; '#' starts a comment (at the start of a line or
// after white space); blank lines are skipped.
HostsParse ParseHostsText(const std::string& text);

// The whole run over the devices of options.hostsFile: the file, the
// password and the command's checks once, then every device.
int RunOnHosts(const Options& options, ClientIo& io);

// The pause before run `attempt` + 1 (attempt 1 is the first retry).
std::chrono::milliseconds RetryPause(int attempt);

// A FILE that the commands writing or reading one file per device take:
// {host} in it becomes the device's address as listed.
inline constexpr char kHostPlaceholder[] = "{host}";
bool HasHostPlaceholder(const std::string& path);
std::string WithHost(std::string path, const std::string& host);

// Anything of that name: a file, a link (dangling or not), a FIFO, a device.
// Such a name is replaced only with --force.
bool NameExists(const std::string& path);
// "<path> exists; give --force to replace it" as a refusal.
int RefuseExisting(CommandCall& call, const std::string& path);

}  // namespace kolmara::cli
