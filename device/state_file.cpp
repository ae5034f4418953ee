/*
 * Turns the device's state into JSON and back, loads it from a file and saves it by writing a
 * temporary file that is then renamed over the old one. StateToJson writes every field, with texts
 * as strings or hex objects and tables as trimmed base64. StateFromJson starts from the given
 * defaults and lets a Reader apply each field that is present; the Reader remembers only the first
 * failure and makes every later call do nothing, so one check at the end decides. LoadStateFile
 * treats a missing file as success, and the device calls RemoveStaleTemporaryFiles before loading
 * so that leftovers from interrupted saves are cleared.
 */
#include "device/state_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "connection/conversions.h"
#include "connection/file_io.h"
#include "protocol/frame.h"

// The state file: the persisted part of the device's state as JSON, loaded
// with every field checked and saved by an atomic replace.
namespace kolmara::device {

// ---- JSON ------------------------------------------------------------------

namespace {

// StateFromJson refuses any file whose "format" differs from this, including one that has none.
constexpr int kFormat = 1;

// Says how a text's bytes map to characters: kUtf8 is used only for the company name, every other
// text is kAnsi.
enum class TextKind { kAnsi, kUtf8 };

// A text is written as a JSON string when it converts there and back
// unchanged, otherwise as {"hex": "..."} so that no byte is ever lost.
QJsonValue TextToJson(const std::string& bytes, TextKind kind) {
  QString text;
  QByteArray back;
  // A stateless decoder with an error leaves `back` empty, so invalid UTF-8 such as the single
  // byte 0xFF goes out as {"hex":"ff"}.
  if (kind == TextKind::kUtf8) {
    auto decode = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    back = decode.hasError() ? QByteArray() : text.toUtf8();
  } else {
    // Bytes that the ANSI code page cannot carry there and back fail the comparison below and are
    // written as hex.
    text = AnsiToWide(bytes);
    back = WideToAnsiBytes(text);
  }
  if (back == QByteArray(bytes.data(), qsizetype(bytes.size()))) return text;
  QJsonObject o;
  // toHex writes lower-case digits; the reader lower-cases its input before comparing, so
  // upper-case digits are read too.
  o["hex"] = QString::fromLatin1(QByteArray(bytes.data(), qsizetype(bytes.size())).toHex());
  return o;
}

// Read back by Reader::Octets with ':' as separator and base 16.
QString MacToText(const Mac& mac) { return QString::fromStdString(FormatMacUpper(mac)); }

// Decimal octets, read back by Reader::Octets with '.' and base 10.
QString IpToText(const Ipv4& ip) { return QStringLiteral("%1.%2.%3.%4").arg(ip[0]).arg(ip[1]).arg(ip[2]).arg(ip[3]); }

// Trailing zero bytes are left out; the reader pads them back.
QString TableToBase64(const std::vector<std::uint8_t>& table) {
  // Through the pointer: a checked operator[] per byte made saving a 198 KB
  // table a measurable cost.
  const std::uint8_t* bytes = table.data();
  // Example: the table {5,0,7,0,0} keeps 3 bytes; Reader::Table zero-fills the buffer to full size
  // before copying, so the 2 dropped zeros come back.
  std::size_t used = table.size();
  while (used > 0 && bytes[used - 1] == 0) --used;
  return QString::fromLatin1(
      QByteArray(reinterpret_cast<const char*>(table.data()), qsizetype(used)).toBase64());
}

// Callers can run every field without checking between them: each method returns at once after a
// failure, and the caller asks failed() once at the end.
class Reader {
 public:
  explicit Reader(std::string* error) : m_error(error) {}
  bool failed() const { return m_failed; }

  // Only the first message reaches *error, because later ones would describe fields that were
  // never read.
  bool Fail(const QString& what) {
    if (!m_failed && m_error) *m_error = what.toStdString();
    m_failed = true;
    return false;
  }

