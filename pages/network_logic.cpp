/*
 * Translates between a network settings block and what the network page and the command-line
 * client show and type. BuildNetworkView decodes the block into texts and flags. InputFromView
 * turns that view back into control texts, and BuildSettingsRequest parses those texts into a
 * settings form, refusing with a translated message at the first bad field. The Check functions do
 * the same for the DDNS, MAC and NTP buttons, each returning ok with the bytes to send or a
 * message, and none of them touches a connection.
 */
#include "pages/network_logic.h"

#include <QCoreApplication>
#include <QStringList>
#include <climits>

#include "connection/bytes_view.h"
#include "connection/conversions.h"
#include "protocol/catalogue.h"

namespace kolmara {
namespace {

// Some devices report 9500 in the SSL field; the page shows the web SSL
// default for it, and a save then writes 443 back.
constexpr std::uint16_t kMisreportedSslPort = 9500;


QString AnsiField(std::string_view bytes) { return AnsiToWide(bytes); }

// A MAC group's two characters as a hexadecimal number, read as far as
// they are hexadecimal digits.
std::uint8_t HexGroup(const QByteArray& group) {
  // Reads up to the first non-hex character: "1A" gives 1 * 16 + 10 = 26, "G1" gives 0.
  // ParseMacText supplies two characters a group, so the value stays below 256 before the cast.
  unsigned value = 0;
  for (const char c : group) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else break;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return static_cast<std::uint8_t>(value);
}

}  // namespace

QString FormatIpv4(const Ipv4& ip) { return QString::asprintf("%d.%d.%d.%d", ip[0], ip[1], ip[2], ip[3]); }

// Fills a view field by field from the block's accessors; only the SSL port, the company and the
// addresses are transformed on the way.
NetworkView BuildNetworkView(const NetworkSettingsBlock& block) {
  NetworkView v;
  v.ddnsName = AnsiField(block.DdnsName());
  v.email = AnsiField(block.Email());
  v.macAddress = QString::fromStdString(FormatMacUpper(block.MacAddress()));
  v.ntpServer = AnsiField(block.NtpServer());
  // The UTF-8 company goes to the code page before display; a failed conversion shows an empty
  // field.
  const std::optional<QByteArray> companyAnsi = Utf8ToAnsi(block.Company());
  v.company = companyAnsi ? AnsiToWide(View(*companyAnsi)) : QString();
  v.tcpControlPort = block.TcpControlPort();
  v.webSslPort = block.WebSslPort() == kMisreportedSslPort ? kDefaultWebSslPort : block.WebSslPort();
  v.relayPort = block.RelayPort();
  v.webServerPort = block.WebServerPort();
  v.dhcp = block.Dhcp();
  v.addressesEnabled = !v.dhcp;
  if (v.dhcp) {
    v.ip = v.netmask = v.gateway = QStringLiteral("0.0.0.0");
  } else {
    v.ip = FormatIpv4(block.IpAddress());
    v.netmask = FormatIpv4(block.Netmask());
    v.gateway = FormatIpv4(block.Gateway());
  }
  v.upnp = block.Upnp();
  v.webServerOff = block.WebServerOff();
  return v;
}

std::optional<std::array<QByteArray, 6>> ParseMacText(const QString& text) {
  const QByteArray ansi = WideToAnsiBytes(text);
  // The length is checked on the converted bytes, before any character is looked at.
  if (ansi.size() != kMacTextLength) return std::nullopt;
  std::array<QByteArray, 6> groups;
  int colons = 0;
  for (const char c : ansi) {
    if (c == ':') {
      // A sixth colon is refused before it can index a seventh group past the array's end.
      if (++colons > 5) return std::nullopt;
      continue;
    }
    QByteArray& group = groups[static_cast<std::size_t>(colons)];
    if (group.size() == 2) return std::nullopt;  // a third character
    group.append(c);
  }
  if (colons != 5) return std::nullopt;
  for (const QByteArray& group : groups)
    if (group.size() != 2) return std::nullopt;
  return groups;
}

bool IsAlphanumericId(const QString& text) {
  // Checks converted bytes, so any character outside ASCII letters and digits, a non-ASCII one
  // included, makes it false.
  for (const char c : WideToAnsiBytes(text)) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!ok) return false;
  }
  return true;
}

std::optional<QString> CheckNotAllowedCharacters(const QString& text) {
  // A text holding both ';' and a quote gets the semicolon message, since ';' is checked first.
  if (text.contains(u';')) return QCoreApplication::translate("NetworkLogic", kMsgSemicolonNotAllowed);
  if (text.contains(u'\'') || text.contains(u'/') || text.contains(u'|'))
    return QCoreApplication::translate("NetworkLogic", kMsgQuoteNotAllowed);
  return std::nullopt;
}

