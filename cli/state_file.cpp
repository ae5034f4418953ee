/*
 * Parses the desired-state JSON into a DesiredState and fills in the passwords it references.
 * ParseStateDocument checks the top-level object, format and version first and returns at once on
 * a mismatch. It then reads every section through one Reader, which keeps the first fault while
 * the remaining reads run on. The result carries either the state or that single message. A
 * section that is present becomes an engaged optional; sections and fields left out stay nullopt.
 * ResolvePasswords is a separate step on a parsed state: it reads each view ID's password_file or
 * password_env and requires the text to be valid UTF-8.
 */
#include "cli/state_file.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <cmath>
#include <filesystem>

#include "cli/secrets.h"
#include "pages/network_logic.h"

namespace kolmara::cli {
namespace {

std::string Utf8(const QString& s) { return s.toStdString(); }

// The reader keeps the first fault; every check after it is a no-op, so the
// parse reads straight through without nested error returns.
class Reader {
 public:
  // An empty message means no fault; Fail never stores an empty one, because it always adds ": ".
  bool Failed() const { return !m_error.empty(); }
  const std::string& Error() const { return m_error; }
  void Fail(const std::string& where, const std::string& what) {
    if (m_error.empty()) m_error = where + ": " + what;
  }

  // Refuses a key the section does not know: a misspelt key would be
  // skipped without a word and leave the device as it was.
  void OnlyKeys(const QJsonObject& o, const std::string& where, std::initializer_list<const char*> keys) {
    // Every key is checked, but only the first unknown one in the object's order ends up in the
    // message.
    for (auto it = o.begin(); it != o.end(); ++it) {
      bool known = false;
      for (const char* k : keys) known = known || it.key() == QLatin1String(k);
      if (!known) {
        // A plain password key gets a message pointing to the two reference keys instead of the
        // generic one.
        if (it.key() == QLatin1String("password"))
          Fail(where, "a password goes in by reference only: password_file or password_env");
        else
          Fail(where, "unknown key '" + Utf8(it.key()) + "'");
      }
    }
  }

  // An absent key is nullopt without a fault, and a wrong type is nullopt with one; callers tell
  // the two apart through Failed. Bool and Int follow the same rule.
  std::optional<QString> Text(const QJsonObject& o, const char* key, const std::string& where) {
    if (!o.contains(QLatin1String(key))) return std::nullopt;
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString()) {
      Fail(where, std::string(key) + " must be a text");
      return std::nullopt;
    }
    return v.toString();
  }
  std::optional<bool> Bool(const QJsonObject& o, const char* key, const std::string& where) {
    if (!o.contains(QLatin1String(key))) return std::nullopt;
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isBool()) {
      Fail(where, std::string(key) + " must be true or false");
      return std::nullopt;
    }
    return v.toBool();
  }
  std::optional<int> Int(const QJsonObject& o, const char* key, const std::string& where, int lo, int hi) {
    if (!o.contains(QLatin1String(key))) return std::nullopt;
    const QJsonValue v = o.value(QLatin1String(key));
    // The default lies below any lo, yet the isDouble test rejects a non-number anyway.
    const double d = v.toDouble(-1e300);
    // The range first: converting 1e300 to an integer is undefined.
    if (!v.isDouble() || d < lo || d > hi || d != std::floor(d)) {
      Fail(where, std::string(key) + " must be a whole number from " + std::to_string(lo) + " to " +
                      std::to_string(hi));
      return std::nullopt;
    }
    // The value is whole and lies within [lo, hi], so this cast is exact.
    return static_cast<int>(d);
  }
  // "allow" / "deny", as `viewid add` takes them; true means denied.
  std::optional<bool> Prohibition(const QJsonObject& o, const char* key, const std::string& where) {
    // The match is case-sensitive: "Deny" is a fault, not a prohibition.
    const std::optional<QString> t = Text(o, key, where);
    if (!t) return std::nullopt;
    if (*t == QLatin1String("deny")) return true;
    if (*t == QLatin1String("allow")) return false;
    Fail(where, std::string(key) + " must be \"allow\" or \"deny\"");
    return std::nullopt;
  }
  std::optional<Ipv4> Address(const QJsonObject& o, const char* key, const std::string& where) {
    const std::optional<QString> t = Text(o, key, where);
    if (!t) return std::nullopt;
    // On bad text the fault is recorded and the nullopt from ParseIpv4Strict is returned as it is.
    const std::optional<Ipv4> ip = ParseIpv4Strict(*t);
    if (!ip) Fail(where, std::string(key) + " takes four numbers 0..255 (A.B.C.D), not '" + Utf8(*t) + "'");
    return ip;
  }
  // {"entries": [...], "exclusive": bool}
  QJsonArray Entries(const QJsonValue& section, const char* name, bool& exclusive) {
    // A section that is not an object yields an empty list; with exclusive absent it stays false.
    if (!section.isObject()) {
      Fail(name, "must be an object with entries and exclusive");
      return {};
    }
    const QJsonObject o = section.toObject();
    OnlyKeys(o, name, {"entries", "exclusive"});
    exclusive = Bool(o, "exclusive", name).value_or(false);
    const QJsonValue entries = o.value(QLatin1String("entries"));
    // A section with only exclusive has no entries and is not a fault.
    if (entries.isUndefined()) return {};
    // The fault is recorded, and toArray on a non-array gives an empty list, so no entries are
    // read.
    if (!entries.isArray()) Fail(name, "entries must be a list");
    return entries.toArray();
  }

