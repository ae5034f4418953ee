#pragma once
// The command families, one file each in cli/commands/. A new command is an
// entry in its family's list; a new family adds its function here and to
// the list in cli/command_table.cpp.
#include <span>

#include "cli/command.h"
#include "pages/network_logic.h"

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
// network.cpp: the device's network block as the page reads it when its tab
// is shown; apply and facts read it the same way.
int ReadNetworkView(Session& s, NetworkView& view);

}  // namespace kolmara::cli
