#pragma once
// The two device tables as the pages handle them: read into the session's
// store, edited there, and written back whole once, waiting for the
// device's answer. The one read-edit-write that viewid, wol, restore and
// apply share.
#include <QString>
#include <cstdint>
#include <functional>

#include "cli/session.h"

namespace kolmara::cli {

struct DeviceTables;

enum class DeviceTable { kViewIds, kWol };

// Requests the table; kExitOk once it is in the store.
int ReadDeviceTable(Session& s, DeviceTable table);

// The rows of the table the store holds.
std::int32_t RowCount(const CGlobalData& store, DeviceTable table);

// The store's two tables as a backup keeps them and a comparison takes
// them: the counts, the rows' bytes and the view-ID capacity.
void CopyTables(const CGlobalData& store, DeviceTables& t);

struct TableWriteResult {
  int rc = kExitOk;        // kExitOk taken, kExitRefused refused, else the session's status
  bool answered = false;   // the device answered (taken or refused)
  QString message;         // the window's message for the answer
  std::int32_t value = 0;  // the device's answer
  std::int32_t count = 0;  // the entries sent
};

// Sends `count` entries of `rows` as the table and waits for the answer. A
// refusal is shown as the window shows it.
TableWriteResult WriteDeviceTable(Session& s, DeviceTable table, std::int32_t count, const std::uint8_t* rows);
// The same with the store's table.
TableWriteResult WriteDeviceTable(Session& s, DeviceTable table);

// An edit of the store's table: kExitOk to write it back; anything else ends
// the command with that status and nothing is written. `row` is the index
// the command's list number names, already found in the table; -1 when the
// command takes none.
using TableEdit = std::function<int(CGlobalData& store, int row)>;

// Reads the table, finds the row the list number names (a usage error when
// the table has no such row), lets `edit` change the store and writes the
// table back as the page's apply button does.
TableWriteResult EditDeviceTable(Session& s, CommandCall& call, DeviceTable table, const TableEdit& edit);

// The same, and on success the device's message, or in JSON the count sent.
int EditDeviceTableAndReport(Session& s, CommandCall& call, DeviceTable table, const TableEdit& edit);

// A page's edit (ViewIdEdit, WolEdit) as a step of TableEdit: kExitOk when
// it changed the table, else the page's message as a refusal.
template <class PageEdit>
int Changed(CommandCall& call, const PageEdit& edit) {
  return edit.changed ? kExitOk : call.Refuse(edit.message);
}

}  // namespace kolmara::cli
