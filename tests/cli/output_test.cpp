// What the client shows: the page rules it reuses (network view, NTP
// server, view-ID and Wake-on-LAN lists) and its own formatting.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>
#include <cstring>

#include "cli/commands/families.h"
#include "cli/output.h"
#include "connection/global_data.h"
#include "connection/records.h"
#include "pages/network_logic.h"
#include "pages/viewid_logic.h"
#include "pages/wol_logic.h"

namespace kolmara::cli::test {
namespace {

NetworkSettingsBlock Block(std::uint16_t sslPort, std::uint8_t dhcp, std::uint16_t webOff, std::uint32_t flags) {
  NetworkSettingsFields f;
  f.ip = {10, 0, 0, 5};
  f.gateway = {10, 0, 0, 1};
  f.netmask = {255, 0, 0, 0};
  f.mac = {0x00, 0x1a, 0x2b, 0x0c, 0xd4, 0xff};
  NetworkSettingsBlock b = BuildSettingsForm(f);
  b.SetWebSslPort(sslPort);
  // The DHCP byte is written raw, not through a setter, so a case can store values other than 0
  // and 1, such as 2.
  b.bytes[NetworkSettingsBlock::kDhcp] = dhcp;
  // Written as a raw 16-bit word for the same reason: the value 2 case needs a value that is
  // neither 0 nor 1.
  WriteU16(&b.bytes[NetworkSettingsBlock::kWebServerOff], webOff);
  b.SetServiceFlags(flags);
  return b;
}

// Every case checks the whole view, not only the field it varies. The MAC text, config port 9502
// and control port 9500 must come out the same in each case.
TEST(BuildNetworkView, ShowsTheBlockAsThePageDoes) {
  struct Case {
    const char* what;
    NetworkSettingsBlock block;
    std::uint16_t sslShown;
    bool dhcp;
    const char* ip;
    const char* gateway;
    bool webServerOff;
    bool upnp;
  };
  // Only DHCP value 1 and web-server value 1 count as on; value 2 is off in both. UPnP is on with
  // all flag bits set and off with bit 1 alone, so it is not read from bit 1.
  const Case cases[] = {
      {"static", Block(443, 0, 0, 0), 443, false, "10.0.0.5", "10.0.0.1", false, false},
      {"9500 in the SSL field is shown as 443", Block(9500, 0, 0, 0), 443, false, "10.0.0.5", "10.0.0.1", false,
       false},
      {"another SSL port as it is", Block(8443, 0, 0, 0), 8443, false, "10.0.0.5", "10.0.0.1", false, false},
      {"DHCP hides the addresses", Block(443, 1, 0, 0), 443, true, "0.0.0.0", "0.0.0.0", false, false},
      {"DHCP byte 2 is a static address", Block(443, 2, 0, 0), 443, false, "10.0.0.5", "10.0.0.1", false, false},
      {"web server off only for 1", Block(443, 0, 1, 0), 443, false, "10.0.0.5", "10.0.0.1", true, false},
      {"web server value 2 is on", Block(443, 0, 2, 0), 443, false, "10.0.0.5", "10.0.0.1", false, false},
      {"all flag bits: UPnP on", Block(443, 0, 0, 0xFFFFFFFFu), 443, false, "10.0.0.5", "10.0.0.1", false, true},
      {"bit 1 alone: UPnP off", Block(443, 0, 0, 2), 443, false, "10.0.0.5", "10.0.0.1", false, false},
  };
  for (const Case& c : cases) {
    // Labels any failure with the case's text, so a failing row can be told apart from the others.
    SCOPED_TRACE(c.what);
    const NetworkView v = BuildNetworkView(c.block);
    EXPECT_EQ(v.webSslPort, c.sslShown);
    EXPECT_EQ(v.dhcp, c.dhcp);
    // addressesEnabled is expected to be the exact inverse of dhcp in every case.
    EXPECT_EQ(v.addressesEnabled, !c.dhcp);
    EXPECT_EQ(v.ip, c.ip);
    EXPECT_EQ(v.gateway, c.gateway);
    // The netmask is not in Case; it is derived from dhcp, because DHCP blanks all three addresses
    // to 0.0.0.0.
    EXPECT_EQ(v.netmask, c.dhcp ? "0.0.0.0" : "255.0.0.0");
    EXPECT_EQ(v.webServerOff, c.webServerOff);
    EXPECT_EQ(v.upnp, c.upnp);
    // The six MAC bytes from Block are shown as uppercase hex pairs joined by colons.
    EXPECT_EQ(v.macAddress, "00:1A:2B:0C:D4:FF");
    EXPECT_EQ(v.configPort, 9502);
    EXPECT_EQ(v.tcpControlPort, 9500);
  }
}

// Texts pass through code page 949. Characters it cannot hold come back as '?', one per character,
// while Korean text and raw 949 bytes come back intact.
TEST(BuildNetworkView, TextsAndTheirEncodings) {
  NetworkSettingsBlock b;
  // The setter still succeeds with two characters it cannot encode; the loss shows only when the
  // text is read back.
  ASSERT_TRUE(b.SetCompany("한국 \xE2\x82\xA9 \xF0\x9F\x98\x80"));  // won sign and emoji: not in code page 949
  ASSERT_TRUE(b.SetDdnsName("mybox"));
  ASSERT_TRUE(b.SetEmail("a@b.c"));
  // The NTP server is stored as raw code page 949 bytes, and the view decodes them into Unicode.
  ASSERT_TRUE(b.SetNtpServer("\xC5\xB8\xC0\xD3"));  // "타임" in code page 949
  const NetworkView v = BuildNetworkView(b);
  EXPECT_EQ(v.company, QString::fromUtf8("한국 ? ?"));
  EXPECT_EQ(v.ddnsName, "mybox");
  EXPECT_EQ(v.email, "a@b.c");
  EXPECT_EQ(v.ntpServer, QString::fromUtf8("타임"));
}

// The limit is counted in bytes after conversion, and the field holds at most 39. Thirty-nine 'n'
// pass and 40 are refused. Two Korean characters take four bytes, so 4+35=39 passes and 4+36=40 is
// refused. An empty text is accepted.
TEST(CheckNtpServer, OnlyATextBeyondItsFieldIsRefused) {
  struct Case {
    QString typed;
    bool ok;
    QByteArray sent;
  };
  const Case cases[] = {
      {"", true, ""},
      {"pool.ntp.org", true, "pool.ntp.org"},
      {QString(39, 'n'), true, QByteArray(39, 'n')},
      {QString(40, 'n'), false, ""},
      {QString::fromUtf8("시간") + QString(35, 'x'), true, QByteArray("\xBD\xC3\xB0\xA3") + QByteArray(35, 'x')},
      {QString::fromUtf8("시간") + QString(36, 'x'), false, ""},  // 40 bytes once converted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    const NtpServerRequest r = CheckNtpServer(c.typed);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.serverAnsi, c.sent);
    // A message is present exactly when the text is refused, and a refused request sends nothing.
    EXPECT_EQ(r.message.isEmpty(), c.ok);
  }
}

// Copies the ID and name as NUL-terminated strings straight into a slot. strcpy does not check the
// field width, so callers must pass texts that fit.
void PutRecord(CGlobalData& store, int slot, const char* id, const char* name) {
  std::uint8_t* r = store.ViewIdSlot(static_cast<std::size_t>(slot));
  std::strcpy(reinterpret_cast<char*>(r + ViewIdRecord::kId), id);
  std::strcpy(reinterpret_cast<char*>(r + ViewIdRecord::kName), name);
}

// Every slot holds a record, so the count alone decides how many rows come back. Negative counts
// give no rows, and counts above the store are clamped: 600 gives 512.
TEST(ListViewIds, ListsOnlyValidRecordsWithinTheStore) {
  CGlobalData store;
  for (int i = 0; i < static_cast<int>(kViewIdStoreSlots); ++i) PutRecord(store, i, "id", "");
  struct Case {
    std::int32_t count;
    std::size_t rows;
  };
  for (const Case c : {Case{0, 0}, Case{-5, 0}, Case{3, 3}, Case{512, 512}, Case{600, 512}}) {
    SCOPED_TRACE(c.count);
    // The count field is set directly, as if it had been read from the device.
    store.m_nViewIdCount = c.count;
    EXPECT_EQ(ListViewIds(store).size(), c.rows);
  }
}

// Rows are numbered from 1. The emoji in the name becomes '?', prohibition bytes of 1 read as
// true, and untouched zero bytes read as false.
TEST(ListViewIds, DecodesEachField) {
  CGlobalData store;
  store.m_nViewIdCount = 1;
  PutRecord(store, 0, "kim", "김 \xF0\x9F\x98\x80");
  std::uint8_t* r = store.ViewIdSlot(0);
  WriteU32(r + ViewIdRecord::kGroupNumber, static_cast<std::uint32_t>(150));
  r[ViewIdRecord::kSuperUser] = 2;  // shown as the number, like the list column
  r[ViewIdRecord::kNoFileTransfer] = 1;
  r[ViewIdRecord::kNoServerControl] = 1;
  const auto rows = ListViewIds(store);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].number, 1);
  EXPECT_EQ(rows[0].id, "kim");
  EXPECT_EQ(rows[0].name, QString::fromUtf8("김 ?"));
  EXPECT_EQ(rows[0].group, 150);
  EXPECT_EQ(rows[0].superUser, 2);
  EXPECT_TRUE(rows[0].noFileTransfer);
  EXPECT_FALSE(rows[0].noLogDelete);
  EXPECT_TRUE(rows[0].noServerControl);
  EXPECT_FALSE(rows[0].noRemoteControl);
}

