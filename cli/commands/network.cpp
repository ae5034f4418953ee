// The Network/DDNS page: its settings, the DDNS services and the time server.
#include <optional>

#include <QCoreApplication>

#include "cli/commands/families.h"
#include "cli/output.h"
#include "cli/session.h"
#include "connection/bytes_view.h"
#include "pages/network_logic.h"
#include "pages/reply_messages_logic.h"

namespace kolmara::cli {
namespace {

// Prints the view built from a fresh read of the network block. A failed read returns its code and
// prints nothing.
int RunNetworkShow(Session& s, CommandCall& call) {
  NetworkView view;
  if (const int rc = ReadNetworkView(s, view); rc != kExitOk) return rc;
  call.io.out << FormatNetwork(view, call.Json());
  return kExitOk;
}

int CheckNtpSet(CommandCall& call, NtpServerRequest& ntp) {
  // This is the command's check step. The single SERVER argument goes through the page's NTP
  // check, a refusal ends the command with that check's message, and the checked request is kept
  // in ntp for RunNtpSet.
  ntp = CheckNtpServer(QString::fromStdString(call.options.arguments.at(0)));
  if (!ntp.ok) return call.Refuse(ntp.message);
  return kExitOk;
}

int RunNtpSet(Session& s, CommandCall& call, const NtpServerRequest& ntp) {
  // The server is sent as the ANSI bytes the check prepared, not as the text that was typed.
  const std::string_view server = View(ntp.serverAnsi);
  Notification n;
  if (const int rc = s.Exchange([&](CMySocket& c) { return c.SetNtpServer(server); }, kNotifyNtpServer, n);
      rc != kExitOk)
    return rc;
  // The answer carries no verdict: the window confirms whatever it says.
  call.io.out << FormatDone(DescribeReply(kNotifyNtpServer, n.value).message, n.value, call.Json());
  return kExitOk;
}


// The window's message for a DDNS service's answer: on stdout for a plain
// success, else on stderr as a refusal.
int ReportServiceAnswer(CommandCall& call, int code, std::int32_t value) {
  // The message is looked up first so that success and refusal both show the window's text.
  // IsDdnsServiceSuccess alone decides between exit 0 and a refusal.
  const QString message = DescribeReply(code, value).message;
  if (!IsDdnsServiceSuccess(code, value)) return call.Refuse(message);
  call.io.out << FormatDone(message, value, call.Json());
  return kExitOk;
}

// --ip, --netmask and --gateway, checked before connecting.
struct NetworkSetInput {
  // Each address stays empty unless its option was given and parsed. RunNetworkSet replaces only
  // the addresses that are filled.
  std::optional<Ipv4> ip, netmask, gateway;
};

// This order must match the targets array in CheckNetworkSet, which pairs them by index: --ip
// fills input.ip, --netmask fills input.netmask, and --gateway fills input.gateway.
constexpr const char* kAddressOptions[] = {"--ip", "--netmask", "--gateway"};

int CheckNetworkSet(CommandCall& call, NetworkSetInput& input) {
  std::optional<Ipv4>* targets[] = {&input.ip, &input.netmask, &input.gateway};
  for (std::size_t i = 0; i < std::size(kAddressOptions); ++i) {
    const std::optional<std::string> text = call.options.Value(kAddressOptions[i]);
    // An option that was not given is skipped, and its target stays empty.
    if (!text) continue;
    *targets[i] = ParseIpv4Strict(QString::fromStdString(*text));
    if (!*targets[i])
      return UsageError(call.io, std::string(kAddressOptions[i]) + " takes four numbers 0..255 (A.B.C.D), not '" +
                                     *text + "'");
  }
  // The page's save question is asked only after every given address has parsed. Its result
  // decides whether the run goes on.
  return call.Confirm(QCoreApplication::translate("NetworkLogic", kQuestionSaveNetwork));
}

// Reads the current block, overlays what was given, lets the page build the form, sends it, and
// then waits for the device to drop the connection instead of for a notification.
int RunNetworkSet(Session& s, CommandCall& call, const NetworkSetInput& given) {
  NetworkView view;
  // The device's settings are read first so that every field not named keeps the value the page
  // would send.
  if (const int rc = ReadNetworkView(s, view); rc != kExitOk) return rc;
  // The page's controls as the block left them, then what was named.
  NetworkSettingsInput in = InputFromView(view);
  // Only the addresses that were named replace the view's, written back as dotted text.
  if (given.ip) in.ip = FormatIpv4(*given.ip);
  if (given.netmask) in.netmask = FormatIpv4(*given.netmask);
  if (given.gateway) in.gateway = FormatIpv4(*given.gateway);
  const Options& o = call.options;
  // Only the value "on" turns DHCP on; any other value given turns it off. If --dhcp is absent,
  // the device's setting stays.
  if (const auto v = o.Value("--dhcp")) in.dhcp = *v == "on";
  // Under DHCP the page holds 0.0.0.0 for every address; sent as a static
  // address it would leave the device unreachable.
  if (view.dhcp && !in.dhcp && !(given.ip && given.netmask && given.gateway))
    return UsageError(call.io, "the device takes its address by DHCP: turning DHCP off needs --ip, --netmask "
                               "and --gateway");
  // --upnp follows the same rule: "on" sets it, and any other given value clears it.
  if (const auto v = o.Value("--upnp")) in.upnp = *v == "on";
  // The option names the server, but the field stores whether it is off. So --web-server off sets
  // webServerOff to true, and on sets it to false.
  if (const auto v = o.Value("--web-server")) in.webServerOff = *v == "off";
  const std::pair<const char*, QString*> ports[] = {{"--tcp-control-port", &in.tcpControlPort},
                                                    {"--relay-port", &in.relayPort},
                                                    {"--web-server-port", &in.webServerPort},
                                                    {"--web-ssl-port", &in.webSslPort}};
  // A given port replaces the field's text. A 0 empties the field, which the page sends as that
  // port's default; for example, --relay-port 0 goes out as 9501, as the option help says.
  for (const auto& [name, text] : ports)
    if (const auto n = o.Number(name)) *text = *n == 0 ? QString() : QString::number(*n);  // 0: the default

  // The page's builder checks the combined input and lays out the form. A refusal carries the
  // page's message to stderr.
  const SettingsFormRequest r = BuildSettingsRequest(in);
  if (!r.ok) return call.Refuse(r.message);
  // The form is sent with no request and reply. A failed send is reported as a lost connection.
  if (!s.Connection().SendNetworkSettings(r.form.bytes.data())) return s.Lost();
  // The device takes the settings and reboots: its closing the connection
  // is the only answer there is.
  if (const int rc = s.AwaitClose(); rc != kExitOk) return rc;
  // The reported value is 0 because the device sends no notification value here. The message is
  // the page's text for a closed connection.
  call.io.out << FormatDone(QCoreApplication::translate("ReplyMessages", kMsgConnectionClosed), 0, call.Json());
  return kExitOk;
}

int RunMacRegister(Session& s, CommandCall& call) {
  NetworkView view;
  // The MAC address comes from the device's own network block, not from the user.
  if (const int rc = ReadNetworkView(s, view); rc != kExitOk) return rc;
  // The page's check turns the MAC into the text that is sent, r.first. A refusal stops the
  // command before anything is sent.
  const TextRequest r = CheckMacRegistration(view.macAddress);
  if (!r.ok) return call.Refuse(r.message);
  Notification n;
  if (const int rc = s.Exchange([&](CMySocket& c) { return c.RegisterMac(View(r.first)); }, kNotifyMacRegistered, n);
      rc != kExitOk)
    return rc;
  return ReportServiceAnswer(call, kNotifyMacRegistered, n.value);
}

int RunDdnsCheck(Session& s, CommandCall& call) {
  NetworkView view;
  if (const int rc = ReadNetworkView(s, view); rc != kExitOk) return rc;
  // The name and the device's MAC are checked together. r.first and r.second are then passed to
  // CheckDdnsId in that order.
  const TextRequest r = CheckDdnsIdRequest(QString::fromStdString(call.options.arguments.at(0)), view.macAddress);
  if (!r.ok) return call.Refuse(r.message);
  Notification n;
  if (const int rc = s.Exchange([&](CMySocket& c) { return c.CheckDdnsId(View(r.first), View(r.second)); },
                                kNotifyDdnsCheck, n);
      rc != kExitOk)
    return rc;
  return ReportServiceAnswer(call, kNotifyDdnsCheck, n.value);
}

int RunDdnsRegister(Session& s, CommandCall& call) {
  NetworkView view;
  if (const int rc = ReadNetworkView(s, view); rc != kExitOk) return rc;
  const Options& o = call.options;
  // A missing --email or --company is passed as empty text, so the page's check decides what an
  // empty field means.
  const DdnsRegistrationRequest r =
      CheckDdnsRegistration(QString::fromStdString(o.arguments.at(0)), view.macAddress,
                            QString::fromStdString(o.Value("--email").value_or("")),
                            QString::fromStdString(o.Value("--company").value_or("")));
  if (!r.ok) return call.Refuse(r.message);
  Notification n;
  // The checked name, MAC, e-mail and company travel as one prepared form rather than as separate
  // strings.
  if (const int rc = s.Exchange([&](CMySocket& c) { return c.RegisterDdns(r.form.bytes.data()); },
                                kNotifyDdnsRegistered, n);
      rc != kExitOk)
    return rc;
  return ReportServiceAnswer(call, kNotifyDdnsRegistered, n.value);
}

constexpr OptionDecl PortOption(std::string_view name, std::string_view help) {
  // All four ports declare the range 0..65535. The 0 is allowed because it stands for the port's
  // default.
  return {.name = name, .kind = OptionKind::kNumber, .value = "N", .help = help, .min = 0, .max = 65535};
}

using NtpSet = WithInput<CheckNtpSet, RunNtpSet>;
using NetworkSet = WithInput<CheckNetworkSet, RunNetworkSet>;

// Gives the plain table's yes or no for the boolean settings.
QString YesNo(bool on) { return on ? QStringLiteral("yes") : QStringLiteral("no"); }

}  // namespace

std::string FormatNetwork(const NetworkView& v, bool json) {
  if (json) {
    // JSON goes through NetworkViewToJson, which apply and facts also use, so the keys are the
    // same everywhere. The plain table uses the page's captions and order.
    const QJsonObject o = NetworkViewToJson(v);
    return JsonLine(o);
  }
  return FormatKeyValues({
      {"IP Address", v.ip},
      {"Net Mask", v.netmask},
      {"Gateway", v.gateway},
      {"Mac Address", v.macAddress},
      {"DHCP", YesNo(v.dhcp)},
      {"UPnP", YesNo(v.upnp)},
      {"TCP Control Port", QString::number(v.tcpControlPort)},
      {"Relay Port", QString::number(v.relayPort)},
      {"Kolmara Config Port", QString::number(v.configPort)},
      {"Web Server Port", QString::number(v.webServerPort)},
      {"Web Server Off", YesNo(v.webServerOff)},
      {"Web SSL Port", QString::number(v.webSslPort)},
      {"DDNS", v.ddnsName},
      {"e-mail", v.email},
      {"Company", v.company},
      {"NTP Server", v.ntpServer},
  });
}

int ReadNetworkBlock(Session& s, NetworkSettingsBlock& block) {
  // Used by ReadNetworkView and, per the header, by apply, facts and backup. The block comes
  // straight from the exchange with no conversion.
  return s.ExchangeBlock([](CMySocket& c) { return c.RequestNetworkSettings(); }, kNotifyNetwork, block);
}

int ReadNetworkView(Session& s, NetworkView& view) {
  NetworkSettingsBlock block;
  if (const int rc = ReadNetworkBlock(s, block); rc != kExitOk) return rc;
  // view is assigned only after a successful read. On failure it keeps whatever it held.
  view = BuildNetworkView(block);
  return kExitOk;
}

std::span<const CommandEntry> NetworkCommands() {
  // Static, like the other families' tables. ntp set and network set go through WithInput, so each
  // check step's result reaches its run step as checked input.
  static const CommandEntry kCommands[] = {
      {
          .words = {"network", "show"},
          .summary = "network settings",
          .description = "Shows the network settings as the Network/DDNS page does: addresses (0.0.0.0\n"
                         "with DHCP), MAC address, DHCP, UPnP, the service ports, the web server switch,\n"
                         "DDNS name, e-mail, company and NTP server.\n"
                         "JSON keys: ip, netmask, gateway, mac_address, dhcp, upnp, tcp_control_port,\n"
                         "relay_port, config_port, web_server_port, web_server_off, web_ssl_port, ddns,\n"
                         "email, company, ntp_server.\n",
          .example = "kolmarasetting-cli --host 10.0.0.5:9502 --id admin --json network show\n",
          .run = RunNetworkShow,
      },
      {
          .words = {"ntp", "set"},
          .summary = "set the NTP server",
          .description = "Sets the device's NTP server (at most 39 bytes). An empty SERVER (\"\") is\n"
                         "sent as an empty name, as the Network/DDNS page does.\n"
                         "JSON keys: message, value (the device's answer).\n",
          .example = "kolmarasetting-cli --host 10.0.0.5 --id admin ntp set pool.ntp.org\n",
          .arguments = {{.name = "SERVER", .what = "the server name (\"\" clears it)"}},
          .check = NtpSet::Check,
          .run = NtpSet::Run,
      },
      {
          .words = {"network", "set"},
          .summary = "change the network settings and reboot the device",
          .description =
              "Reads the device's network settings, changes what is named, keeps the rest\n"
              "as the Network/DDNS page would send it, and sends it; the device then reboots.\n"
              "With DHCP on, the page shows the addresses as 0.0.0.0 and sends them so; to\n"
              "turn DHCP off, give all three addresses. A port of 0 is sent as its default\n"
              "(TCP control 9500, relay 9501, web server 80, web SSL 443).\n"
              "Asks the page's question first (only \"y\" or \"yes\" goes on); without a\n"
              "terminal, --yes is required. Ends once the device has closed the connection.\n"
              "JSON keys: message, value (always 0).\n",
          .example = "kolmarasetting-cli --host 10.0.0.5 --id admin network set --ip 10.0.0.6 --yes\n",
          .options =
              {
                  {.name = "--ip", .kind = OptionKind::kText, .value = "A.B.C.D", .help = "the device's IP address"},
                  {.name = "--netmask", .kind = OptionKind::kText, .value = "A.B.C.D", .help = "the network mask"},
                  {.name = "--gateway", .kind = OptionKind::kText, .value = "A.B.C.D", .help = "the default gateway"},
                  {.name = "--dhcp", .kind = OptionKind::kChoice, .help = "take the address by DHCP", .choices = kOnOff},
                  {.name = "--upnp", .kind = OptionKind::kChoice, .help = "UPnP", .choices = kOnOff},
                  {.name = "--web-server",
                   .kind = OptionKind::kChoice,
                   .help = "the device's web server",
                   .choices = kOnOff},
                  PortOption("--tcp-control-port", "the TCP control port (0: 9500)"),
                  PortOption("--relay-port", "the relay port (0: 9501)"),
                  PortOption("--web-server-port", "the web server port (0: 80)"),
                  PortOption("--web-ssl-port", "the web SSL port (0: 443)"),
                  kYesOption,
              },
          .check = NetworkSet::Check,
          .run = NetworkSet::Run,
      },
      {
          .words = {"mac", "register"},
          .summary = "register the product (MAC) with the DDNS services",
          .description = "Registers the device's MAC address, read from its network settings, with the\n"
                         "two DDNS services. Exit 0 when both registered it; otherwise the window's\n"
                         "message on stderr and exit 1.\n"
                         "JSON keys: message, value (the device's answer).\n",
          .example = "kolmarasetting-cli --host 10.0.0.5 --id admin mac register\n",
          .run = RunMacRegister,
      },
      {
          .words = {"ddns", "check"},
          .summary = "check whether a DDNS name is free",
          .description = "Asks the DDNS services whether NAME is free for this device (the MAC address\n"
                         "comes from its network settings). NAME: letters and digits, at most 39.\n"
                         "Exit 0 when it is free; otherwise the window's message and exit 1.\n"
                         "JSON keys: message, value (the device's answer).\n",
          .example = "kolmarasetting-cli --host 10.0.0.5 --id admin ddns check mybox\n",
          .arguments = {{.name = "NAME", .what = "the DDNS name"}},
          .run = RunDdnsCheck,
      },
      {
          .words = {"ddns", "register"},
          .summary = "register a DDNS name",
          .description = "Registers NAME with the DDNS services for this device, with the page's checks\n"
                         "(no ; ' / | in the name, e-mail or company; letters and digits only in the\n"
                         "name; name 39, e-mail 64 bytes, company 39 bytes in UTF-8). Exit 0 when both\n"
                         "services registered it; otherwise the window's message and exit 1.\n"
                         "JSON keys: message, value (the device's answer).\n",
          .example = "kolmarasetting-cli --host 10.0.0.5 --id admin ddns register mybox --email ops@example.org\n",
          .arguments = {{.name = "NAME", .what = "the DDNS name"}},
          .options =
              {
                  {.name = "--email", .kind = OptionKind::kText, .value = "E", .help = "the e-mail address"},
                  {.name = "--company", .kind = OptionKind::kText, .value = "C", .help = "the company name"},
              },
          .run = RunDdnsRegister,
      },
  };
  return kCommands;
}

}  // namespace kolmara::cli
