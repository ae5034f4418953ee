/*
 * Reads and writes the device's fixed-layout blocks and records as little-endian integers and as
 * NUL-terminated text in fields of fixed width. Each record type copies its raw bytes in with
 * FromBytes (and out with CopyTo), and its accessors read fields at fixed offsets within those
 * bytes. BuildSettingsForm and BuildRegistrationForm fill a fresh settings block from form values;
 * the second hands back a status instead of a partly filled block when a text does not fit.
 * Firmware editions are mapped to names, and platform strings to editions, through lookup tables
 * that differ by where the check is made.
 */
#include "connection/records.h"

#include <cstdio>
#include <QCryptographicHash>
#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "connection/conversions.h"

namespace kolmara {

// Low byte first: the bytes {0x34, 0x12} give 0x1234. Both bytes are promoted to int before the
// shift, so nothing overflows.
std::uint16_t ReadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Each byte is widened to 32 bits before it is shifted, so a top byte of 0x80 or more shifted by
// 24 cannot overflow a signed int.
std::uint32_t ReadU32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

// Low byte first, the order ReadU16 reads back.
void WriteU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void WriteU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The text is cut at its first NUL and must leave room for a terminator, so a 40-byte field takes
// at most 39 bytes. On false the field is left untouched. On success the whole field is zeroed
// first, so nothing of a longer earlier value stays behind the new text.
bool WriteFieldText(std::uint8_t* field, std::size_t width, std::string_view text) {
  text = UpToNul(text);
  if (text.size() + 1 > width) return false;
  std::memset(field, 0, width);
  if (!text.empty()) std::memcpy(field, text.data(), text.size());
  return true;
}

// Unlike WriteFieldText, only the text and one NUL are written. For example, "abc" in an 8-byte
// field writes 4 bytes, and the last 4 keep what they held. A text that does not fit leaves the
// field untouched.
bool WriteFieldTextOnly(std::uint8_t* field, std::size_t width, std::string_view text) {
  text = UpToNul(text);
  if (text.size() + 1 > width) return false;
  if (!text.empty()) std::memcpy(field, text.data(), text.size());
  field[text.size()] = 0;
  return true;
}

namespace {
// The caller must make sure N bytes are readable at p.
template <std::size_t N>
std::array<std::uint8_t, N> ReadBytes(const std::uint8_t* p) {
  std::array<std::uint8_t, N> out;
  std::memcpy(out.data(), p, N);
  return out;
}
}  // namespace

// Copies exactly kBlockSize bytes, so `data` must hold that many.
NetworkSettingsBlock NetworkSettingsBlock::FromBytes(const std::uint8_t* data) {
  NetworkSettingsBlock block;
  std::memcpy(block.bytes.data(), data, kBlockSize);
  return block;
}

// The views point into this block's own bytes, so they are valid only while the block lives and
// that field is unchanged.
std::string_view NetworkSettingsBlock::Company() const { return FieldText(&bytes[kCompany], kCompanyWidth); }
std::string_view NetworkSettingsBlock::DdnsName() const { return FieldText(&bytes[kDdnsName], kDdnsNameWidth); }
std::string_view NetworkSettingsBlock::Email() const { return FieldText(&bytes[kEmail], kEmailWidth); }
std::string_view NetworkSettingsBlock::NtpServer() const { return FieldText(&bytes[kNtpServer], kNtpServerWidth); }
std::string_view NetworkSettingsBlock::MacText() const { return FieldText(&bytes[kMacText], kMacTextWidth); }
Mac NetworkSettingsBlock::MacAddress() const { return ReadBytes<6>(&bytes[kMac]); }
Ipv4 NetworkSettingsBlock::IpAddress() const { return ReadBytes<4>(&bytes[kIp]); }
Ipv4 NetworkSettingsBlock::Gateway() const { return ReadBytes<4>(&bytes[kGateway]); }
Ipv4 NetworkSettingsBlock::Netmask() const { return ReadBytes<4>(&bytes[kNetmask]); }
void NetworkSettingsBlock::SetMacAddress(const Mac& mac) { std::memcpy(&bytes[kMac], mac.data(), 6); }
void NetworkSettingsBlock::SetIpAddress(const Ipv4& ip) { std::memcpy(&bytes[kIp], ip.data(), 4); }
void NetworkSettingsBlock::SetGateway(const Ipv4& ip) { std::memcpy(&bytes[kGateway], ip.data(), 4); }
void NetworkSettingsBlock::SetNetmask(const Ipv4& ip) { std::memcpy(&bytes[kNetmask], ip.data(), 4); }

// A port of 0 in the form means "not set" and becomes the default, so 0 itself can never be sent.
// UPnP sets the service flags to exactly 1 or 0, and no other flag is kept.
NetworkSettingsBlock BuildSettingsForm(const NetworkSettingsFields& f) {
  NetworkSettingsBlock block;  // all zero
  block.SetTcpControlPort(f.tcpControlPort ? f.tcpControlPort : kDefaultTcpControlPort);
  block.SetWebSslPort(f.webSslPort ? f.webSslPort : kDefaultWebSslPort);
  block.SetRelayPort(f.relayPort ? f.relayPort : kDefaultRelayPort);
  block.SetWebServerPort(f.webServerPort ? f.webServerPort : kDefaultWebServerPort);
  block.SetMacAddress(f.mac);
  block.SetIpAddress(f.ip);
  block.SetGateway(f.gateway);
  block.SetNetmask(f.netmask);
  block.SetDhcp(f.dhcp);
  block.SetWebServerOff(f.webServerOff);
  block.SetServiceFlags(f.upnp ? 1u : 0u);
  return block;
}

// Six bytes as two uppercase hex digits each, joined by colons: 17 characters plus the NUL fill
// the 18-byte buffer, e.g. "0A:0B:0C:0D:0E:0F".
std::string FormatMacUpper(const Mac& mac) {
  char text[18];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                mac[5]);
  return text;
}

