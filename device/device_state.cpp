#include "device/device_state.h"

#include <QStringDecoder>
#include <algorithm>
#include <cstring>

#include "connection/conversions.h"
#include "protocol/frame.h"

namespace kolmara::device {

NetworkSettingsBlock DeviceState::DefaultNetwork() {
  NetworkSettingsFields f;
  f.ip = {192, 168, 0, 50};
  f.gateway = {192, 168, 0, 1};
  f.netmask = {255, 255, 255, 0};
  return BuildSettingsForm(f);
}

std::vector<TakenDdnsName> DeviceState::DefaultTakenNames() {
  return {{"kolmara", "00:1A:2B:00:00:01"}, {"demo", "00:1A:2B:00:00:02"}, {"office", "00:1A:2B:00:00:03"}};
}

namespace {

struct SampleViewId {
  const char* id;
  const char* password;  // typed text; stored in the ANSI code page
  const char* name;
  std::int32_t group;
  bool superUser, noFileTransfer, noLogDelete, noServerControl, noRemoteControl;
};

constexpr SampleViewId kSampleViewIds[] = {
    {"manager", "Kolmara#2024", "김민수", 0, true, false, false, false, false},
    {"sales01", "sales01!", "영업부 이영희", 1, false, false, true, true, false},
    {"support", "지원팀2024", "기술지원팀", 2, false, false, false, true, false},
    {"guest", "guest", "Guest", 100, false, true, true, true, true},
    {"ops7", "ops7-pw", "", 7, false, false, false, false, true},
};

struct SampleWolEntry {
  const char* name;
  const char* mac;
};

// Colons and one dashed address, as an import may leave them.
constexpr SampleWolEntry kSampleWolEntries[] = {
    {"영업부 PC", "00:1a:2b:3c:4d:01"},  {"회의실", "3c:97:0e:12:ab:cd"},
    {"OfficePC", "AB:39:22:44:12:AA"}, {"개발팀 서버", "00-11-32-ab-cd-ef"},
    {"NAS", "d8:50:e6:7a:10:02"},
};

std::string AnsiOf(const char* utf8) {
  const QByteArray b = WideToAnsiBytes(QString::fromUtf8(utf8));
  return std::string(b.constData(), std::size_t(b.size()));
}

// What a page stores of a typed text: through the code page, then UTF-8, so
// a character the code page lacks is kept as '?'.
std::string PageUtf8Of(const char* utf8) {
  const QByteArray b = AnsiToUtf8(AnsiOf(utf8));
  return std::string(b.constData(), std::size_t(b.size()));
}

}  // namespace

void FillSampleTables(DeviceState& state, int viewIdCapacity) {
  state.viewIdTable.assign(kViewIdStoreBytes, 0);
  state.viewIdCount = 0;
  for (const SampleViewId& v : kSampleViewIds) {
    if (state.viewIdCount >= viewIdCapacity) break;
    ViewIdRecord r;
    const std::string password = AnsiOf(v.password);
    // A text that does not fit is left out rather than cut.
    if (!r.SetId(PageUtf8Of(v.id)) || !r.SetName(PageUtf8Of(v.name)) || !r.SetPassword(password) ||
        !r.SetPasswordHash(ViewIdPasswordDigest(password)))
      continue;
    r.SetGroupNumber(v.group);
    r.SetSuperUser(v.superUser);
    r.SetNoFileTransfer(v.noFileTransfer);
    r.SetNoLogDelete(v.noLogDelete);
    r.SetNoServerControl(v.noServerControl);
    r.SetNoRemoteControl(v.noRemoteControl);
    r.CopyTo(state.viewIdTable.data() + std::size_t(state.viewIdCount) * kViewIdRecordSize);
    ++state.viewIdCount;
  }

  state.wolTable.assign(kWolTableSize, 0);
  state.wolCount = 0;
  for (const SampleWolEntry& w : kSampleWolEntries) {
    WolEntry e;
    if (!e.SetName(PageUtf8Of(w.name)) || !e.SetMacText(PageUtf8Of(w.mac))) continue;
    e.CopyTo(state.wolTable.data() + std::size_t(state.wolCount) * kWolEntrySize);
    ++state.wolCount;
  }
}

void NormaliseTables(DeviceState& state) {
  state.viewIdTable.resize(kViewIdStoreBytes, 0);
  state.wolTable.resize(kWolTableSize, 0);
  // A reply carries count x 388 bytes of the table: more records than the
  // table holds would be read from past its end.
  state.viewIdCount = std::min(state.viewIdCount, static_cast<std::int32_t>(kViewIdStoreSlots));
}

DeviceInfoBlock BuildInfoBlock(const DeviceState& s) {
  DeviceInfoBlock b;
  // Setters refuse texts that do not fit; the state loader refuses them first.
  b.SetDeviceName(s.platform);
  b.SetEngineVersion(s.engineVersion);
  b.SetFirmwareVersion(s.firmwareVersion);
  b.SetMacAddress(s.mac);
  b.SetCompany(s.company);
  b.SetDdnsName(s.ddnsName);
  b.SetEmail(s.email);
  b.SetConnectionLimit(s.connectionLimit);
  b.SetBlankMode(s.blankMode);
  b.SetDeviceByte272(s.deviceByte272);
  b.SetDeviceValue280(s.deviceValue280);
  return b;
}

NetworkSettingsBlock BuildNetworkReply(const DeviceState& s) {
  NetworkSettingsBlock b = s.network;
  b.SetMacAddress(s.mac);
  b.SetCompany(s.company);
  b.SetDdnsName(s.ddnsName);
  b.SetEmail(s.email);
  b.SetNtpServer(s.ntpServer);
  return b;
}

void TakeNetworkFields(DeviceState& s, const NetworkSettingsBlock& r) {
  NetworkSettingsBlock& n = s.network;
  n.SetTcpControlPort(r.TcpControlPort());
  n.SetWebSslPort(r.WebSslPort());
  n.SetRelayPort(r.RelayPort());
  n.SetWebServerPort(r.WebServerPort());
  n.SetIpAddress(r.IpAddress());
  n.SetGateway(r.Gateway());
  n.SetNetmask(r.Netmask());
  n.bytes[NetworkSettingsBlock::kDhcp] = r.DhcpByte();
  n.SetWebServerOff(r.WebServerOff());
  n.SetServiceFlags(r.ServiceFlags());
}

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

std::int32_t CheckDdnsName(const DeviceState& s, std::string_view name, std::string_view macText) {
  for (const TakenDdnsName& t : s.takenDdnsNames)
    if (EqualsNoCase(t.name, name) && !EqualsNoCase(t.macText, macText)) return 102;
  for (const TakenDdnsName& t : s.takenDdnsNames)
    if (!macText.empty() && EqualsNoCase(t.macText, macText) && !EqualsNoCase(t.name, name)) return 103;
  return 101;
}

std::int32_t FirmwareVerdict(std::string_view platform, const FirmwareImageHeader& header) {
  if (header.Kind() == FirmwareImageKind::kFlashbin) return 0;
  const FirmwareEdition edition = header.Edition();
  if (edition == FirmwareEdition::kUnknown) return 1;
  // Both 5K boards take the Standard2 edition; a board the table does not
  // know takes any edition, as the tool's own upload check lets it.
  const std::optional<FirmwareEdition> required = RequiredEdition(platform, EditionTable::kDevice);
  return !required || *required == edition ? 0 : 1;
}

}  // namespace kolmara::device
