// The network page's rules without widgets: what a block shows, the save's
// form, the MAC and DDNS checks in their order, the text limits, and the
// NTP server.
#include <gtest/gtest.h>

#include <cstring>

#include "connection/conversions.h"
#include "connection/records.h"
#include "pages/network_logic.h"
#include "protocol/catalogue.h"

namespace kolmara {
namespace {

// The expected texts are Korean, so they are read as UTF-8 before being compared.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// A block as a device sends it: static address, the default ports, a MAC.
NetworkSettingsBlock DeviceBlock() {
  // The four ports set here equal what an empty port text is saved as (9500, 443, 9501, 80), as
  // PortTextsAreDefaultOrInRange shows.
  NetworkSettingsBlock b;
  b.SetTcpControlPort(9500);
  b.SetWebSslPort(443);
  b.SetRelayPort(9501);
  b.SetWebServerPort(80);
  b.SetMacAddress({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
  b.SetIpAddress({192, 168, 0, 50});
  b.SetGateway({192, 168, 0, 1});
  b.SetNetmask({255, 255, 255, 0});
  b.SetDdnsName("mybox");
  b.SetEmail("ops@example.org");
  b.SetNtpServer("pool.ntp.org");
  return b;
}

// Saving straight after the block arrived, nothing changed.
SettingsFormRequest SaveUnchanged(const NetworkSettingsBlock& b) {
  // Follows the page's own path: block to view, view to editable input, input to form. This is a
  // save with no edits.
  return BuildSettingsRequest(InputFromView(BuildNetworkView(b)));
}

// Both ends are inclusive, so AllZero(f, 0, 3) checks four bytes. bytes is indexed directly, so to
// must lie inside the block.
bool AllZero(const NetworkSettingsBlock& b, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i <= to; ++i)
    if (b.bytes[i] != 0) return false;
  return true;
}

TEST(NetworkView, SslPortReportedAs9500IsShownAndSavedAs443) {
  NetworkSettingsBlock b = DeviceBlock();
  // The SSL field's 9500 becomes 443 both in the view and in the save. The TCP control port holds
  // the same 9500 and is left alone, so the mapping belongs to the field, not to the number.
  b.SetWebSslPort(9500);
  EXPECT_EQ(BuildNetworkView(b).webSslPort, 443);
  const SettingsFormRequest r = SaveUnchanged(b);
  ASSERT_TRUE(r.ok) << r.message.toStdString();
  EXPECT_EQ(r.form.WebSslPort(), 443);
  EXPECT_EQ(r.form.TcpControlPort(), 9500) << "only the SSL field reads 9500 as 443";
}

TEST(NetworkView, DhcpShowsZeroAddressesAndSendsThemBack) {
  NetworkSettingsBlock b = DeviceBlock();
  // Only the value 1 counts as DHCP; the value 2 below is read as a static address.
  b.bytes[NetworkSettingsBlock::kDhcp] = 1;
  const NetworkView v = BuildNetworkView(b);
  EXPECT_TRUE(v.dhcp);
  EXPECT_FALSE(v.addressesEnabled);
  // Under DHCP the view shows zeros even though the block carries 192.168.0.50. The save then
  // sends those zeros instead of the block's addresses.
  EXPECT_EQ(v.ip, "0.0.0.0");
  EXPECT_EQ(v.netmask, "0.0.0.0");
  EXPECT_EQ(v.gateway, "0.0.0.0");
  const SettingsFormRequest r = SaveUnchanged(b);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.form.DhcpByte(), 1);
  EXPECT_EQ(r.form.IpAddress(), (Ipv4{0, 0, 0, 0}));
  EXPECT_EQ(r.form.Gateway(), (Ipv4{0, 0, 0, 0}));
  EXPECT_EQ(r.form.Netmask(), (Ipv4{0, 0, 0, 0}));

  // Any other DHCP byte is a static address, and goes back as 0.
  b.bytes[NetworkSettingsBlock::kDhcp] = 2;
  const NetworkView fixed = BuildNetworkView(b);
  EXPECT_FALSE(fixed.dhcp);
  EXPECT_EQ(fixed.ip, "192.168.0.50");
  // The save normalises the DHCP byte: any value other than 1 goes out as 0.
  EXPECT_EQ(SaveUnchanged(b).form.DhcpByte(), 0);
}

TEST(SaveSettings, TheFormCarriesOnlyTheNetworkFields) {
  NetworkSettingsBlock b = DeviceBlock();
  // All 32 service bits are set, yet the form must carry only the value 1.
  b.SetServiceFlags(0xFFFFFFFFu);  // UPnP on, and bits the form must not echo
  b.SetCompany("Kolmara");
  WriteU16(&b.bytes[NetworkSettingsBlock::kWebServerOff], 1);
  // Bytes 12..107 of the source are filled. Because the form must be zero over 12..187, none of
  // them may be copied across.
  std::memset(&b.bytes[12], 0xAA, 96);  // not interpreted
  const SettingsFormRequest r = SaveUnchanged(b);
  ASSERT_TRUE(r.ok);
  const NetworkSettingsBlock& f = r.form;
  EXPECT_EQ(f.MacAddress(), (Mac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
  EXPECT_EQ(f.IpAddress(), (Ipv4{192, 168, 0, 50}));
  EXPECT_EQ(f.Gateway(), (Ipv4{192, 168, 0, 1}));
  EXPECT_EQ(f.Netmask(), (Ipv4{255, 255, 255, 0}));
  EXPECT_EQ(f.ServiceFlags(), 1u);
  EXPECT_TRUE(f.WebServerOff());
  // The gaps left by these ranges are 4..11, 188..205, 271, 274..275 and 284. These are the only
  // bytes the form may leave non-zero.
  EXPECT_TRUE(AllZero(f, 0, 3));
  EXPECT_TRUE(AllZero(f, 12, 187));
  EXPECT_TRUE(AllZero(f, 206, 270));
  EXPECT_TRUE(AllZero(f, 272, 273));
  EXPECT_TRUE(AllZero(f, 276, 283));
  EXPECT_TRUE(AllZero(f, 285, 367));
  // The debug line lists the ports in the order TCP control, web SSL, relay, web server, with the
  // block's values.
  EXPECT_EQ(PortsDebugLine(f), "port1 = 9500, port2 = 443, port3 = 9501, port4 = 80\n");
}

TEST(SaveSettings, PortTextsAreDefaultOrInRange) {
  const struct {
    const char* text;
    std::uint16_t tcp, ssl, relay, web;  // sent for the text in every port field
  } cases[] = {
      {"", 9500, 443, 9501, 80},
      {"1", 1, 1, 1, 1},
      {"65535", 65535, 65535, 65535, 65535},
      {"8080", 8080, 8080, 8080, 8080},
      {"00443", 443, 443, 443, 443},
  };
  // Each row writes one text into all four port fields. An empty text gives each field its own
  // default, while a number is taken as it is; leading zeros are accepted, so "00443" saves 443.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    NetworkSettingsInput in = InputFromView(BuildNetworkView(DeviceBlock()));
    in.tcpControlPort = in.webSslPort = in.relayPort = in.webServerPort = QString::fromLatin1(c.text);
    const SettingsFormRequest r = BuildSettingsRequest(in);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(r.form.TcpControlPort(), c.tcp);
    EXPECT_EQ(r.form.WebSslPort(), c.ssl);
    EXPECT_EQ(r.form.RelayPort(), c.relay);
    EXPECT_EQ(r.form.WebServerPort(), c.web);
  }
}

// Before, the low 16 bits were kept: 70000 went out as 4464 and the device
// rebooted onto a port nobody chose.
TEST(SaveSettings, PortOutsideTheRangeOrNotDigitsIsRefusedNamingTheField) {
  // The refused texts include a leading space, both signs, a number too large for 32 bits and
  // full-width digits. Only plain ASCII digits that make 1..65535 pass.
  const char* const bad[] = {"0", "70000", "65536", "12ab", "abc", " 80", "-1", "+80", "99999999999999", "８０"};
  const struct {
    // A pointer to member lets one loop try every bad text in each field in turn, while the other
    // three fields keep the block's valid ports.
    QString NetworkSettingsInput::*field;
    const char* name;
  } fields[] = {{&NetworkSettingsInput::tcpControlPort, "TCP Control Port"},
                {&NetworkSettingsInput::relayPort, "Relay Port"},
                {&NetworkSettingsInput::webServerPort, "Web Server Port"},
                {&NetworkSettingsInput::webSslPort, "Web SSL Port"}};
  for (const auto& f : fields) {
    for (const char* text : bad) {
      SCOPED_TRACE(std::string(f.name) + " = " + text);
      NetworkSettingsInput in = InputFromView(BuildNetworkView(DeviceBlock()));
      in.*f.field = QString::fromUtf8(text);
      const SettingsFormRequest r = BuildSettingsRequest(in);
      EXPECT_FALSE(r.ok);
      // The message is the range template with the field's display name filled in. The two
      // contains checks pin the name and the range into the final text.
      EXPECT_EQ(r.message, U(kMsgPortRange).arg(U(f.name)));
      EXPECT_TRUE(r.message.contains(U(f.name)));
      EXPECT_TRUE(r.message.contains(U("1 ~ 65535")));
    }
  }
}

TEST(SaveSettings, APortTheDeviceReportsAsZeroGoesBackAsItsDefault) {
  NetworkSettingsBlock b = DeviceBlock();
  // A relay port of 0 from the device is not refused the way a typed "0" is: after the round trip
  // it saves as the relay default, 9501.
  b.SetRelayPort(0);
  const SettingsFormRequest r = BuildSettingsRequest(InputFromView(BuildNetworkView(b)));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.form.RelayPort(), 9501);
}

TEST(SaveSettings, BeforeAnyBlockTheMacFormatIsRefused) {
  // Default-constructed input has an empty MAC text, and that is what refuses it. Other tests show
  // that empty ports default and empty addresses become zero.
  NetworkSettingsInput empty;  // the page's fields before the first block
  const SettingsFormRequest r = BuildSettingsRequest(empty);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, U("Invalid Mac Address Format. (11:22:33:44:55:66)"));
}

TEST(SaveSettings, AddressFieldsLeftEmptyAreZero) {
  NetworkSettingsInput in = InputFromView(BuildNetworkView(DeviceBlock()));
  in.ip = "10..3.";
  in.netmask = "";
  const SettingsFormRequest r = BuildSettingsRequest(in);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.form.IpAddress(), (Ipv4{10, 0, 3, 0}));
  EXPECT_EQ(r.form.Netmask(), (Ipv4{0, 0, 0, 0}));
}