// Examples: "" gives defaultPort, "443" gives 443, "0" and "70000" give nothing, and "123456"
// stops at the length check, which also keeps value well inside int.
std::optional<std::uint16_t> PortFromText(const QString& text, std::uint16_t defaultPort) {
  if (text.isEmpty()) return defaultPort;
  if (text.size() > 5) return std::nullopt;
  int value = 0;
  for (const QChar c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c.unicode() - u'0');
  }
  if (value < 1 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

Ipv4 IpFromControlText(const QString& text) {
  Ipv4 ip{};
  const QStringList fields = text.split(u'.');
  for (int i = 0; i < 4 && i < fields.size(); ++i) {
    bool ok = false;
    const int v = fields[i].trimmed().toInt(&ok);
    ip[static_cast<std::size_t>(i)] = ok && v >= 0 && v <= 255 ? static_cast<std::uint8_t>(v) : 0;
  }
  return ip;
}

std::optional<Ipv4> ParseIpv4Strict(const QString& text) {
  const QStringList fields = text.split(u'.');
  if (fields.size() != 4) return std::nullopt;
  Ipv4 ip{};
  for (int i = 0; i < 4; ++i) {
    const QString& f = fields[i];
    if (f.isEmpty() || f.size() > 3) return std::nullopt;
    for (const QChar c : f)
      if (c < u'0' || c > u'9') return std::nullopt;
    const int v = f.toInt();
    if (v > 255) return std::nullopt;
    ip[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
  }
  return ip;
}

NetworkSettingsInput InputFromView(const NetworkView& view) {
  NetworkSettingsInput in;
  in.macText = view.macAddress;
  // A port the device reports as 0 goes back as its default, as it always
  // did, rather than failing the range check on a value nobody typed.
  const auto portText = [](std::uint16_t port) { return port == 0 ? QString() : QString::number(port); };
  in.tcpControlPort = portText(view.tcpControlPort);
  in.webSslPort = portText(view.webSslPort);
  in.relayPort = portText(view.relayPort);
  in.webServerPort = portText(view.webServerPort);
  in.ip = view.ip;
  in.netmask = view.netmask;
  in.gateway = view.gateway;
  in.dhcp = view.dhcp;
  in.upnp = view.upnp;
  in.webServerOff = view.webServerOff;
  return in;
}

SettingsFormRequest BuildSettingsRequest(const NetworkSettingsInput& in) {
  SettingsFormRequest r;
  // The MAC is parsed first, so a bad MAC is reported even when a port is also bad.
  const auto groups = ParseMacText(in.macText);
  if (!groups) {
    r.message = QCoreApplication::translate("NetworkLogic", kMsgInvalidMacFormat);
    return r;
  }
  NetworkSettingsFields f;
  // Each entry binds an input text, its default, its display name and the form field to write; the
  // array order is the check order, so the first bad port in that order is the one named.
  const struct {
    const QString& text;
    std::uint16_t defaultPort;
    const char* name;
    std::uint16_t& port;
  } ports[] = {{in.tcpControlPort, kDefaultTcpControlPort, kPortNameTcpControl, f.tcpControlPort},
               {in.relayPort, kDefaultRelayPort, kPortNameRelay, f.relayPort},
               {in.webServerPort, kDefaultWebServerPort, kPortNameWebServer, f.webServerPort},
               {in.webSslPort, kDefaultWebSslPort, kPortNameWebSsl, f.webSslPort}};
  for (const auto& p : ports) {
    const std::optional<std::uint16_t> value = PortFromText(p.text, p.defaultPort);
    if (!value) {
      // The field's own name is translated and put into %1 of the range message.
      r.message = QCoreApplication::translate("NetworkLogic", kMsgPortRange).arg(QCoreApplication::translate("NetworkLogic", p.name));
      return r;
    }
    p.port = *value;
  }
  // Taken whether the controls are enabled or not: with DHCP they show
  // 0.0.0.0, and that is what goes back.
  f.ip = IpFromControlText(in.ip);
  f.gateway = IpFromControlText(in.gateway);
  f.netmask = IpFromControlText(in.netmask);
  // Each two-character group becomes one MAC byte in order, "1A" giving 26.
  for (std::size_t i = 0; i < groups->size(); ++i) f.mac[i] = HexGroup((*groups)[i]);
  f.dhcp = in.dhcp;
  f.webServerOff = in.webServerOff;
  f.upnp = in.upnp;
  r.form = BuildSettingsForm(f);
  r.ok = true;
  return r;
}

QString PortsDebugLine(const NetworkSettingsBlock& form) {
  // Prints in the order TCP control, web SSL, relay, web server, which is not the check order of
  // BuildSettingsRequest.
  return QString::asprintf("port1 = %d, port2 = %d, port3 = %d, port4 = %d\n", form.TcpControlPort(),
                           form.WebSslPort(), form.RelayPort(), form.WebServerPort());
}

TextRequest CheckMacRegistration(const QString& macText) {
  TextRequest r;
  // An empty MAC text means no settings block has filled the field yet.
  if (macText.isEmpty()) {
    r.message = QCoreApplication::translate("NetworkLogic", kMsgCheckConnection);
    return r;
  }
  r.first = WideToAnsiBytes(macText);
  // At or above the room: the field needs a byte left for its NUL.
  if (r.first.size() >= static_cast<qsizetype>(kTextBodyFirstRoom)) {
    // Only a block fills the field, so this is a MAC text no device sent.
    r.message = QCoreApplication::translate("NetworkLogic", kMsgInvalidMacFormat);
    r.first.clear();
    return r;
  }
  r.ok = true;
  return r;
}

TextRequest CheckDdnsIdRequest(const QString& ddnsName, const QString& macText) {
  TextRequest r;
  if (ddnsName.isEmpty()) {
    r.message = QCoreApplication::translate("NetworkLogic", kMsgDdnsIdEmpty);
    return r;
  }
  if (auto bad = CheckNotAllowedCharacters(ddnsName)) {
    r.message = *bad;
    return r;
  }
  if (!IsAlphanumericId(ddnsName)) {
    r.message = QCoreApplication::translate("NetworkLogic", kMsgDdnsIdNotAlphanumeric);
    return r;
  }
  // After the alphanumeric check every character is one byte, so the byte limit is also a
  // character limit.
  const QByteArray name = WideToAnsiBytes(ddnsName);
  if (name.size() > kMaxDdnsNameBytes) {
    r.message = QCoreApplication::translate("NetworkLogic", kMsgDdnsNameTooLong);
    return r;
  }
  const QByteArray mac = WideToAnsiBytes(macText);
  if (mac.size() >= static_cast<qsizetype>(kTextBodySecondRoom)) {
    r.message = QCoreApplication::translate("NetworkLogic", kMsgInvalidMacFormat);
    return r;
  }
  r.first = name;
  r.second = mac;
  r.ok = true;
  return r;
}

DdnsRegistrationRequest CheckDdnsRegistration(const QString& ddnsName, const QString& macText, const QString& email,
                                              const QString& company) {
  DdnsRegistrationRequest r;
  // Sets the message and returns a copy of r, so each refusal is one return statement.
  auto refuse = [&r](const char* message) {
    r.message = QCoreApplication::translate("NetworkLogic", message);
    return r;
  };
  if (ddnsName.isEmpty()) return refuse(kMsgDdnsIdEmpty);
  if (macText.isEmpty()) return refuse(kMsgCheckConnection);
  for (const QString* field : {&ddnsName, &email, &company}) {
    if (auto bad = CheckNotAllowedCharacters(*field)) {
      r.message = *bad;
      return r;
    }
  }
  if (!IsAlphanumericId(ddnsName)) return refuse(kMsgDdnsIdNotAlphanumeric);

  const QByteArray nameAnsi = WideToAnsiBytes(ddnsName);
  const QByteArray emailAnsi = WideToAnsiBytes(email);
  // The company travels in UTF-8, but only what the code page holds of it.
  const QByteArray companyUtf8 = AnsiToUtf8(View(WideToAnsiBytes(company)));
  const QByteArray macAnsi = WideToAnsiBytes(macText);
  if (nameAnsi.size() > kMaxDdnsNameBytes) return refuse(kMsgDdnsNameTooLong);
  if (emailAnsi.size() > kMaxEmailBytes) return refuse(kMsgEmailTooLong);
  if (companyUtf8.size() > kMaxCompanyBytes) return refuse(kMsgCompanyTooLong);

  const RegistrationFormResult built =
      BuildRegistrationForm(View(macAnsi), View(companyUtf8), View(nameAnsi), View(emailAnsi));
  // Only the MAC text can still be too long, and only a block fills it.
  if (!built.ok()) return refuse(kMsgInvalidMacFormat);
  r.form = built.block;
  r.ok = true;
  return r;
}

NtpServerRequest CheckNtpServer(const QString& typed) {
  NtpServerRequest r;
  // Converted first so the length is judged in code-page bytes; an empty text is accepted and
  // sent.
  r.serverAnsi = WideToAnsiBytes(typed);
  if (r.serverAnsi.size() > kMaxNtpServerBytes) {
    r.message = QCoreApplication::translate("NetworkLogic", kMsgNtpServerTooLong);
    r.serverAnsi.clear();
    return r;
  }
  r.ok = true;
  return r;
}

bool IsDdnsServiceSuccess(int code, std::int32_t value) {
  // Both must hold: one of the three DDNS service codes and the accepted value; an accepted value
  // with another code is false.
  const bool serviceCode = code == kNotifyDdnsCheck || code == kNotifyMacRegistered || code == kNotifyDdnsRegistered;
  return serviceCode && value == kDeviceAccepted;
}

}  // namespace kolmara
