#pragma once
// What differs between a backup and the device now: view IDs by ID,
// Wake-on-LAN entries by name, network fields by name. Shown by `diff` and
// before every `restore`.
#include <QJsonArray>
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

// The names of the two sides compared: a backup against the device, or, for
// `apply`, the device before and after.
struct DiffSides {
  const char* from = "backup";
  const char* to = "device";
  const char* fromHeading = "Backup";
  const char* toHeading = "Device";
};
inline constexpr DiffSides kBeforeAfter{"before", "after", "Before", "After"};

// A table (section, change, entry, field, backup, device) or one JSON object.
std::string FormatDiff(const BackupDiff& diff, bool json, const DiffSides& sides = {});
QJsonObject DiffToJson(const BackupDiff& diff, const DiffSides& sides = {});
// Every change in one list, each change object with its "section" added.
QJsonArray DiffChangeList(const BackupDiff& diff, const DiffSides& sides = {});

}  // namespace kolmara::cli