TEST(ParseMacText, SixGroupsOfTwoAndNothingElse) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {"00:1A:2B:3C:4D:5E", true},  {"ab:cd:ef:01:23:45", true}, {"", false},
      {"00:1A:2B:3C:4D:5", false},  {"00:1A:2B:3C:4D:5E:", false}, {"001:A:2B:3C:4D:5E", false},
      {"00-1A-2B-3C-4D-5E", false}, {"00:1A:2B:3C:4D::E", false}, {"00:1A:2B:3C:4D5E:", false},
  };
  // A MAC text must be exactly six colon-separated groups of two characters. A trailing colon, a
  // dash separator, an empty group or a group of three fails.
  for (const auto& c : cases) EXPECT_EQ(ParseMacText(QString::fromLatin1(c.text)).has_value(), c.ok) << c.text;
  // The groups come back as text, in the case they were typed, not as bytes.
  const auto groups = ParseMacText("ab:cd:ef:01:23:45");
  ASSERT_TRUE(groups);
  EXPECT_EQ((*groups)[0], "ab");
  EXPECT_EQ((*groups)[5], "45");
  // Lower-case hex digits are read as well.
  NetworkSettingsInput in = InputFromView(BuildNetworkView(DeviceBlock()));
  // Building the form turns the groups into bytes and reads lower-case hex digits too.
  in.macText = "ab:cd:ef:01:23:45";
  EXPECT_EQ(BuildSettingsRequest(in).form.MacAddress(), (Mac{0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45}));
}

