// Both tables read from the substitute device, edited by the page rules,
// written back and read again: every byte of every slot that an edit did
// not name comes back as the device sent it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "connection/global_data.h"
#include "connection/my_socket.h"
#include "connection/notify.h"
#include "device/sim_device.h"
#include "pages/login_logic.h"
#include "pages/reply_messages_logic.h"
#include "pages/viewid_logic.h"
#include "pages/wol_logic.h"

namespace kolmara {
namespace {

using namespace std::chrono_literals;
// Upper bound for each wait on a notification from the device.
constexpr auto kWait = 5s;

// Gives every byte a value that depends on its position and the seed, so a byte moved, zeroed or
// overwritten shows up; with seed 1, byte 0 is 17 and byte 1 is 148.
void Pattern(std::vector<std::uint8_t>& bytes, unsigned seed) {
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>((i * 131 + seed * 17 + (i >> 7)) & 0xFF);
}

// Copies the text together with its terminating NUL, so text.size() + 1 bytes are written.
void PutText(std::uint8_t* field, const std::string& text) { std::memcpy(field, text.c_str(), text.size() + 1); }

// Each test starts connected to the substitute device and logged in as admin.
class TablesRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_device.Start());
    m_store.m_pConnection = std::make_unique<CMySocket>(&m_store);
    ASSERT_EQ(Connection().Connect(&m_queue, QStringLiteral("127.0.0.1"), m_device.Port(), 5000ms), 1);
    ASSERT_TRUE(Connection().SendLogin("admin", "admin"));
    const auto login = m_queue.WaitFor(kNotifyLogin, kWait);
    ASSERT_TRUE(login && LoginCapacity(login->value));
    // The login notification goes into the store as the window would apply it, before any table is
    // requested.
    ApplyNotificationToStore(*login, m_store);
  }
  void TearDown() override {
    // Disconnect before stopping the device, so the receive thread is not left reading from a
    // closed peer.
    m_store.m_pConnection->Disconnect();
    m_device.Stop();
  }
  CMySocket& Connection() { return *m_store.m_pConnection; }

  // What the window does on a notification: the store first.
  Notification Await(int code) {
    // Waits for a notification with this code, skipping others; on timeout it records a failure
    // and returns a default Notification for the caller's check to reject.
    const std::optional<Notification> n = m_queue.WaitFor(code, kWait);
    EXPECT_TRUE(n.has_value()) << "no notification " << code;
    if (!n) return Notification{};
    ApplyNotificationToStore(*n, m_store);
    return *n;
  }

  // Members are destroyed in reverse order, so the store, which owns the connection, goes before
  // the queue that connection posts into, and before the device.
  device::SimDevice m_device{device::SimConfig{}};
  NotificationQueue m_queue;
  CGlobalData m_store;
};