// With every byte set to 'A' there is no terminator, so each accessor must stop at its own field
// width instead of running on into the next field or past the record.
TEST(ViewIdRecord, FieldsEndAtTheirWidth) {
  ViewIdRecord r;
  std::memset(r.bytes.data(), 'A', r.bytes.size());  // no terminator anywhere
  EXPECT_EQ(r.Id().size(), ViewIdRecord::kIdWidth);
  EXPECT_EQ(r.PasswordHash().size(), ViewIdRecord::kPasswordHashWidth);
  EXPECT_EQ(r.Name().size(), ViewIdRecord::kNameWidth);
  EXPECT_EQ(r.Password().size(), ViewIdRecord::kPasswordWidth);  // the record's last field
}

// Each name fills exactly kNameWidth bytes with no terminator, right before the MAC field. Counts
// are clamped to the table: -1 gives 0 rows and 150 gives 101. The last row's number equals the
// row count because numbering starts at 1.
TEST(ListWolEntries, CountIsKeptWithinTheTable) {
  CGlobalData store;
  for (std::size_t i = 0; i < kWolEntries; ++i) {
    std::uint8_t* e = store.WolEntry(i);
    std::memset(e + WolEntry::kName, 'n', WolEntry::kNameWidth);  // unterminated names
    std::strcpy(reinterpret_cast<char*>(e + WolEntry::kMac), "ab:39:22:44:12:aa");
  }
  struct Case {
    std::int32_t count;
    std::size_t rows;
  };
  for (const Case c : {Case{0, 0}, Case{-1, 0}, Case{2, 2}, Case{101, 101}, Case{150, 101}}) {
    SCOPED_TRACE(c.count);
    store.m_nWolCount = c.count;
    const auto rows = ListWolEntries(store);
    ASSERT_EQ(rows.size(), c.rows);
    if (!rows.empty()) {
      EXPECT_EQ(rows.back().number, static_cast<int>(c.rows));
      EXPECT_EQ(rows.back().name, QString(40, 'n'));  // never runs into the MAC field
      EXPECT_EQ(rows.back().mac, "ab:39:22:44:12:aa");
    }
  }
}