 private:
  std::string m_error;
};

DesiredViewId ReadViewId(Reader& r, const QJsonValue& value, int number) {
  DesiredViewId v;
  v.number = number;
  std::string where = "view_ids entry " + std::to_string(number);
  if (!value.isObject()) {
    r.Fail(where, "must be an object");
    return v;
  }
  const QJsonObject o = value.toObject();
  const std::optional<QString> id = r.Text(o, "id", where);
  // The Failed test keeps a non-string id from adding a second, misleading "needs an id".
  if (!id && !r.Failed()) r.Fail(where, "needs an id");
  v.id = id.value_or(QString());
  where = EntryLabel(v);
  r.OnlyKeys(o, where,
             {"id", "name", "group", "super_user", "file_transfer", "log_delete", "server_control", "remote_control",
              "password_file", "password_env"});
  v.name = r.Text(o, "name", where);
  // Any whole number reaches the page, whose group list has 0..100: the
  // page's own message refuses the others.
  v.group = r.Int(o, "group", where, INT32_MIN, INT32_MAX);
  v.superUser = r.Bool(o, "super_user", where);
  v.noFileTransfer = r.Prohibition(o, "file_transfer", where);
  v.noLogDelete = r.Prohibition(o, "log_delete", where);
  v.noServerControl = r.Prohibition(o, "server_control", where);
  v.noRemoteControl = r.Prohibition(o, "remote_control", where);
  if (const auto f = r.Text(o, "password_file", where)) v.passwordFile = Utf8(*f);
  if (const auto e = r.Text(o, "password_env", where)) v.passwordEnv = Utf8(*e);
  // Giving neither source is allowed: password stays nullopt and ResolvePasswords skips the entry.
  if (v.passwordFile && v.passwordEnv) r.Fail(where, "give password_file or password_env, not both");
  return v;
}

DesiredWol ReadWol(Reader& r, const QJsonValue& value, int number) {
  DesiredWol w;
  w.number = number;
  std::string where = "wol entry " + std::to_string(number);
  if (!value.isObject()) {
    r.Fail(where, "must be an object");
    return w;
  }
  const QJsonObject o = value.toObject();
  // The name is read before any check so that every later message names the entry.
  w.name = r.Text(o, "name", where).value_or(QString());
  where = EntryLabel(w);
  r.OnlyKeys(o, where, {"name", "mac"});
  const std::optional<QString> mac = r.Text(o, "mac", where);
  // Presence is tested on the object, so a non-string name reports only its type fault, not also
  // "needs a name".
  if (!o.contains(QLatin1String("name"))) r.Fail(where, "needs a name");
  if (!mac) r.Fail(where, "needs a mac");
  w.mac = mac.value_or(QString());
  return w;
}

