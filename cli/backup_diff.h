#pragma once
// What differs between a backup and the device now: view IDs by ID,
// Wake-on-LAN entries by name, network fields by name. Shown by `diff` and
// before every `restore`.
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <string>
#include <vector>

#include "cli/backup_file.h"

namespace kolmara::cli {

enum class ChangeKind { kAdded, kRemoved, kChanged };

struct FieldChange {
  QString field;
  QJsonValue backup, device;
};

// One view ID, one Wake-on-LAN entry or one network field. "added" is on the
// device and not in the backup; "removed" is in the backup only.
struct EntryChange {
  ChangeKind kind = ChangeKind::kChanged;
  QString key;  // the ID, the entry's name, or the network field
  std::vector<FieldChange> fields;
};

struct SectionDiff {
  std::vector<EntryChange> entries;
};

struct Sections {
  bool viewid = true, wol = true, network = true;
};

struct BackupDiff {
  SectionDiff viewid, wol, network;
  bool Same() const { return viewid.entries.empty() && wol.entries.empty() && network.entries.empty(); }
};

BackupDiff CompareTables(const DeviceTables& backup, const DeviceTables& device, Sections sections = {});

// A table (section, change, entry, field, backup, device) or one JSON object.
std::string FormatDiff(const BackupDiff& diff, bool json);
QJsonObject DiffToJson(const BackupDiff& diff);

}  // namespace kolmara::cli