TEST_F(TablesRoundTrip, ViewIdEditsKeepEveryByteTheyDoNotName) {
  // Starts from the device's current state, so only the tables and counts below change.
  device::DeviceState s = m_device.State();
  // The pattern covers the whole table, slots past the count included, so any stray write into
  // them is caught.
  Pattern(s.viewIdTable, 1);
  s.viewIdCount = 4;
  for (int i = 0; i < 4; ++i) {
    std::uint8_t* r = s.viewIdTable.data() + i * kViewIdRecordSize;
    PutText(r + ViewIdRecord::kId, "user" + std::to_string(i));
    PutText(r + ViewIdRecord::kName, "name" + std::to_string(i));
    WriteU32(r + ViewIdRecord::kGroupNumber, 3);
  }
  m_device.SetState(s);
  // Kept as the reference for the byte-by-byte checks after the write.
  const std::vector<std::uint8_t> original = s.viewIdTable;

  ASSERT_TRUE(Connection().RequestViewIdList());
  ASSERT_EQ(Await(kNotifyViewIdTable).value, 4);
  // The store takes at least kViewIdWireMinimum bytes of the reply, so that whole span, patterned
  // slots included, must match the device.
  ASSERT_EQ(0, std::memcmp(m_store.m_pViewIdTable.get(), original.data(), kViewIdWireMinimum));

  // Reads record 2's current fields, so only the name and the flag set below differ from what the
  // device sent.
  ViewIdInput in = ViewIdInputOf(m_store, 2);
  in.name = QStringLiteral("Kim");
  in.noServerControl = true;
  ASSERT_TRUE(ModifyViewId(m_store, 2, in).changed);
  // After the delete, the record modified above (originally slot 2) sits in slot 1, which is why
  // slot 1 is decoded further down.
  ASSERT_TRUE(DeleteViewId(m_store, 0).changed);  // records 1..3 move to 0..2

  ASSERT_TRUE(Connection().SendViewIdList(m_store.m_nViewIdCount, m_store.m_pViewIdTable.get()));
  ASSERT_EQ(Await(kNotifyViewIdWritten).value, 101);
  const device::DeviceState written = m_device.State();
  // Four records minus the deleted one.
  EXPECT_EQ(written.viewIdCount, 3);

  // Slot k now holds what slot k+1 held, for k = 0..2; slot 3, which the
  // delete vacated, is zero bytes; the slots behind it are as they were.
  for (int k = 0; k < 101; ++k) {
    const std::uint8_t* got = written.viewIdTable.data() + k * kViewIdRecordSize;
    if (k == 3) {
      for (std::size_t b = 0; b < kViewIdRecordSize; ++b) ASSERT_EQ(got[b], 0) << "vacated slot byte " << b;
      continue;
    }
    // Maps the written slot back to its original: k = 0, 1, 2 came from 1, 2, 3; slots from 4 on
    // are unmoved.
    const int from = k < 3 ? k + 1 : k;
    const std::uint8_t* was = original.data() + from * kViewIdRecordSize;
    // Only the record from original slot 2 may differ. "user2" with its NUL is 6 bytes, bytes
    // 0..5; "Kim" with its NUL is 4 bytes from kName. The group through super-user span and the
    // four flag bytes are rewritten too.
    for (std::size_t b = 0; b < kViewIdRecordSize; ++b) {
      // The modify wrote ID and name with their NULs, group, super user and the four flags.
      const bool named = from == 2 && (b <= 5 || (b >= ViewIdRecord::kName && b <= ViewIdRecord::kName + 3) ||
                                       (b >= ViewIdRecord::kGroupNumber && b <= ViewIdRecord::kSuperUser) ||
                                       (b >= ViewIdRecord::kNoFileTransfer && b <= ViewIdRecord::kNoRemoteControl));
      if (!named) ASSERT_EQ(got[b], was[b]) << "slot " << k << " byte " << b;
    }
  }
  // Slot 1 holds the modified record after the delete shifted it down.
  const ViewIdRecord edited = ViewIdRecord::FromBytes(written.viewIdTable.data() + kViewIdRecordSize);
  EXPECT_EQ(edited.Id(), "user2");
  EXPECT_EQ(edited.Name(), "Kim");
  EXPECT_EQ(edited.NoServerControl(), 1);
  // The group is still 3 because the input was read from the stored record.
  EXPECT_EQ(edited.GroupNumber(), 3);

  // Read again: the store holds what the device holds.
  ASSERT_TRUE(Connection().RequestViewIdList());
  // Reading back reports the count the device now holds.
  ASSERT_EQ(Await(kNotifyViewIdTable).value, 3);
  EXPECT_EQ(0, std::memcmp(m_store.m_pViewIdTable.get(), written.viewIdTable.data(), kViewIdWireMinimum));
}

