#pragma once
// What the network page shows of a network settings block and its rules for
// every button (checks in order, the forms and text bodies they send), apart
// from the widgets so that the command-line client shows, checks and sends
// the same things.
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

#include "connection/records.h"

namespace kolmara {

// The configuration port is not in the block; the page shows it as a fixed text.
inline constexpr std::uint16_t kConfigPort = 9502;

// Room of the text fields, NUL excluded. The page refuses a longer text with
// a message naming the field: cut, it would name another server, host or
// company, and the senders would refuse it without a word.
inline constexpr int kMaxNtpServerBytes = 39;   // ANSI code page
inline constexpr int kMaxDdnsNameBytes = 39;    // ANSI code page
inline constexpr int kMaxEmailBytes = 64;       // ANSI code page
inline constexpr int kMaxCompanyBytes = 39;     // UTF-8
inline constexpr int kMacTextLength = 17;       // "00:1A:2B:3C:4D:5E"

inline constexpr char kMsgNtpServerTooLong[] = QT_TRANSLATE_NOOP("NetworkLogic", "NTP Server 주소가 너무 깁니다. 39바이트(한글 19자) 이내로 입력하세요.");
inline constexpr char kMsgDdnsNameTooLong[] = QT_TRANSLATE_NOOP("NetworkLogic", "DDNS ID가 너무 깁니다. 39바이트 이내로 입력하세요.");
inline constexpr char kMsgEmailTooLong[] = QT_TRANSLATE_NOOP("NetworkLogic", "e-mail 주소가 너무 깁니다. 64바이트(한글 32자) 이내로 입력하세요.");
inline constexpr char kMsgCompanyTooLong[] = QT_TRANSLATE_NOOP("NetworkLogic", "Company 이름이 너무 깁니다. UTF-8로 39바이트(한글 13자) 이내로 입력하세요.");

inline constexpr char kMsgInvalidMacFormat[] = QT_TRANSLATE_NOOP("NetworkLogic", "Invalid Mac Address Format. (11:22:33:44:55:66)");
inline constexpr char kMsgCheckConnection[] = QT_TRANSLATE_NOOP("NetworkLogic", "서버와의 연결상태를 확인하세요.");
inline constexpr char kMsgDdnsIdEmpty[] = QT_TRANSLATE_NOOP("NetworkLogic", "DDNS ID를 입력하세요.");
inline constexpr char kMsgDdnsIdNotAlphanumeric[] = QT_TRANSLATE_NOOP("NetworkLogic", "DDNS ID 는 영문자와 숫자로만 구성되어야 합니다.");
inline constexpr char kMsgSemicolonNotAllowed[] = QT_TRANSLATE_NOOP("NetworkLogic", "Not allowed character ';'");
// The same text for "'", "/" and "|".
inline constexpr char kMsgQuoteNotAllowed[] = QT_TRANSLATE_NOOP("NetworkLogic", "Not allowed character '''");
inline constexpr char kQuestionSaveNetwork[] = QT_TRANSLATE_NOOP("NetworkLogic", "네트워크설정을 변경하면 서버를 재부팅해야 합니다. \r\n계속하시겠습니까?");

struct NetworkView {
  QString ddnsName;
  QString email;
  QString macAddress;  // "00:1A:2B:3C:4D:5E", for both MAC fields of the page
  QString ntpServer;
  QString company;     // UTF-8 on the wire, shown through the ANSI code page
  std::uint16_t tcpControlPort = 0;
  std::uint16_t webSslPort = 0;  // a device's 9500 here is shown as 443
  std::uint16_t relayPort = 0;
  std::uint16_t webServerPort = 0;
  std::uint16_t configPort = kConfigPort;
  bool dhcp = false;
  // With DHCP the address controls are disabled and show 0.0.0.0, whatever
  // the block holds.
  bool addressesEnabled = true;
  QString ip;
  QString netmask;
  QString gateway;
  bool upnp = false;
  bool webServerOff = false;
};

// "%d.%d.%d.%d"
QString FormatIpv4(const Ipv4& ip);

NetworkView BuildNetworkView(const NetworkSettingsBlock& block);

// The six two-character groups of a MAC text such as "00:1A:2B:3C:4D:5E":
// exactly 17 bytes in the ANSI code page, five colons, two characters a
// group. Nothing else is checked here.
std::optional<std::array<QByteArray, 6>> ParseMacText(const QString& text);

// Every byte in the ANSI code page is 0-9, A-Z or a-z; an empty text is true.
bool IsAlphanumericId(const QString& text);

// The DDNS handlers' character check: ";" first, then "'", "/" or "|".
std::optional<QString> CheckNotAllowedCharacters(const QString& text);

// A port edit's text: empty means `defaultPort`; otherwise only digits
// giving 1..65535. Anything else has no value: the page refuses it rather
// than save a port nobody chose (the low 16 bits of 70000 are 4464).
std::optional<std::uint16_t> PortFromText(const QString& text, std::uint16_t defaultPort);

// The four port fields by the names the page shows them with.
inline constexpr char kPortNameTcpControl[] = QT_TRANSLATE_NOOP("NetworkLogic", "TCP Control Port");
inline constexpr char kPortNameRelay[] = QT_TRANSLATE_NOOP("NetworkLogic", "Relay Port");
inline constexpr char kPortNameWebServer[] = QT_TRANSLATE_NOOP("NetworkLogic", "Web Server Port");
inline constexpr char kPortNameWebSsl[] = QT_TRANSLATE_NOOP("NetworkLogic", "Web SSL Port");
// %1: the field's name.
inline constexpr char kMsgPortRange[] = QT_TRANSLATE_NOOP("NetworkLogic", "%1 값이 잘못되었습니다. 1 ~ 65535 사이의 숫자를 입력하세요.");

// An address control's four fields, first field first; an empty or
// unreadable field is 0.
Ipv4 IpFromControlText(const QString& text);
// Exactly four decimal numbers 0..255 separated by dots, nothing else (the
// client's options).
std::optional<Ipv4> ParseIpv4Strict(const QString& text);

// What the page's controls hold when "저장 및 재부팅" is pressed.
struct NetworkSettingsInput {
  QString macText;  // the read-only "Mac Address" field
  QString tcpControlPort, webSslPort, relayPort, webServerPort;
  QString ip, netmask, gateway;
  bool dhcp = false;
  bool upnp = false;
  bool webServerOff = false;
};

// The controls as LoadNetworkSettings leaves them.
NetworkSettingsInput InputFromView(const NetworkView& view);

struct SettingsFormRequest {
  bool ok = false;
  QString message;  // why nothing is sent
  NetworkSettingsBlock form;  // the settings form, every other byte zero
};

// The MAC text's form, then the ports (empty: the default; TCP control,
// relay, web server, web SSL, the first bad one named), then the form.
SettingsFormRequest BuildSettingsRequest(const NetworkSettingsInput& input);

// "port1 = %d, port2 = %d, port3 = %d, port4 = %d\n" of a built form.
QString PortsDebugLine(const NetworkSettingsBlock& form);

struct TextRequest {
  bool ok = false;
  QString message;
  QByteArray first;   // the text body's first text, ANSI code page
  QByteArray second;  // its second text
};

// "MAC 등록": the MAC text must be known (a block has arrived).
TextRequest CheckMacRegistration(const QString& macText);
// "DDNS 중복체크": the name given, its characters, letters and digits only,
// its length. The MAC text goes as it is, empty before any block arrived.
TextRequest CheckDdnsIdRequest(const QString& ddnsName, const QString& macText);

struct DdnsRegistrationRequest {
  bool ok = false;
  QString message;
  NetworkSettingsBlock form;  // the registration form, every other byte zero
};

// "DDNS 등록": name given, MAC text known, the character check on name,
// e-mail and company in that order, letters and digits only in the name,
// then the lengths (name, e-mail, company).
DdnsRegistrationRequest CheckDdnsRegistration(const QString& ddnsName, const QString& macText, const QString& email,
                                              const QString& company);

struct NtpServerRequest {
  bool ok = false;
  QString message;        // why it was refused
  QByteArray serverAnsi;  // what goes into the text body; may be empty
};

// The page sends whatever was typed, an empty text included; only a text
// that cannot fit the body's field is refused, since cutting it would name
// another server.
NtpServerRequest CheckNtpServer(const QString& typed);

// Whether the device's answer to a DDNS check (9), a product registration
// (10) or a DDNS registration (11) is the plain success the window reports;
// every other answer is a refusal or a partial success.
bool IsDdnsServiceSuccess(int code, std::int32_t value);

}  // namespace kolmara