// Widths are in terminal columns. ASCII counts 1 and Korean syllables count 2, so "사무실PC" is 3×2+2
// = 8. A character outside the BMP is a surrogate pair in QString but counts as one wide character
// of width 2.
TEST(DisplayWidth, WideCharactersCountTwice) {
  EXPECT_EQ(DisplayWidth("PC1"), 3);
  EXPECT_EQ(DisplayWidth(QString::fromUtf8("사무실PC")), 8);
  EXPECT_EQ(DisplayWidth(QString::fromUtf8("\xF0\xA0\x80\x80")), 2);  // outside the BMP: one character
}

// The output is a header plus two rows. The MAC column's start is measured in display width, so a
// five-character name of width 8 still lines up with "PC2" and with the header.
TEST(FormatWolEntries, ColumnsStayAlignedWithKoreanNames) {
  const std::string table = FormatWolEntries(
      {{1, QString::fromUtf8("사무실PC"), "ab:39:22:44:12:aa"}, {2, "PC2", "ab:39:22:44:12:ab"}}, false);
  const QStringList lines = QString::fromStdString(table).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3);
  // Data rows are located by their "ab:" MAC prefix and the header by its "Mac" title.
  const auto macColumn = [](const QString& line) {
    const qsizetype at = line.indexOf(QLatin1String("ab:")) >= 0 ? line.indexOf(QLatin1String("ab:"))
                                                                  : line.indexOf(QLatin1String("Mac"));
    return DisplayWidth(line.left(at));
  };
  EXPECT_EQ(macColumn(lines[0]), macColumn(lines[1]));
  EXPECT_EQ(macColumn(lines[1]), macColumn(lines[2]));
}

