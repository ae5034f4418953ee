/*
 * Compares two DeviceTables section by section and renders the result as a text table or as JSON.
 * CompareTables decodes view-ID records and Wake-on-LAN entries from their raw bytes, pairs them
 * by ID or name through CompareByKey, and compares the network blocks field by field through their
 * JSON view. When the paired rows show no difference, NoteLayout still compares the raw bytes, so
 * a reordering or a change in unseen bytes is reported. FormatDiff, DiffToJson and DiffChangeList
 * all read the same BackupDiff, and DiffSides supplies the names of the two sides as JSON keys and
 * column headings.
 */
#include "cli/backup_diff.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cstring>
#include <utility>

#include "cli/output.h"
#include "pages/network_logic.h"
#include "protocol/catalogue.h"

namespace kolmara::cli {
namespace {

QString Utf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

const std::uint8_t* Bytes(const QByteArray& b) { return reinterpret_cast<const std::uint8_t*>(b.constData()); }

// Decodes at most the clamped count and stops early when the bytes run out. A count of 5 with only
// 3 records' worth of bytes yields 3 records.
std::vector<ViewIdRecord> Records(const DeviceTables& t) {
  std::vector<ViewIdRecord> records;
  const std::int32_t n = std::clamp<std::int32_t>(t.viewIdCount, 0, kViewIdStoreSlots);
  for (std::int32_t i = 0; i < n && (i + 1) * static_cast<qsizetype>(kViewIdRecordSize) <= t.viewIdBytes.size(); ++i)
    records.push_back(ViewIdRecord::FromBytes(Bytes(t.viewIdBytes) + i * kViewIdRecordSize));
  return records;
}

// Unlike Records, a table whose size is not exactly kWolTableSize yields no entries at all, not a
// partial list.
std::vector<WolEntry> Entries(const DeviceTables& t) {
  std::vector<WolEntry> entries;
  const std::int32_t n = std::clamp<std::int32_t>(t.wolCount, 0, kWolEntries);
  if (t.wolBytes.size() != static_cast<qsizetype>(kWolTableSize)) return entries;
  for (std::int32_t i = 0; i < n; ++i) entries.push_back(WolEntry::FromBytes(Bytes(t.wolBytes) + i * kWolEntrySize));
  return entries;
}

// Walks only the backup's keys, so a key present only on the device is never reported. A key
// missing on the device reads as undefined, which differs from any backup value and so counts as
// changed.
std::vector<FieldChange> FieldChanges(const QJsonObject& backup, const QJsonObject& device) {
  std::vector<FieldChange> changes;
  for (auto it = backup.begin(); it != backup.end(); ++it)
    if (device.value(it.key()) != it.value()) changes.push_back({it.key(), it.value(), device.value(it.key())});
  return changes;
}

// Pairs entries with equal keys in the order they occur, so a key that
// appears twice is matched twice and a third copy counts as added.
template <class T, class KeyOf, class Compare>
SectionDiff CompareByKey(const std::vector<T>& backup, const std::vector<T>& device, KeyOf keyOf, Compare compare) {
  SectionDiff d;
  // Marks device entries already paired, so each device entry pairs with at most one backup entry.
  // With backup [A, A] and device [A], the first A takes index 0, the second finds nothing and is
  // reported as removed.
  std::vector<bool> matched(device.size(), false);
  for (const T& b : backup) {
    const QString key = keyOf(b);
    std::size_t j = 0;
    while (j < device.size() && (matched[j] || keyOf(device[j]) != key)) ++j;
    if (j == device.size()) {
      d.entries.push_back({ChangeKind::kRemoved, key, {}});
      continue;
    }
    matched[j] = true;
    std::vector<FieldChange> fields = compare(b, device[j]);
    if (!fields.empty()) d.entries.push_back({ChangeKind::kChanged, key, std::move(fields)});
  }
  // Device entries left unpaired are reported as added, in device order, after every entry driven
  // by the backup.
  for (std::size_t j = 0; j < device.size(); ++j)
    if (!matched[j]) d.entries.push_back({ChangeKind::kAdded, keyOf(device[j]), {}});
  return d;
}

// Same entries and fields, different bytes: the order of the rows, or bytes
// the pages never show. A restore changes them, so they count.
void NoteLayout(SectionDiff& d, const QByteArray& backup, const QByteArray& device, qsizetype validBytes) {
  // Runs only when no entry differs, because any listed entry already shows that a restore changes
  // the table.
  if (!d.entries.empty()) return;
  // Compares only the bytes of the decoded rows, so bytes past the last counted row are ignored.
  // For 3 view-ID records, the first 3 * kViewIdRecordSize bytes are compared.
  if (backup.left(validBytes) != device.left(validBytes))
    d.entries.push_back({ChangeKind::kChanged, QStringLiteral("(table)"),
                         {{QStringLiteral("order or hidden bytes"), QStringLiteral("backup"),
                           QStringLiteral("differ")}}});
}

const char* KindName(ChangeKind k) {
  switch (k) {
    case ChangeKind::kAdded: return "added";
    case ChangeKind::kRemoved: return "removed";
    case ChangeKind::kChanged: return "changed";
  }
  // Reached only if k holds a value outside the enumerators.
  return "";
}

// Renders a field value for the text table. Numbers keep up to 12 significant digits, and any
// other value (an array or object) is written as compact JSON inside a one-element array.
QString ValueText(const QJsonValue& v) {
  if (v.isString()) return v.toString();
  if (v.isBool()) return v.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
  if (v.isDouble()) return QString::number(v.toDouble(), 'g', 12);
  if (v.isUndefined() || v.isNull()) return QString();
  return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact));
}

