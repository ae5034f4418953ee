#pragma once
// The state file of the substitute device: JSON that a person can read and
// edit, loaded with every field checked, saved by an atomic replace.
#include <QByteArray>
#include <optional>
#include <string>

#include "device/device_state.h"

namespace kolmara::device {

// The persisted part of the state as JSON, and back. Parsing checks every
// field (types, text rooms, table sizes, counts) and says what is wrong; the
// DDNS table and the registration flags are not persisted.
// Without the tables (withTables false) the text holds every other field,
// and loads with the tables of the defaults given to StateFromJson: for
// checks of the fields that need not encode 198 KB each time.
QByteArray StateToJson(const DeviceState& state, bool withTables = true);
std::optional<DeviceState> StateFromJson(const QByteArray& json, const DeviceState& defaults, std::string* error);

// Loading: a missing file is no error (found = false); a file that cannot be
// read or parsed is. Saving writes a temporary file in the same folder and
// renames it over the old one, so a crash never leaves half a file.
struct LoadResult {
  bool ok = false;
  bool found = false;
  DeviceState state;
  std::string error;
};
LoadResult LoadStateFile(const std::string& path, const DeviceState& defaults);
// The file and its temporary files are readable by their owner only.
bool SaveStateFile(const std::string& path, const DeviceState& state, std::string* error);
// Temporary files a killed device left beside the state file.
void RemoveStaleTemporaryFiles(const std::string& path);

}  // namespace kolmara::device