// The fields are tried in this order, and the first that does not fit sets the status; the ones
// after it are not tried.
RegistrationFormResult BuildRegistrationForm(std::string_view macTextAnsi, std::string_view companyUtf8,
                                             std::string_view ddnsNameAnsi, std::string_view emailAnsi) {
  RegistrationFormResult r;
  if (!r.block.SetMacText(macTextAnsi)) r.status = RegistrationFormStatus::kMacTextTooLong;
  else if (!r.block.SetCompany(companyUtf8)) r.status = RegistrationFormStatus::kCompanyTooLong;
  else if (!r.block.SetDdnsName(ddnsNameAnsi)) r.status = RegistrationFormStatus::kDdnsNameTooLong;
  else if (!r.block.SetEmail(emailAnsi)) r.status = RegistrationFormStatus::kEmailTooLong;
  // On any failure the block is reset, so a result that is not ok never carries a half-written
  // form.
  if (!r.ok()) r.block = NetworkSettingsBlock{};
  return r;
}

// Like the settings block, this reads exactly kBlockSize bytes from `data`.
DeviceInfoBlock DeviceInfoBlock::FromBytes(const std::uint8_t* data) {
  DeviceInfoBlock block;
  std::memcpy(block.bytes.data(), data, kBlockSize);
  return block;
}

std::string_view DeviceInfoBlock::DeviceName() const { return FieldText(&bytes[kDeviceName], kDeviceNameWidth); }
std::string_view DeviceInfoBlock::Company() const { return FieldText(&bytes[kCompany], kCompanyWidth); }
std::string_view DeviceInfoBlock::DdnsName() const { return FieldText(&bytes[kDdnsName], kDdnsNameWidth); }
std::string_view DeviceInfoBlock::Email() const { return FieldText(&bytes[kEmail], kEmailWidth); }
std::string_view DeviceInfoBlock::EngineVersion() const {
  return FieldText(&bytes[kEngineVersion], kEngineVersionWidth);
}
std::string_view DeviceInfoBlock::FirmwareVersion() const {
  return FieldText(&bytes[kFirmwareVersion], kFirmwareVersionWidth);
}
Mac DeviceInfoBlock::MacAddress() const { return ReadBytes<6>(&bytes[kMac]); }
void DeviceInfoBlock::SetMacAddress(const Mac& mac) { std::memcpy(&bytes[kMac], mac.data(), 6); }

// Any value below kDeviceValueMin gives the minimum, any above kDeviceValueMax gives the maximum,
// and any other value comes back unchanged.
std::int32_t DeviceInfoBlock::DeviceValue280Clamped() const {
  const std::int32_t v = DeviceValue280();
  return v < kDeviceValueMin ? kDeviceValueMin : (v > kDeviceValueMax ? kDeviceValueMax : v);
}

// Copies the whole record size, so `data` must hold at least that many bytes.
ViewIdRecord ViewIdRecord::FromBytes(const std::uint8_t* data) {
  ViewIdRecord r;
  std::memcpy(r.bytes.data(), data, r.bytes.size());
  return r;
}

void ViewIdRecord::CopyTo(std::uint8_t* slot) const { std::memcpy(slot, bytes.data(), bytes.size()); }

std::string_view ViewIdRecord::Id() const { return FieldText(&bytes[kId], kIdWidth); }
std::string_view ViewIdRecord::PasswordHash() const { return FieldText(&bytes[kPasswordHash], kPasswordHashWidth); }
std::string_view ViewIdRecord::Name() const { return FieldText(&bytes[kName], kNameWidth); }
std::string_view ViewIdRecord::Password() const { return FieldText(&bytes[kPassword], kPasswordWidth); }

