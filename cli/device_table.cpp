/*
 * Carries out the device-table cycle on the session's store. A table is read by sending its
 * request and waiting for its notification, so every edit works on a fresh copy. EditDeviceTable
 * then resolves the list number against that copy, runs the command's edit on the store and, only
 * on kExitOk, sends the store's rows and count. The device's answer becomes the exit status:
 * anything other than acceptance is shown and turned into kExitRefused. CopyTables takes the same
 * store as raw bytes.
 */
#include "cli/device_table.h"

#include "cli/backup_file.h"
#include "cli/output.h"
#include "pages/reply_messages_logic.h"
#include "pages/viewid_logic.h"
#include "pages/wol_logic.h"
#include "protocol/catalogue.h"

namespace kolmara::cli {

int ReadDeviceTable(Session& s, DeviceTable table) {
  Notification n;
  if (table == DeviceTable::kViewIds)
    return s.Exchange([](CMySocket& c) { return c.RequestViewIdList(); }, kNotifyViewIdTable, n);
  return s.Exchange([](CMySocket& c) { return c.RequestWolTable(); }, kNotifyWolTable, n);
}

std::int32_t RowCount(const CGlobalData& store, DeviceTable table) {
  return table == DeviceTable::kViewIds ? ViewIdCountOf(store) : WolCountOf(store);
}

void CopyTables(const CGlobalData& store, DeviceTables& t) {
  // The count is the device's; the table the store holds is ours. A count
  // the store cannot hold is kept at what it holds.
  t.viewIdCount = ViewIdCountOf(store);
  // Copies ViewIdTableLength(count) bytes of the view-ID table, or none when the count is zero or
  // less.
  t.viewIdBytes = QByteArray(reinterpret_cast<const char*>(store.m_pViewIdTable.get()),
                             static_cast<qsizetype>(t.viewIdCount > 0 ? ViewIdTableLength(t.viewIdCount) : 0));
  t.viewIdCapacity = store.m_nViewIdCapacity;
  t.wolCount = WolCountOf(store);
  // The Wake-on-LAN bytes are the whole vector, whatever the count.
  t.wolBytes = QByteArray(reinterpret_cast<const char*>(store.m_WolTable.data()),
                          static_cast<qsizetype>(store.m_WolTable.size()));
}

TableWriteResult WriteDeviceTable(Session& s, DeviceTable table, std::int32_t count, const std::uint8_t* rows) {
  TableWriteResult r;
  r.count = count;
  Notification n;
  // The same code is both waited for and passed to DescribeReply, so the message matches the table
  // that was sent.
  const int code = table == DeviceTable::kViewIds ? kNotifyViewIdWritten : kNotifyWolWritten;
  r.rc = s.Exchange(
      [&](CMySocket& c) {
        return table == DeviceTable::kViewIds ? c.SendViewIdList(count, rows) : c.SendWolTable(count, rows);
      },
      code, n);
  if (r.rc != kExitOk) return r;
  r.answered = true;
  r.value = n.value;
  r.message = DescribeReply(code, n.value).message;
  // answered stays true for a refusal, which tells a refusal apart from a lost session; both are
  // non-zero.
  if (n.value != kDeviceAccepted) {
    s.Show(r.message);
    r.rc = kExitRefused;
  }
  return r;
}

TableWriteResult WriteDeviceTable(Session& s, DeviceTable table) {
  const CGlobalData& store = s.Store();
  const std::uint8_t* rows = table == DeviceTable::kViewIds ? store.m_pViewIdTable.get() : store.m_WolTable.data();
  return WriteDeviceTable(s, table, RowCount(store, table), rows);
}

TableWriteResult EditDeviceTable(Session& s, CommandCall& call, DeviceTable table, const TableEdit& edit) {
  TableWriteResult r;
  if ((r.rc = ReadDeviceTable(s, table)) != kExitOk) return r;
  int row = -1;
  if (const std::optional<std::int32_t> index = call.options.listIndex) {
    // Whether the list has the row is known only now that the table has come.
    const std::int32_t count = RowCount(s.Store(), table);
    // The list index is zero-based and the message shows it one-based. For example, 'delete 5' on
    // a table of three rows gives "NUMBER 5 is not in the list (1..3)".
    if (*index >= count) {
      r.rc = UsageError(call.io, "NUMBER " + std::to_string(*index + 1) + " is not in the list (" +
                                     (count == 0 ? std::string("it is empty") : "1.." + std::to_string(count)) + ")");
      return r;
    }
    row = *index;
  }
  // The edit works on the freshly read store, and any status other than kExitOk ends the command
  // before anything is sent.
  if ((r.rc = edit(s.Store(), row)) != kExitOk) return r;
  return WriteDeviceTable(s, table);
}

int EditDeviceTableAndReport(Session& s, CommandCall& call, DeviceTable table, const TableEdit& edit) {
  const TableWriteResult w = EditDeviceTable(s, call, table, edit);
  if (w.rc == kExitOk) call.io.out << FormatWritten(w.message, w.count, call.Json());
  return w.rc;
}

}  // namespace kolmara::cli