DesiredNetwork ReadNetwork(Reader& r, const QJsonValue& value) {
  DesiredNetwork n;
  const std::string where = "network";
  if (!value.isObject()) {
    r.Fail(where, "must be an object");
    return n;
  }
  const QJsonObject o = value.toObject();
  // The rest of `network show` is the device's own (MAC, configuration
  // port) or registered with the DDNS services (ddns register).
  for (const char* fixed : {"mac_address", "config_port", "ddns", "email", "company"})
    if (o.contains(QLatin1String(fixed)))
      r.Fail(where, std::string(fixed) + " cannot be set by apply (the device's own, or ddns register)");
  if (o.contains(QLatin1String("ntp_server"))) r.Fail(where, "ntp_server is a section of its own, beside network");
  r.OnlyKeys(o, where,
             {"ip", "netmask", "gateway", "dhcp", "upnp", "web_server_off", "tcp_control_port", "relay_port",
              "web_server_port", "web_ssl_port"});
  n.ip = r.Address(o, "ip", where);
  n.netmask = r.Address(o, "netmask", where);
  n.gateway = r.Address(o, "gateway", where);
  n.dhcp = r.Bool(o, "dhcp", where);
  n.upnp = r.Bool(o, "upnp", where);
  n.webServerOff = r.Bool(o, "web_server_off", where);
  // Ports accept the full 16-bit range, including 0.
  n.tcpControlPort = r.Int(o, "tcp_control_port", where, 0, 65535);
  n.relayPort = r.Int(o, "relay_port", where, 0, 65535);
  n.webServerPort = r.Int(o, "web_server_port", where, 0, 65535);
  n.webSslPort = r.Int(o, "web_ssl_port", where, 0, 65535);
  // With DHCP the device shows 0.0.0.0 for every address: a declared one
  // could never be seen to match.
  if (n.dhcp.value_or(false) && (n.ip || n.netmask || n.gateway))
    r.Fail(where, "with dhcp true the addresses come from DHCP: leave ip, netmask and gateway out");
  return n;
}

}  // namespace

// True for "network": {}, where the section is present but sets nothing.
bool DesiredNetwork::Empty() const {
  return !ip && !netmask && !gateway && !dhcp && !upnp && !webServerOff && !tcpControlPort && !relayPort &&
         !webServerPort && !webSslPort;
}

std::string EntryLabel(const DesiredViewId& v) {
  return "view_ids entry " + std::to_string(v.number) + " (" + Utf8(v.id) + ")";
}
std::string EntryLabel(const DesiredWol& w) {
  return "wol entry " + std::to_string(w.number) + " (" + Utf8(w.name) + ")";
}