QJsonArray SectionJson(const SectionDiff& d, const char* keyName, const DiffSides& sides) {
  QJsonArray list;
  for (const EntryChange& e : d.entries) {
    QJsonObject o;
    o["change"] = KindName(e.kind);
    o[keyName] = e.key;
    if (!e.fields.empty()) {
      QJsonObject fields;
      // Each field becomes an object keyed by the side names, such as {"backup": …, "device": …},
      // or "before" and "after" with kBeforeAfter.
      for (const FieldChange& f : e.fields) fields[f.field] = QJsonObject{{sides.from, f.backup}, {sides.to, f.device}};
      o["fields"] = fields;
    }
    list.append(o);
  }
  return list;
}

}  // namespace

BackupDiff CompareTables(const DeviceTables& backup, const DeviceTables& device, Sections sections) {
  BackupDiff diff;
  if (sections.viewid) {
    const auto b = Records(backup), d = Records(device);
    diff.viewid = CompareByKey(
        b, d, [](const ViewIdRecord& r) { return Utf8(r.Id()); },
        [](const ViewIdRecord& x, const ViewIdRecord& y) {
          std::vector<FieldChange> fields = FieldChanges(ViewIdFieldsToJson(x), ViewIdFieldsToJson(y));
          // Compares both the hash and the stored text, but reports only "(hidden)" and
          // "(changed)", so neither password value reaches the output.
          const bool samePassword = x.PasswordHash() == y.PasswordHash() && x.Password() == y.Password();
          if (!samePassword)
            fields.push_back({QStringLiteral("password"), QStringLiteral("(hidden)"), QStringLiteral("(changed)")});
          return fields;
        });
    // The layout check runs only when both sides decoded the same number of rows. With unequal
    // counts, at least one entry must stay unpaired, so CompareByKey has already reported it as
    // added or removed.
    if (b.size() == d.size())
      NoteLayout(diff.viewid, backup.viewIdBytes, device.viewIdBytes,
                 static_cast<qsizetype>(b.size() * kViewIdRecordSize));
  }
  if (sections.wol) {
    const auto b = Entries(backup), d = Entries(device);
    diff.wol = CompareByKey(
        b, d, [](const WolEntry& e) { return Utf8(e.Name()); },
        [](const WolEntry& x, const WolEntry& y) {
          std::vector<FieldChange> fields;
          if (x.MacText() != y.MacText()) fields.push_back({QStringLiteral("mac"), Utf8(x.MacText()), Utf8(y.MacText())});
          return fields;
        });
    if (b.size() == d.size())
      NoteLayout(diff.wol, backup.wolBytes, device.wolBytes, static_cast<qsizetype>(b.size() * kWolEntrySize));
  }
  if (sections.network) {
    const QJsonObject b = NetworkViewToJson(BuildNetworkView(backup.network));
    const QJsonObject d = NetworkViewToJson(BuildNetworkView(device.network));
    // Each changed network field becomes its own entry, keyed by the field name and carrying one
    // FieldChange with both values.
    for (FieldChange& f : FieldChanges(b, d)) diff.network.entries.push_back({ChangeKind::kChanged, f.field, {f}});
  }
  return diff;
}