// SHA-512 over the password bytes exactly as given, with no terminator and no salt. The 64-byte
// digest becomes 128 uppercase hex characters. An empty password still gives a digest.
std::string ViewIdPasswordDigest(std::string_view ansiPassword) {
  const QByteArray digest = QCryptographicHash::hash(
      QByteArrayView(ansiPassword.data(), static_cast<qsizetype>(ansiPassword.size())), QCryptographicHash::Sha512);
  return digest.toHex().toUpper().toStdString();
}

WolEntry WolEntry::FromBytes(const std::uint8_t* data) {
  WolEntry e;
  std::memcpy(e.bytes.data(), data, e.bytes.size());
  return e;
}

void WolEntry::CopyTo(std::uint8_t* slot) const { std::memcpy(slot, bytes.data(), bytes.size()); }

std::string_view WolEntry::Name() const { return FieldText(&bytes[kName], kNameWidth); }
std::string_view WolEntry::MacText() const { return FieldText(&bytes[kMac], kMacWidth); }

// Copies at most kSize bytes of the prefix. With a null or empty prefix nothing is copied, and a
// shorter prefix fills only its own length; the rest stays as in a default-constructed header.
FirmwareImageHeader FirmwareImageHeader::FromPrefix(const std::uint8_t* data, std::size_t size) {
  FirmwareImageHeader h;
  if (data && size > 0) std::memcpy(h.bytes.data(), data, std::min(size, kSize));
  return h;
}

// A single byte at kEdition picks the edition; any byte other than these three gives kUnknown.
FirmwareEdition FirmwareImageHeader::Edition() const {
  switch (bytes[kEdition]) {
    case 'E': return FirmwareEdition::kStandard;
    case 'O': return FirmwareEdition::kPro;
    case 'S': return FirmwareEdition::kStandard2;
    default: return FirmwareEdition::kUnknown;
  }
}

std::string_view FirmwareImageHeader::ServerVersion() const { return FieldText(&bytes[kServer], kServerWidth); }
std::string_view FirmwareImageHeader::FirmwareVersion() const { return FieldText(&bytes[kFirmware], kFirmwareWidth); }
std::string_view FirmwareImageHeader::DeskVersion() const { return FieldText(&bytes[kDesk], kDeskWidth); }
std::string_view FirmwareImageHeader::CallVersion() const { return FieldText(&bytes[kCall], kCallWidth); }
std::string_view FirmwareImageHeader::CallLiteVersion() const { return FieldText(&bytes[kCallLite], kCallLiteWidth); }

namespace {
// This table is searched both ways, with exact, case-sensitive matches. kUnknown has no row, so
// EditionName gives an empty view for it, and an unmatched name gives kUnknown.
constexpr struct {
  FirmwareEdition edition;
  std::string_view name;
} kEditionNames[] = {
    {FirmwareEdition::kStandard, "KolmaraStandard"},
    {FirmwareEdition::kPro, "KolmaraPro"},
    {FirmwareEdition::kStandard2, "KolmaraStandard2"},
};

struct PlatformEdition {
  std::string_view platform;
  FirmwareEdition edition;
};
// The tables differ on purpose: at file choice Standard2 is "QXPB5K", at upload it is "QXPA5K",
// and on the device both are taken.
constexpr PlatformEdition kAtFileChoice[] = {
    {"QXPA4K", FirmwareEdition::kStandard}, {"QXPB4K", FirmwareEdition::kPro}, {"QXPB5K", FirmwareEdition::kStandard2}};
constexpr PlatformEdition kAtUpload[] = {
    {"QXPA4K", FirmwareEdition::kStandard}, {"QXPB4K", FirmwareEdition::kPro}, {"QXPA5K", FirmwareEdition::kStandard2}};
constexpr PlatformEdition kOnDevice[] = {{"QXPA4K", FirmwareEdition::kStandard},
                                         {"QXPB4K", FirmwareEdition::kPro},
                                         {"QXPB5K", FirmwareEdition::kStandard2},
                                         {"QXPA5K", FirmwareEdition::kStandard2}};
}  // namespace

std::string_view EditionName(FirmwareEdition edition) {
  for (const auto& e : kEditionNames)
    if (e.edition == edition) return e.name;
  return {};
}

FirmwareEdition EditionFromName(std::string_view name) {
  for (const auto& e : kEditionNames)
    if (e.name == name) return e.edition;
  return FirmwareEdition::kUnknown;
}

// The first row with an exactly matching platform wins. A table value outside these three cases
// leaves `rows` empty, so the result is nullopt, as it is for an unknown platform.
std::optional<FirmwareEdition> RequiredEdition(std::string_view platform, EditionTable table) {
  std::span<const PlatformEdition> rows;
  switch (table) {
    case EditionTable::kAtFileChoice: rows = kAtFileChoice; break;
    case EditionTable::kAtUpload: rows = kAtUpload; break;
    case EditionTable::kDevice: rows = kOnDevice; break;
  }
  for (const PlatformEdition& r : rows)
    if (r.platform == platform) return r.edition;
  return std::nullopt;
}

}  // namespace kolmara