TEST_F(TablesRoundTrip, EmptyViewIdTableIsSentAsABareHeader) {
  ASSERT_TRUE(Connection().RequestViewIdList());
  ASSERT_EQ(Await(kNotifyViewIdTable).value, 0);
  // Sends the zero count straight from the store, as a page would.
  ASSERT_TRUE(Connection().SendViewIdList(m_store.m_nViewIdCount, m_store.m_pViewIdTable.get()));
  ASSERT_EQ(Await(kNotifyViewIdWritten).value, 101);
  EXPECT_EQ(m_device.State().viewIdCount, 0);
  // A body behind the header would have been read as the next requests.
  ASSERT_TRUE(Connection().RequestServerTime());
  // The answer arriving, with the connection still open, shows the device's reader stayed in step
  // after the header.
  EXPECT_TRUE(m_queue.WaitFor(kNotifyServerTime, kWait).has_value());
  EXPECT_TRUE(Connection().IsConnected());
}

TEST_F(TablesRoundTrip, WolEditsKeepEveryByteTheyDoNotName) {
  device::DeviceState s = m_device.State();
  // A different seed from the view-ID test, so the two patterns differ.
  Pattern(s.wolTable, 2);
  s.wolCount = 3;
  for (int i = 0; i < 3; ++i) {
    std::uint8_t* e = s.wolTable.data() + i * kWolEntrySize;
    PutText(e + WolEntry::kName, "pc" + std::to_string(i));
    PutText(e + WolEntry::kMac, "00:11:22:33:44:0" + std::to_string(i));
  }
  m_device.SetState(s);
  const std::vector<std::uint8_t> original = s.wolTable;

  ASSERT_TRUE(Connection().RequestWolTable());
  ASSERT_EQ(Await(kNotifyWolTable).value, 3);
  // The MAC is given with dashes; the stored text is checked in colon form further down.
  ASSERT_TRUE(ModifyWolEntry(m_store, 2, QStringLiteral("pcX"), QStringLiteral("aa-bb-cc-dd-ee-ff")).changed);
  // The new entry goes into the slot after the last, slot 3, raising the count from 3 to 4.
  ASSERT_TRUE(AddWolEntry(m_store, QStringLiteral("new"), QStringLiteral("0a:0b:0c:0d:0e:0f")).changed);
  ASSERT_TRUE(Connection().SendWolTable(WolCountOf(m_store), m_store.m_WolTable.data()));
  ASSERT_EQ(Await(kNotifyWolWritten).value, 101);
  const device::DeviceState written = m_device.State();
  EXPECT_EQ(written.wolCount, 4);

  // Walks every entry of the table, including those past the count, which must keep their pattern
  // bytes.
  for (std::size_t k = 0; k < kWolEntries; ++k) {
    for (std::size_t b = 0; b < kWolEntrySize; ++b) {
      // Entries 2 and 3 may differ in two spans. Bytes 4..7 are four bytes, the size of "pcX" or
      // "new" with its NUL. Bytes 44..61 are 18 bytes, the size of a 17-character colon MAC text
      // plus NUL.
      const bool named = (k == 2 && ((b >= 4 && b <= 7) || (b >= 44 && b <= 61))) ||
                         (k == 3 && ((b >= 4 && b <= 7) || (b >= 44 && b <= 61)));
      const std::size_t i = k * kWolEntrySize + b;
      if (!named) ASSERT_EQ(written.wolTable[i], original[i]) << "entry " << k << " byte " << b;
    }
  }
  // Dashes become colons; the lower-case letters pass through as given.
  EXPECT_EQ(WolEntry::FromBytes(written.wolTable.data() + 2 * kWolEntrySize).MacText(), "aa:bb:cc:dd:ee:ff");

  ASSERT_TRUE(Connection().RequestWolTable());
  ASSERT_EQ(Await(kNotifyWolTable).value, 4);
  // After the second read, the store's table equals the device's, byte for byte.
  EXPECT_TRUE(std::equal(written.wolTable.begin(), written.wolTable.end(), m_store.m_WolTable.begin()));
}

}  // namespace
}  // namespace kolmara
