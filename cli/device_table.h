#pragma once
// The two device tables as the pages handle them: read into the session's
// store, edited there, and written back whole once, waiting for the
// device's answer. One place for the read-edit-write that several commands
// share.
#include <QString>
#include <cstdint>

#include "cli/session.h"

namespace kolmara::cli {

enum class DeviceTable { kViewIds, kWol };

// Requests the table; kExitOk once it is in the store.
int ReadDeviceTable(Session& s, DeviceTable table);

struct TableWriteResult {
  int rc = kExitOk;    // kExitOk taken, kExitRefused refused, else the session's status
  QString message;     // the window's message for the answer (none when the exchange failed)
  std::int32_t count = 0;  // the entries sent
};

// Sends the store's table with its count and waits for the answer.
TableWriteResult WriteDeviceTable(Session& s, DeviceTable table);

}  // namespace kolmara::cli