TEST(FormatServerTime, UsesTheLocalZone) {
  // The TZ value and whether it was set are both saved, so an unset TZ is unset again afterwards
  // instead of being left empty.
  const QByteArray saved = qgetenv("TZ");
  const bool had = qEnvironmentVariableIsSet("TZ");
  // Nine hours east of UTC, no daylight saving; Windows' C runtime reads
  // this form of TZ too.
  qputenv("TZ", "KST-9");
  // tzset makes the C runtime re-read TZ; without it the earlier zone would still be used.
  tzset();
  const auto text = FormatServerTime(0, false);
  const auto json = FormatServerTime(0, true);
  // TZ is restored before any ASSERT, because a failing ASSERT returns early and would leave the
  // changed zone for later tests.
  if (had) qputenv("TZ", saved); else qunsetenv("TZ");
  tzset();
  ASSERT_TRUE(text && json);
  EXPECT_EQ(*text, "현재 서버의 시간은 1970-01-01 09:00:00 입니다.\n");
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(*json)).object();
  EXPECT_EQ(o["local_time"].toString(), "1970-01-01 09:00:00");
  EXPECT_EQ(o["seconds_since_1970"].toInteger(), 0);
}

// This is the DHCP, web-off, flags 1 case. The JSON must be a single line ending in a newline,
// with booleans as JSON booleans and ports as numbers rather than strings.
TEST(FormatNetwork, JsonTypes) {
  const std::string json = FormatNetwork(BuildNetworkView(Block(443, 1, 1, 1)), true);
  EXPECT_EQ(json.back(), '\n');
  EXPECT_EQ(json.find('\n'), json.size() - 1) << "one line";
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
  EXPECT_TRUE(o["dhcp"].isBool() && o["upnp"].isBool() && o["web_server_off"].isBool());
  EXPECT_TRUE(o["tcp_control_port"].isDouble() && o["config_port"].isDouble());
  EXPECT_TRUE(o["ip"].isString());
}

}  // namespace
}  // namespace kolmara::cli::test