TEST(ParseIpv4Strict, FourNumbersUpTo255) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {{"10.0.0.5", true}, {"255.255.255.0", true}, {"0.0.0.0", true}, {"256.0.0.1", false},
               {"10.0.0", false},  {"10.0.0.5.1", false},   {"10..0.5", false}, {" 10.0.0.5", false},
               {"a.b.c.d", false}, {"1000.0.0.1", false},   {"-1.0.0.1", false}, {"", false}};
  // Strict parsing needs exactly four dot-separated decimal parts, each 0..255, with no empty
  // part, sign, surrounding space or letters.
  for (const auto& c : cases) EXPECT_EQ(ParseIpv4Strict(QString::fromLatin1(c.text)).has_value(), c.ok) << c.text;
  EXPECT_EQ(*ParseIpv4Strict("10.20.30.40"), (Ipv4{10, 20, 30, 40}));
}

TEST(DdnsCheck, ChecksInOrder) {
  const QString mac = "00:1A:2B:3C:4D:5E";
  // The rows trace the check order: empty name, semicolon, then quote, slash or bar (all three
  // give the same message text), then anything but ASCII letters and digits, and last a length
  // over 39 bytes.
  const struct {
    const char* name;
    const char* message;  // nullptr: sent
  } cases[] = {
      {"", "DDNS ID를 입력하세요."},
      {"my;box", "Not allowed character ';'"},
      {"my'box", "Not allowed character '''"},
      {"my/box", "Not allowed character '''"},
      {"my|box", "Not allowed character '''"},
      {"a;b/c", "Not allowed character ';'"},  // the semicolon is looked for first
      {"my-box", "DDNS ID 는 영문자와 숫자로만 구성되어야 합니다."},
      {"my box", "DDNS ID 는 영문자와 숫자로만 구성되어야 합니다."},
      {"콜마라", "DDNS ID 는 영문자와 숫자로만 구성되어야 합니다."},
      {"MyBox2", nullptr},
      {"a23456789012345678901234567890123456789", nullptr},  // 39
      {"a234567890123456789012345678901234567890", "DDNS ID가 너무 깁니다. 39바이트 이내로 입력하세요."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TextRequest r = CheckDdnsIdRequest(U(c.name), mac);
    EXPECT_EQ(r.ok, c.message == nullptr);
    EXPECT_EQ(r.message, c.message ? U(c.message) : QString());
    // On success, first carries the name and second the MAC text, both unchanged.
    if (r.ok) {
      EXPECT_EQ(r.first, QByteArray(c.name));
      EXPECT_EQ(r.second, "00:1A:2B:3C:4D:5E");
    }
  }
}

TEST(DdnsCheck, SentWithAnEmptyMacTextBeforeAnyBlock) {
  // The DDNS check does not need a MAC text, whereas CheckMacRegistration below refuses an empty
  // one.
  const TextRequest r = CheckDdnsIdRequest("mybox", QString());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.first, "mybox");
  EXPECT_TRUE(r.second.isEmpty());
}