// Flattens network entries into one object per field. These objects carry no "change" key, unlike
// the objects SectionJson builds.
static QJsonArray NetworkJson(const BackupDiff& diff, const DiffSides& sides) {
  QJsonArray network;
  for (const EntryChange& e : diff.network.entries)
    for (const FieldChange& f : e.fields)
      network.append(QJsonObject{{"field", f.field}, {sides.from, f.backup}, {sides.to, f.device}});
  return network;
}

QJsonObject DiffToJson(const BackupDiff& diff, const DiffSides& sides) {
  return QJsonObject{{"same", diff.Same()},
                     {"viewid", SectionJson(diff.viewid, "id", sides)},
                     {"wol", SectionJson(diff.wol, "name", sides)},
                     {"network", NetworkJson(diff, sides)}};
}

QJsonArray DiffChangeList(const BackupDiff& diff, const DiffSides& sides) {
  QJsonArray all;
  const std::pair<const char*, QJsonArray> sections[] = {{"viewid", SectionJson(diff.viewid, "id", sides)},
                                                         {"wol", SectionJson(diff.wol, "name", sides)},
                                                         {"network", NetworkJson(diff, sides)}};
  for (const auto& [name, list] : sections)
    for (const QJsonValue& v : list) {
      QJsonObject o = v.toObject();
      o["section"] = name;
      // Only network objects lack "change", so they are labelled "changed" here to match every
      // other item in the list.
      if (!o.contains("change")) o["change"] = "changed";
      all.append(o);
    }
  return all;
}

std::string FormatDiff(const BackupDiff& diff, bool json, const DiffSides& sides) {
  // JSON output is a single compact line. Text output collapses to one line when nothing differs.
  if (json) return QJsonDocument(DiffToJson(diff, sides)).toJson(QJsonDocument::Compact).toStdString() + "\n";
  if (diff.Same()) return "no differences\n";
  std::vector<std::vector<QString>> rows;
  const std::pair<const char*, const SectionDiff*> sections[] = {
      {"viewid", &diff.viewid}, {"wol", &diff.wol}, {"network", &diff.network}};
  for (const auto& [name, section] : sections)
    for (const EntryChange& e : section->entries) {
      // Added and removed entries carry no fields, so each gets one row with blank field and value
      // columns.
      if (e.fields.empty()) rows.push_back({name, KindName(e.kind), e.key, {}, {}, {}});
      for (const FieldChange& f : e.fields)
        rows.push_back({name, KindName(e.kind), section == &diff.network ? QString() : e.key, f.field,
                        ValueText(f.backup), ValueText(f.device)});
    }
  return FormatColumns({"Section", "Change", "Entry", "Field", sides.fromHeading, sides.toHeading}, rows);
}

}  // namespace kolmara::cli
