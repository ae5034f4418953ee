/*
 * Converts between DeviceTables and the backup's JSON object. BackupToJson writes each section
 * twice: as readable rows or fields, and as base64 bytes with the counts. BackupFromJson reads
 * back only the bytes and the counts, checking the format, the version and each section's size
 * before it fills the tables. The readable rows are never read back, so they have no effect on
 * what a restore writes.
 */
#include "cli/backup_file.h"

#include <QDateTime>
#include <QJsonArray>
#include <algorithm>

#include "cli/backup_base64.h"
#include "cli/output.h"
#include "pages/network_logic.h"
#include "protocol/catalogue.h"

// The backup document: the JSON that a sealed file carries inside and an
// unsealed one is, with the rows for people and the bytes for a restore.
namespace kolmara::cli {
namespace {

using backup::Base64;
using backup::FromBase64;

QString Utf8Field(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Uses the same bounds as the diff: a clamped count, stopping when the bytes run out before the
// count is reached.
QJsonArray ViewIdRows(const DeviceTables& t) {
  QJsonArray rows;
  const std::int32_t n = std::clamp<std::int32_t>(t.viewIdCount, 0, kViewIdStoreSlots);
  for (std::int32_t i = 0; i < n && (i + 1) * static_cast<qsizetype>(kViewIdRecordSize) <= t.viewIdBytes.size();
       ++i) {
    const ViewIdRecord r = ViewIdRecord::FromBytes(
        reinterpret_cast<const std::uint8_t*>(t.viewIdBytes.constData()) + i * kViewIdRecordSize);
    QJsonObject o = ViewIdFieldsToJson(r);
    // ViewIdFieldsToJson leaves the ID out because the diff uses it as the key, so the row adds it
    // here.
    o["id"] = Utf8Field(r.Id());
    rows.append(o);
  }
  return rows;
}

QJsonArray WolRows(const DeviceTables& t) {
  QJsonArray rows;
  const std::int32_t n = std::clamp<std::int32_t>(t.wolCount, 0, kWolEntries);
  // Testing the table size in the loop condition means a table of the wrong size yields no rows at
  // all.
  for (std::int32_t i = 0; i < n && t.wolBytes.size() == static_cast<qsizetype>(kWolTableSize); ++i) {
    const WolEntry e =
        WolEntry::FromBytes(reinterpret_cast<const std::uint8_t*>(t.wolBytes.constData()) + i * kWolEntrySize);
    QJsonObject o;
    o["name"] = Utf8Field(e.Name());
    o["mac"] = Utf8Field(e.MacText());
    rows.append(o);
  }
  return rows;
}

}  // namespace

// Holds the fields shared by the backup's rows and the diff's per-record comparison. No password
// is written here.
QJsonObject ViewIdFieldsToJson(const ViewIdRecord& r) {
  QJsonObject o;
  o["name"] = Utf8Field(r.Name());
  o["group"] = r.GroupNumber();
  o["super_user"] = r.SuperUser() != 0;
  o["no_file_transfer"] = r.NoFileTransfer() != 0;
  o["no_log_delete"] = r.NoLogDelete() != 0;
  o["no_server_control"] = r.NoServerControl() != 0;
  o["no_remote_control"] = r.NoRemoteControl() != 0;
  return o;
}

QString DeviceTables::MacText() const { return QString::fromStdString(FormatMacUpper(info.MacAddress())); }

QJsonObject BackupToJson(const BackupDocument& doc) {
  const DeviceTables& t = doc.tables;
  QJsonObject device;
  device["address"] = doc.address;
  device["mac_address"] = t.MacText();
  device["platform"] = Utf8Field(t.info.DeviceName());
  device["firmware_version"] = Utf8Field(t.info.FirmwareVersion());
  device["engine_version"] = Utf8Field(t.info.EngineVersion());
  device["ddns"] = Utf8Field(t.info.DdnsName());
  device["view_id_capacity"] = t.viewIdCapacity;
  device["info_bytes"] = Base64(t.info.bytes.data(), t.info.bytes.size());

  // The fields as `network show --json` names them, for people; the bytes for the restore.
  QJsonObject network;
  network["fields"] = NetworkViewToJson(BuildNetworkView(t.network));
  network["bytes"] = Base64(t.network.bytes.data(), t.network.bytes.size());

  QJsonObject viewid;
  viewid["count"] = t.viewIdCount;
  viewid["rows"] = ViewIdRows(t);
  viewid["bytes"] = Base64(t.viewIdBytes);

  QJsonObject wol;
  wol["count"] = t.wolCount;
  wol["rows"] = WolRows(t);
  wol["bytes"] = Base64(t.wolBytes);

  QJsonObject o;
  o["format"] = kBackupFormat;
  o["version"] = doc.version;
  o["created"] = doc.created;
  o["device"] = device;
  o["network"] = network;
  o["viewid"] = viewid;
  o["wol"] = wol;
  return o;
}

BackupParse BackupFromJson(const QJsonObject& o) {
  BackupParse r;
  // A missing format reads as an empty string and fails this check.
  if (o.value("format").toString() != QLatin1String(kBackupFormat)) {
    r.error = "not a kolmarasetting backup";
    return r;
  }
  // A missing or non-integral version reads as -1 and gets the "not valid" message rather than the
  // "newer" one.
  const int version = o.value("version").toInt(-1);
  if (version != kBackupVersion) {
    r.error = version > kBackupVersion ? "the backup was written by a newer version (format " +
                                             std::to_string(version) + ")"
                                       : "the backup's format version is not valid";
    return r;
  }
  BackupDocument doc;
  doc.version = version;
  doc.created = o.value("created").toString();
  const QJsonObject device = o.value("device").toObject();
  const QJsonObject network = o.value("network").toObject();
  const QJsonObject viewid = o.value("viewid").toObject();
  const QJsonObject wol = o.value("wol").toObject();
  doc.address = device.value("address").toString();
  // A missing capacity becomes 0, and no check rejects it.
  doc.tables.viewIdCapacity = device.value("view_id_capacity").toInt(0);

  const auto info = FromBase64(device.value("info_bytes"));
  const auto net = FromBase64(network.value("bytes"));
  const auto ids = FromBase64(viewid.value("bytes"));
  const auto wolBytes = FromBase64(wol.value("bytes"));
  const QJsonValue idCount = viewid.value("count"), wolCount = wol.value("count");
  // Returns a copy of r with the error set and no document.
  auto fail = [&](std::string why) {
    r.error = "the backup is damaged: " + std::move(why);
    return r;
  };
  if (!info || info->size() != static_cast<qsizetype>(kBlockSize)) return fail("device section");
  if (!net || net->size() != static_cast<qsizetype>(kBlockSize)) return fail("network section");
  // The count must be a whole number from 0 to kViewIdStoreSlots, and the bytes must match
  // ViewIdTableLength(count) exactly. A count of 0 requires empty bytes. A count of 2.5 fails,
  // because toInt gives 0 for it and 0 differs from 2.5.
  if (!idCount.isDouble() || idCount.toDouble() != idCount.toInt() || idCount.toInt() < 0 ||
      idCount.toInt() > static_cast<int>(kViewIdStoreSlots) || !ids ||
      ids->size() != static_cast<qsizetype>(idCount.toInt() > 0 ? ViewIdTableLength(idCount.toInt()) : 0))
    return fail("view-ID section");
  // The Wake-on-LAN table must always be full size, whatever its count.
  if (!wolCount.isDouble() || wolCount.toDouble() != wolCount.toInt() || wolCount.toInt() < 0 ||
      wolCount.toInt() > static_cast<int>(kWolEntries) || !wolBytes ||
      wolBytes->size() != static_cast<qsizetype>(kWolTableSize))
    return fail("Wake-on-LAN section");
  // The checks above make info and net exactly kBlockSize bytes before FromBytes reads them.
  doc.tables.info = DeviceInfoBlock::FromBytes(reinterpret_cast<const std::uint8_t*>(info->constData()));
  doc.tables.network = NetworkSettingsBlock::FromBytes(reinterpret_cast<const std::uint8_t*>(net->constData()));
  doc.tables.viewIdCount = idCount.toInt();
  doc.tables.viewIdBytes = *ids;
  doc.tables.wolCount = wolCount.toInt();
  doc.tables.wolBytes = *wolBytes;
  r.doc = std::move(doc);
  return r;
}

}  // namespace kolmara::cli
