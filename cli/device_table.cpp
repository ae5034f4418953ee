#include "cli/device_table.h"

#include "pages/reply_messages_logic.h"
#include "pages/viewid_logic.h"
#include "pages/wol_logic.h"

namespace kolmara::cli {

int ReadDeviceTable(Session& s, DeviceTable table) {
  Notification n;
  if (table == DeviceTable::kViewIds)
    return s.Exchange([](CMySocket& c) { return c.RequestViewIdList(); }, kNotifyViewIdTable, n);
  return s.Exchange([](CMySocket& c) { return c.RequestWolTable(); }, kNotifyWolTable, n);
}

TableWriteResult WriteDeviceTable(Session& s, DeviceTable table) {
  CGlobalData& store = s.Store();
  TableWriteResult r;
  Notification n;
  int code = 0;
  if (table == DeviceTable::kViewIds) {
    code = kNotifyViewIdWritten;
    r.count = ViewIdCountOf(store);
    r.rc = s.Exchange([&](CMySocket& c) { return c.SendViewIdList(r.count, store.m_pViewIdTable.get()); }, code, n);
  } else {
    code = kNotifyWolWritten;
    r.count = WolCountOf(store);
    r.rc = s.Exchange([&](CMySocket& c) { return c.SendWolTable(r.count, store.m_WolTable.data()); }, code, n);
  }
  if (r.rc != kExitOk) return r;
  r.message = DescribeReply(code, n.value).message;
  r.rc = n.value == kDeviceAccepted ? kExitOk : kExitRefused;
  return r;
}

}  // namespace kolmara::cli