TEST(MacRegistration, NeedsTheMacTextOfABlock) {
  // An empty MAC text gives the connection-state message.
  EXPECT_EQ(CheckMacRegistration(QString()).message, U("서버와의 연결상태를 확인하세요."));
  const TextRequest r = CheckMacRegistration("00:1A:2B:3C:4D:5E");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.first, "00:1A:2B:3C:4D:5E");
}

TEST(DdnsRegistration, ChecksInOrder) {
  const QString mac = "00:1A:2B:3C:4D:5E";
  const QString korean13 = QString(13, QChar(0xAC00));  // 39 bytes in UTF-8
  // The rows trace this order: empty name, empty MAC text, forbidden characters in the name, then
  // in the e-mail, then in the company, then the name's letters-and-digits rule, then the lengths.
  // For example, "my-box" with the e-mail "a/b" reports the e-mail's character, so every character
  // check runs before the letters rule. The limits are name 39 bytes, e-mail 64 bytes and company
  // 39 UTF-8 bytes.
  const struct {
    const char* what;
    QString name, macText, email, company;
    const char* message;  // nullptr: built
  } cases[] = {
      {"name empty beats MAC empty", "", "", "a;b", "", "DDNS ID를 입력하세요."},
      {"MAC empty", "mybox", "", "", "", "서버와의 연결상태를 확인하세요."},
      {"name first", "my;box", mac, "a/b", "c|d", "Not allowed character ';'"},
      {"then e-mail", "mybox", mac, "ops/x@example.org", "c;d", "Not allowed character '''"},
      {"e-mail's semicolon", "mybox", mac, "ops;x", "c/d", "Not allowed character ';'"},
      {"then company", "mybox", mac, "ops@example.org", "Kol'mara", "Not allowed character '''"},
      {"company's bar", "mybox", mac, "", "a|b", "Not allowed character '''"},
      {"characters before letters", "my-box", mac, "a/b", "", "Not allowed character '''"},
      {"letters and digits", "my-box", mac, "", "", "DDNS ID 는 영문자와 숫자로만 구성되어야 합니다."},
      {"Korean name", U("콜마라"), mac, "", "", "DDNS ID 는 영문자와 숫자로만 구성되어야 합니다."},
      {"name of 40", QString(40, 'a'), mac, "", "", "DDNS ID가 너무 깁니다. 39바이트 이내로 입력하세요."},
      {"e-mail of 64", "mybox", mac, QString(64, 'e'), "", nullptr},
      {"e-mail of 65", "mybox", mac, QString(65, 'e'), "",
       "e-mail 주소가 너무 깁니다. 64바이트(한글 32자) 이내로 입력하세요."},
      {"company of 39 UTF-8 bytes", "mybox", mac, "", korean13, nullptr},
      {"company of 42 UTF-8 bytes", "mybox", mac, "", korean13 + QChar(0xAC00), 
       "Company 이름이 너무 깁니다. UTF-8로 39바이트(한글 13자) 이내로 입력하세요."},
      {"empty e-mail and company", "mybox", mac, "", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DdnsRegistrationRequest r = CheckDdnsRegistration(c.name, c.macText, c.email, c.company);
    EXPECT_EQ(r.ok, c.message == nullptr);
    EXPECT_EQ(r.message, c.message ? U(c.message) : QString());
  }
}

TEST(DdnsRegistration, TheFormCarriesItsFourTextsAndZeroElsewhere) {
  const DdnsRegistrationRequest r =
      CheckDdnsRegistration("mybox", "00:1A:2B:3C:4D:5E", "ops@example.org", U("콜마라 주식회사"));
  ASSERT_TRUE(r.ok);
  const NetworkSettingsBlock& f = r.form;
  // The MAC text starts at byte 28 and takes 17 characters, so byte 45 right after it must be
  // zero.
  EXPECT_EQ(std::memcmp(&f.bytes[28], "00:1A:2B:3C:4D:5E", 17), 0);
  EXPECT_EQ(f.bytes[45], 0);
  EXPECT_EQ(f.MacText(), "00:1A:2B:3C:4D:5E");
  // The company text goes into the form as UTF-8, which matches the UTF-8 byte count used by its
  // limit.
  EXPECT_EQ(f.Company(), "콜마라 주식회사");  // UTF-8
  EXPECT_EQ(f.DdnsName(), "mybox");
  EXPECT_EQ(f.Email(), "ops@example.org");
  // Together these ranges leave only 28..187 and 206..270 free, and those bytes hold the four
  // texts.
  EXPECT_TRUE(AllZero(f, 0, 27));
  EXPECT_TRUE(AllZero(f, 188, 205));
  EXPECT_TRUE(AllZero(f, 271, 367));
}

TEST(NtpServer, EmptyIsSentAndTooLongIsRefused) {
  // An empty NTP server is sent as empty bytes. Only the length is checked, with at most 39
  // code-page bytes.
  const NtpServerRequest empty = CheckNtpServer(QString());
  EXPECT_TRUE(empty.ok);
  EXPECT_TRUE(empty.serverAnsi.isEmpty());
  EXPECT_TRUE(CheckNtpServer(QString(39, 'n')).ok);
  const NtpServerRequest tooLong = CheckNtpServer(QString(20, QChar(0xAC00)));  // 40 bytes in code page 949
  EXPECT_FALSE(tooLong.ok);
  EXPECT_EQ(tooLong.message, U(kMsgNtpServerTooLong));
}

TEST(DdnsServices, OnlyAnswer101IsASuccess) {
  // Each of the three DDNS service notifications succeeds only on 101. The same 101 under the
  // admin-change code is not a DDNS success.
  for (const int code : {kNotifyDdnsCheck, kNotifyMacRegistered, kNotifyDdnsRegistered}) {
    EXPECT_TRUE(IsDdnsServiceSuccess(code, 101));
    for (const std::int32_t other : {0, 102, 401, 403, 409}) EXPECT_FALSE(IsDdnsServiceSuccess(code, other));
  }
  EXPECT_FALSE(IsDdnsServiceSuccess(kNotifyAdminChanged, 101));
}

}  // namespace
}  // namespace kolmara
