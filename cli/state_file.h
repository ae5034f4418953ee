#pragma once
// The desired-state document that `apply` converges a device to, and the
// one `facts --as-state` writes: JSON, format "kolmarasetting-state",
// version 1. Reading checks the document's shape only (types, known keys,
// one entry per ID or name, passwords by reference); whether the device can
// take it is for the pages' rules once its tables have been read.
#include <QJsonObject>
#include <QString>
#include <chrono>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "connection/records.h"

namespace kolmara::cli {

inline constexpr char kStateFormat[] = "kolmarasetting-state";
inline constexpr int kStateVersion = 1;
// A state document of every section at its largest is far below this.
inline constexpr qint64 kMaxStateFileBytes = 4 * 1024 * 1024;

// One view ID as declared. What is left out keeps the device's value on an
// existing view ID and takes `viewid add`'s default (off / allow, no name)
// on a new one.
struct DesiredViewId {
  int number = 0;  // 1-based place in the document's list, for messages
  QString id;
  std::optional<QString> name;
  std::optional<int> group;
  std::optional<bool> superUser, noFileTransfer, noLogDelete, noServerControl, noRemoteControl;
  // Where the password comes from, resolved by ResolvePasswords; the
  // password itself never stands in the document.
  std::optional<std::string> passwordFile, passwordEnv;
  std::optional<QString> password;
};

struct DesiredWol {
  int number = 0;
  QString name;
  QString mac;
};

// The settable fields of `network show --json`.
struct DesiredNetwork {
  std::optional<Ipv4> ip, netmask, gateway;
  std::optional<bool> dhcp, upnp, webServerOff;
  std::optional<int> tcpControlPort, relayPort, webServerPort, webSslPort;
  bool Empty() const;
};

struct DesiredState {
  std::optional<std::vector<DesiredViewId>> viewIds;
  bool viewIdsExclusive = false;
  std::optional<std::vector<DesiredWol>> wol;
  bool wolExclusive = false;
  std::optional<QString> ntpServer;
  std::optional<DesiredNetwork> network;
};

struct StateParse {
  std::optional<DesiredState> state;
  std::string error;  // names the section and entry
};

StateParse ParseStateDocument(const QByteArray& json);

// Reads every password_file (relative to `baseDir`) and password_env once;
// an error names the entry, never the password.
bool ResolvePasswords(DesiredState& state, const std::string& baseDir, const EnvLookup& env,
                      std::chrono::milliseconds timeout, std::string* error);

// "view_ids entry 3 (op7)", "wol entry 2 (NAS)".
std::string EntryLabel(const DesiredViewId& v);
std::string EntryLabel(const DesiredWol& w);

}  // namespace kolmara::cli