  // Absent members keep their default: a file from an older build stays usable.
  void Text(const QJsonObject& o, const char* key, std::size_t room, TextKind kind, std::string& out) {
    // A key that is absent leaves `out` at its default, which matters because StateFromJson starts
    // from the defaults.
    if (m_failed || !o.contains(key)) return;
    const QJsonValue v = o.value(key);
    std::string bytes;
    if (v.isString()) {
      const QByteArray b = kind == TextKind::kUtf8 ? v.toString().toUtf8() : WideToAnsiBytes(v.toString());
      bytes.assign(b.constData(), std::size_t(b.size()));
    } else if (v.isObject() && v.toObject().value("hex").isString()) {
      const QByteArray hex = v.toObject().value("hex").toString().toLatin1();
      const QByteArray b = QByteArray::fromHex(hex);
      // Re-encoding the decoded bytes must give back the same digits, lower-cased, so any input
      // that fromHex does not take digit for digit is refused.
      if (b.toHex() != hex.toLower()) {
        Fail(QStringLiteral("\"%1\" holds bad hexadecimal digits").arg(key));
        return;
      }
      bytes.assign(b.constData(), std::size_t(b.size()));
    } else {
      Fail(QStringLiteral("\"%1\" is not a text").arg(key));
      return;
    }
    // `room` counts the field's terminating zero: with a room of 16, a text of 15 bytes fits and
    // one of 16 fails; an embedded zero byte would cut the text short on the wire.
    if (bytes.find('\0') != std::string::npos || bytes.size() + 1 > room) {
      Fail(QStringLiteral("\"%1\" does not fit its field of %2 bytes").arg(key).arg(room));
      return;
    }
    out = std::move(bytes);
  }

  template <typename T>
  void Int(const QJsonObject& o, const char* key, qint64 lo, qint64 hi, T& out) {
    if (m_failed || !o.contains(key)) return;
    const QJsonValue v = o.value(key);
    const double d = v.toDouble();
    // Range first: converting a double beyond qint64 (1e300) is undefined.
    if (!v.isDouble() || !(d >= double(lo) && d <= double(hi)) || d != std::floor(d)) {
      Fail(QStringLiteral("\"%1\" is not a whole number from %2 to %3").arg(key).arg(lo).arg(hi));
      return;
    }
    // The value is whole and within lo..hi here, so converting to qint64 is defined; narrowing to
    // T relies on each caller passing a range that T can hold.
    out = static_cast<T>(qint64(d));
  }

  void Bool(const QJsonObject& o, const char* key, bool& out) {
    if (m_failed || !o.contains(key)) return;
    if (!o.value(key).isBool()) {
      Fail(QStringLiteral("\"%1\" is not true or false").arg(key));
      return;
    }
    out = o.value(key).toBool();
  }

  template <std::size_t N>
  void Octets(const QJsonObject& o, const char* key, QChar sep, int base, std::array<std::uint8_t, N>& out) {
    if (m_failed || !o.contains(key)) return;
    // A non-string value gives an empty list here; the isString test on the next line refuses it.
    const QStringList parts = o.value(key).toString().split(sep);
    std::array<std::uint8_t, N> r{};
    bool good = o.value(key).isString() && parts.size() == qsizetype(N);
    for (std::size_t i = 0; good && i < N; ++i) {
      bool ok = false;
      const uint n = parts[qsizetype(i)].toUInt(&ok, base);
      good = ok && n <= 255 && !parts[qsizetype(i)].isEmpty() && parts[qsizetype(i)].size() <= 3;
      r[i] = static_cast<std::uint8_t>(n);
    }
    if (!good) {
      Fail(QStringLiteral("\"%1\" is not a valid address").arg(key));
      return;
    }
    // `r` is filled while parsing but copied out only when every part passed, so a bad address
    // leaves `out` unchanged.
    out = r;
  }

  void Table(const QJsonObject& o, const char* key, std::size_t size, std::vector<std::uint8_t>& out) {
    if (m_failed || !o.contains(key)) return;
    const QJsonValue v = o.value(key);
    // With AbortOnBase64DecodingErrors any character outside base64 makes `decoded` false, while a
    // non-string reaches this point as an empty string and fails the isString test.
    auto decoded = QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!v.isString() || !decoded) {
      Fail(QStringLiteral("\"%1\" is not base64").arg(key));
      return;
    }
    if (std::size_t(decoded.decoded.size()) > size) {
      Fail(QStringLiteral("\"%1\" is longer than %2 bytes").arg(key).arg(size));
      return;
    }
    // Shorter input is padded with zeros to the full size, which undoes the trimming done by
    // TableToBase64.
    out.assign(size, 0);
    std::memcpy(out.data(), decoded.decoded.constData(), std::size_t(decoded.decoded.size()));
  }