StateParse ParseStateDocument(const QByteArray& json) {
  StateParse result;
  QJsonParseError parseError{};
  const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
  // A top-level array parses without error but fails isObject, so its message has no parenthesised
  // position.
  if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
    result.error = "not a JSON object" + (parseError.error != QJsonParseError::NoError
                                              ? " (" + Utf8(parseError.errorString()) + " at byte " +
                                                    std::to_string(parseError.offset) + ")"
                                              : std::string());
    return result;
  }
  const QJsonObject o = doc.object();
  // A missing or non-string format reads as an empty text and fails the comparison.
  if (o.value(QLatin1String("format")).toString() != QLatin1String(kStateFormat)) {
    result.error = std::string("format must be \"") + kStateFormat + "\"";
    return result;
  }
  const QJsonValue version = o.value(QLatin1String("version"));
  // Only a JSON number equal to 1 passes: 1.0 is accepted, while "1" and 2 are refused; a
  // non-number shows as version 0 in the message.
  if (!version.isDouble() || version.toDouble() != kStateVersion) {
    // A newer document may mean something this reader would get wrong.
    result.error = "version " + Utf8(QString::number(version.toDouble())) + " is not supported (this client reads " +
                   std::to_string(kStateVersion) + ")";
    return result;
  }
  Reader r;
  // Format and version have returned by now, so an unknown top-level key is reported only for a
  // document of this version.
  r.OnlyKeys(o, "the document", {"format", "version", "view_ids", "wol", "ntp_server", "network"});
  DesiredState state;
  if (o.contains(QLatin1String("view_ids"))) {
    const QJsonArray entries = r.Entries(o.value(QLatin1String("view_ids")), "view_ids", state.viewIdsExclusive);
    std::vector<DesiredViewId> list;
    // i + 1 gives the 1-based number used in the entry labels.
    for (int i = 0; i < entries.size(); ++i) list.push_back(ReadViewId(r, entries.at(i), i + 1));
    state.viewIds = std::move(list);
  }
  if (o.contains(QLatin1String("wol"))) {
    const QJsonArray entries = r.Entries(o.value(QLatin1String("wol")), "wol", state.wolExclusive);
    std::vector<DesiredWol> list;
    for (int i = 0; i < entries.size(); ++i) list.push_back(ReadWol(r, entries.at(i), i + 1));
    state.wol = std::move(list);
  }
  if (o.contains(QLatin1String("ntp_server"))) {
    const QJsonValue v = o.value(QLatin1String("ntp_server"));
    // The type fault is recorded, and toString stores an empty text, but the state is dropped
    // below anyway.
    if (!v.isString()) r.Fail("ntp_server", "must be a text");
    state.ntpServer = v.toString();
  }
  if (o.contains(QLatin1String("network"))) state.network = ReadNetwork(r, o.value(QLatin1String("network")));
  // Any fault discards the whole state: state stays nullopt and only the first message is
  // returned.
  if (r.Failed()) {
    result.error = r.Error();
    return result;
  }
  result.state = std::move(state);
  return result;
}

bool ResolvePasswords(DesiredState& state, const std::string& baseDir, const EnvLookup& env,
                      std::chrono::milliseconds timeout, std::string* error) {
  // Without a view_ids section there is nothing to resolve.
  if (!state.viewIds) return true;
  for (DesiredViewId& v : *state.viewIds) {
    std::string text;
    if (v.passwordFile) {
      std::filesystem::path path(*v.passwordFile);
      // A relative path is joined to baseDir; with an empty baseDir it is passed on as written.
      if (path.is_relative() && !baseDir.empty()) path = std::filesystem::path(baseDir) / path;
      // Only the first line of the file is taken as the password, within the time-out.
      const FileLines file = ReadFirstLines(path.string(), EntryLabel(v) + " password_file", 1, timeout);
      if (!file.ok) {
        *error = file.error;
        return false;
      }
      text = file.first;
    } else if (v.passwordEnv) {
      // The lookup goes through the given callback; the error names the variable, never a value.
      const std::optional<std::string> value = env(v.passwordEnv->c_str());
      if (!value) {
        *error = EntryLabel(v) + ": the environment variable " + *v.passwordEnv + " is not set";
        return false;
      }
      text = *value;
    } else {
      continue;
    }
    const QString password = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // fromUtf8 replaces a bad sequence, so a round trip shows it: a lone 0xFF byte becomes U+FFFD,
    // which encodes as EF BF BD and no longer matches.
    if (password.toUtf8() != QByteArray::fromStdString(text)) {
      *error = EntryLabel(v) + ": the password is not valid UTF-8";
      return false;
    }
    v.password = password;
  }
  return true;
}

}  // namespace kolmara::cli
