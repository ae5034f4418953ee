#pragma once
// The command families, one file each in cli/commands/. A new command is an
// entry in its family's list; a new family adds its function here and to
// the list in cli/command_table.cpp.
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/command.h"
#include "connection/records.h"
#include "pages/network_logic.h"
#include "pages/productinfo_logic.h"
#include "pages/viewid_logic.h"
#include "pages/wol_logic.h"

namespace kolmara::cli {

std::span<const CommandEntry> InfoCommands();     // info.cpp: info, time
std::span<const CommandEntry> NetworkCommands();  // network.cpp: network show/set, ntp set, mac, ddns
std::span<const CommandEntry> ViewIdCommands();   // viewid.cpp
std::span<const CommandEntry> WolCommands();      // wol.cpp
std::span<const CommandEntry> AdminCommands();    // admin.cpp: admin set
std::span<const CommandEntry> UpdateCommands();   // update.cpp: update online
std::span<const CommandEntry> UploadCommands();   // upload.cpp: upload web, upload firmware, firmware inspect
std::span<const CommandEntry> BackupCommands();   // backup.cpp: backup, diff, restore
std::span<const CommandEntry> StateCommands();    // state.cpp: apply, facts

class Session;
// info.cpp: the information block as the product page reads it, the
// device's name and engine version kept in the store as the page keeps them.
int ReadDeviceInfo(Session& s, DeviceInfoBlock& info);
// network.cpp: the device's network block as the page reads it when its tab
// is shown; apply, facts and backup read it the same way.
int ReadNetworkBlock(Session& s, NetworkSettingsBlock& block);
int ReadNetworkView(Session& s, NetworkView& view);

// What the families print: one JSON object with --json, a readable table
// otherwise; pure functions of the page logic's results, each in its
// family's file. Declared here because facts and the tests use them too.
std::string FormatInfo(const ProductSummary& summary, bool json);  // info.cpp
// Nothing when the C library cannot turn the value into a local time.
std::optional<std::string> FormatServerTime(std::int32_t secondsSince1970, bool json);  // info.cpp
std::string FormatNetwork(const NetworkView& view, bool json);                           // network.cpp
std::string FormatViewIds(const std::vector<ViewIdRow>& rows, bool json);                // viewid.cpp
std::string FormatWolEntries(const std::vector<WolRow>& rows, bool json);                // wol.cpp
// The confirmation of a written import: as FormatWritten, and in JSON also
// "skipped_lines": [{"line": N, "reason": "bad_mac"}, ...], every one of them.
std::string FormatImported(const QString& message, std::int32_t count, bool json,
                           const WolImportResult& result);  // wol.cpp
// One stage report of an online update with the five rows as the update
// page shows them after it (kUpdateStatusCaptions order), one line.
std::string FormatUpdateStage(std::int32_t stage, const std::array<QString, 5>& rows, bool json);  // update.cpp

}  // namespace kolmara::cli