  QJsonObject Object(const QJsonObject& o, const char* key) {
    if (m_failed || !o.contains(key)) return {};
    // An absent key or a non-object gives an empty object, so every nested read after it keeps its
    // default; a non-object also records a failure.
    if (!o.value(key).isObject()) Fail(QStringLiteral("\"%1\" is not an object").arg(key));
    return o.value(key).toObject();
  }

 private:
  std::string* m_error;
  bool m_failed = false;
};

}  // namespace

// With withTables false the two base64 tables are left out and only their counts are written; a
// reader then keeps the default tables.
QByteArray StateToJson(const DeviceState& s, bool withTables) {
  QJsonObject info;
  info["platform"] = TextToJson(s.platform, TextKind::kAnsi);
  info["engineVersion"] = TextToJson(s.engineVersion, TextKind::kAnsi);
  info["firmwareVersion"] = TextToJson(s.firmwareVersion, TextKind::kAnsi);
  info["mac"] = MacToText(s.mac);
  info["company"] = TextToJson(s.company, TextKind::kUtf8);
  info["ddnsName"] = TextToJson(s.ddnsName, TextKind::kAnsi);
  info["email"] = TextToJson(s.email, TextKind::kAnsi);
  info["connectionLimit"] = int(s.connectionLimit);
  info["blankMode"] = int(s.blankMode);
  info["deviceByte272"] = int(s.deviceByte272);
  info["deviceValue280"] = s.deviceValue280;

  const NetworkSettingsBlock& n = s.network;
  QJsonObject net;
  net["tcpControlPort"] = int(n.TcpControlPort());
  net["webSslPort"] = int(n.WebSslPort());
  net["relayPort"] = int(n.RelayPort());
  net["webServerPort"] = int(n.WebServerPort());
  net["ip"] = IpToText(n.IpAddress());
  net["gateway"] = IpToText(n.Gateway());
  net["netmask"] = IpToText(n.Netmask());
  net["dhcpByte"] = int(n.DhcpByte());
  net["webServerOff"] = n.WebServerOff();
  // Written as qint64 because flags of 2^31 or more would not fit an int.
  net["serviceFlags"] = qint64(n.ServiceFlags());

  QJsonObject viewIds;
  viewIds["count"] = s.viewIdCount;
  if (withTables) viewIds["table"] = TableToBase64(s.viewIdTable);
  QJsonObject wol;
  wol["count"] = s.wolCount;
  if (withTables) wol["table"] = TableToBase64(s.wolTable);

  QJsonObject root;
  root["format"] = kFormat;
  root["adminId"] = TextToJson(s.adminId, TextKind::kAnsi);
  root["adminPassword"] = TextToJson(s.adminPassword, TextKind::kAnsi);
  root["info"] = info;
  root["network"] = net;
  root["ntpServer"] = TextToJson(s.ntpServer, TextKind::kAnsi);
  root["viewIds"] = viewIds;
  root["wol"] = wol;
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Returns nullopt with the first error, or the defaults overwritten by every field the JSON holds.
std::optional<DeviceState> StateFromJson(const QByteArray& json, const DeviceState& defaults, std::string* error) {
  QJsonParseError parseError{};
  const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
  Reader r(error);
  if (doc.isNull()) {
    r.Fail(QStringLiteral("not JSON (%1 at offset %2)").arg(parseError.errorString()).arg(parseError.offset));
    return std::nullopt;
  }
  if (!doc.isObject()) {
    r.Fail(QStringLiteral("not a JSON object"));
    return std::nullopt;
  }
  const QJsonObject root = doc.object();
  // toInt(-1) maps a missing or non-integer "format" to -1, which is refused.
  if (root.value("format").toInt(-1) != kFormat) {
    r.Fail(QStringLiteral("\"format\" is not %1").arg(kFormat));
    return std::nullopt;
  }

  DeviceState s = defaults;
  NormaliseTables(s);
  r.Text(root, "adminId", kTextBodyFirstRoom, TextKind::kAnsi, s.adminId);
  r.Text(root, "adminPassword", kTextBodySecondRoom, TextKind::kAnsi, s.adminPassword);
  r.Text(root, "ntpServer", NetworkSettingsBlock::kNtpServerWidth, TextKind::kAnsi, s.ntpServer);

  const QJsonObject info = r.Object(root, "info");
  r.Text(info, "platform", DeviceInfoBlock::kDeviceNameWidth, TextKind::kAnsi, s.platform);
  r.Text(info, "engineVersion", DeviceInfoBlock::kEngineVersionWidth, TextKind::kAnsi, s.engineVersion);
  r.Text(info, "firmwareVersion", DeviceInfoBlock::kFirmwareVersionWidth, TextKind::kAnsi, s.firmwareVersion);
  r.Octets(info, "mac", ':', 16, s.mac);
  r.Text(info, "company", DeviceInfoBlock::kCompanyWidth, TextKind::kUtf8, s.company);
  r.Text(info, "ddnsName", DeviceInfoBlock::kDdnsNameWidth, TextKind::kAnsi, s.ddnsName);
  r.Text(info, "email", DeviceInfoBlock::kEmailWidth, TextKind::kAnsi, s.email);
  r.Int(info, "connectionLimit", 0, 65535, s.connectionLimit);
  r.Int(info, "blankMode", 0, 255, s.blankMode);
  r.Int(info, "deviceByte272", 0, 255, s.deviceByte272);
  r.Int(info, "deviceValue280", INT32_MIN, INT32_MAX, s.deviceValue280);

  const QJsonObject net = r.Object(root, "network");
  NetworkSettingsBlock& n = s.network;
  std::uint16_t port = 0;
  // Seeds `port` with the current value, so an absent key writes the same port back through `set`.
  auto portField = [&](const char* key, std::uint16_t current, auto set) {
    port = current;
    r.Int(net, key, 0, 65535, port);
    set(port);
  };
  portField("tcpControlPort", n.TcpControlPort(), [&](std::uint16_t v) { n.SetTcpControlPort(v); });
  portField("webSslPort", n.WebSslPort(), [&](std::uint16_t v) { n.SetWebSslPort(v); });
  portField("relayPort", n.RelayPort(), [&](std::uint16_t v) { n.SetRelayPort(v); });
  portField("webServerPort", n.WebServerPort(), [&](std::uint16_t v) { n.SetWebServerPort(v); });
  Ipv4 ip = n.IpAddress(), gateway = n.Gateway(), netmask = n.Netmask();
  r.Octets(net, "ip", '.', 10, ip);
  r.Octets(net, "gateway", '.', 10, gateway);
  r.Octets(net, "netmask", '.', 10, netmask);
  n.SetIpAddress(ip);
  n.SetGateway(gateway);
  n.SetNetmask(netmask);
  std::uint8_t dhcp = n.DhcpByte();
  r.Int(net, "dhcpByte", 0, 255, dhcp);
  // Written straight into the block's bytes at kDhcp; the value was range-checked to 0..255 by
  // Int.
  n.bytes[NetworkSettingsBlock::kDhcp] = dhcp;
  bool webOff = n.WebServerOff();
  r.Bool(net, "webServerOff", webOff);
  n.SetWebServerOff(webOff);
  std::uint32_t flags = n.ServiceFlags();
  r.Int(net, "serviceFlags", 0, UINT32_MAX, flags);
  n.SetServiceFlags(flags);

  const QJsonObject viewIds = r.Object(root, "viewIds");
  // The count and the table are checked independently: a count within kViewIdStoreSlots is
  // accepted whatever the table holds.
  r.Int(viewIds, "count", 0, kViewIdStoreSlots, s.viewIdCount);
  r.Table(viewIds, "table", kViewIdStoreBytes, s.viewIdTable);
  const QJsonObject wol = r.Object(root, "wol");
  r.Int(wol, "count", 0, kWolEntries, s.wolCount);
  r.Table(wol, "table", kWolTableSize, s.wolTable);

  // One check covers every field above, because the Reader turned each call after the first
  // failure into a no-op.
  if (r.failed()) return std::nullopt;
  return s;
}

// The largest state is a few hundred KiB of JSON (512 view-ID records).
constexpr qint64 kMaxStateFileBytes = 16 * 1024 * 1024;

// If the file is missing, ok is true, found is false and the state is the defaults, and the device
// then saves it. If the file is unreadable or corrupt, ok is false, found is true and error is
// set, and the file is left as it was.
LoadResult LoadStateFile(const std::string& path, const DeviceState& defaults) {
  LoadResult result;
  result.state = defaults;
  const QString name = QString::fromStdString(path);
  if (!QFileInfo::exists(name)) {
    result.ok = true;
    return result;
  }
  result.found = true;
  // Without blocking and bounded: a FIFO or a huge file named by mistake
  // must not hold the device's start.
  std::string why;
  const std::optional<QByteArray> bytes = ReadRegularFile(path, kMaxStateFileBytes, &why);
  if (!bytes) {
    result.error = "state file " + path + " cannot be read: " + why;
    return result;
  }
  std::optional<DeviceState> s = StateFromJson(*bytes, defaults, &why);
  if (!s) {
    result.error = "state file " + path + " is corrupt: " + why + " (left unchanged)";
    return result;
  }
  result.state = std::move(*s);
  result.ok = true;
  return result;
}

namespace {

// Beside the state file, so the rename that replaces it stays within one
// file system; the marker keeps the clean-up at start from touching anything
// it did not write.
constexpr char kTemporaryMarker[] = ".tmp-";

}  // namespace

// The file holds the administrator's password: the temporary file is made
// readable by its owner only before a byte is written (QTemporaryFile creates
// it 0600, whatever the umask), and the rename carries that over.
bool SaveStateFile(const std::string& path, const DeviceState& state, std::string* error) {
  const QString target = QString::fromStdString(path);
  auto fail = [&](const QString& why) {
    if (error) *error = "state file " + path + " cannot be written: " + why.toStdString();
    return false;
  };
#ifdef _WIN32
  // The one atomic writer: an owner-only file moved into place with
  // MoveFileExW, under the file's UTF-16 name.
  std::string why;
  if (!WriteFileAtomically(path, StateToJson(state), true, &why)) return fail(QString::fromStdString(why));
  return true;
#endif
  // Example: "state.json" gets a name such as "state.json.tmp-a1B2c3", six characters after the
  // marker, which is the pattern RemoveStaleTemporaryFiles matches.
  QTemporaryFile file(target + kTemporaryMarker + "XXXXXX");
  if (!file.open()) return fail(file.errorString());
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  const QByteArray json = StateToJson(state);
  // On any failure here the temporary file is still set to remove itself, so nothing is left
  // behind and the target keeps its old contents.
  if (file.write(json) != json.size() || !file.flush()) return fail(file.errorString());
#ifndef _WIN32
  // Flushes the contents to disk before the rename, so the name never points to a file whose data
  // is still only in memory.
  if (::fsync(file.handle()) != 0) return fail(QString::fromLocal8Bit(std::strerror(errno)));
#endif
  std::error_code ec;
  // A rename within one directory replaces the target in one step, so a reader sees either the old
  // file or the new one.
  std::filesystem::rename(std::filesystem::path(file.fileName().toStdString()), std::filesystem::path(path), ec);
  if (ec) return fail(QString::fromStdString(ec.message()));
  // The temporary name no longer exists after the rename, so the file must not try to remove it
  // when it is destroyed.
  file.setAutoRemove(false);
  return true;
}

// Removes leftovers of saves that were interrupted before their rename; the match needs the
// target's own name, the marker and exactly six more characters, and hidden and system files are
// included.
void RemoveStaleTemporaryFiles(const std::string& path) {
  const QFileInfo info(QString::fromStdString(path));
  const QString prefix = info.fileName() + kTemporaryMarker;
  QDir dir = info.absoluteDir();
  for (const QString& name : dir.entryList({prefix + "??????"}, QDir::Files | QDir::Hidden | QDir::System))
    dir.remove(name);
}

}  // namespace kolmara::device
