// CMySocket against a loopback peer that plays the device: what the receive
// thread reads, stores and posts, and what every sender puts on the wire.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "connection/global_data.h"
#include "connection/my_socket.h"
#include "connection/records.h"
#include "protocol/catalogue.h"
#include "pages/reply_messages_logic.h"
#include "test_support.h"

namespace kolmara {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::CodesAndValues;
using test::Frame;
using test::kMarkerNotification;
using test::kMarkerValue;
using test::MarkerFrame;
using test::RandomBytes;
using test::TakeExactly;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Pair;

// Fixture for every test that starts on an open connection. SetUp builds a fresh store, hands it a
// CMySocket that refers back to that store, connects it to the loopback peer with m_queue as the
// notification target, and waits until the peer has accepted. Because the store owns the socket,
// resetting m_store closes the connection, and m_socket must not be used after that.
class Connected : public ::testing::Test {
 protected:
  void SetUp() override {
    m_store = std::make_unique<CGlobalData>();
    m_store->m_pConnection = std::make_unique<CMySocket>(m_store.get());
    m_socket = m_store->m_pConnection.get();
    // Connect returns 1 once connected. The tests further down show 0 on any failure, with the
    // reason left in LastConnectError.
    ASSERT_EQ(m_socket->Connect(&m_queue, QStringLiteral("127.0.0.1"), m_peer.Port()), 1);
    ASSERT_TRUE(m_peer.WaitConnected());
  }

  // Declared first so that the store (and its connection) goes before them.
  NotificationQueue m_queue;
  test::ScriptedPeer m_peer;
  std::unique_ptr<CGlobalData> m_store;
  // Borrowed from m_store->m_pConnection. It dangles once m_store is reset, so a test that resets
  // the store must not touch m_socket afterwards.
  CMySocket* m_socket = nullptr;
};

// ---- Replies -------------------------------------------------------------

struct ReplyCase {
  const char* name;
  // The code and value travel in the 8-byte frame header. The value is a little-endian int32, and
  // the body follows the header in the same write.
  std::uint8_t code;
  std::int32_t value;
  std::size_t bodyLength;  // what the device sends behind the header
  int notification;        // 0: nothing posted
};

// One row for each reply code the receive thread handles, plus codes 9, 30 and 0, which post
// nothing. Code 25 also posts nothing but sets the store's blank mode. Body lengths are what the
// device sends: 368 bytes for the info and network blocks, and at least 101 view-id slots (39188
// bytes) even when the count is 3. The two "Empty" rows send value 0 with no body at all.
const ReplyCase kReplies[] = {
    {"Login", 1, 150, 0, kNotifyLogin},
    {"DeviceInfo", 2, 0, 368, kNotifyDeviceInfo},
    {"AdminChanged", 3, 101, 0, kNotifyAdminChanged},
    {"ViewIdList", 4, 3, 39188, kNotifyViewIdTable},
    {"ViewIdWritten", 5, 101, 0, kNotifyViewIdWritten},
    {"WolTable", 6, 0, 12524, kNotifyWolTable},
    {"WolWritten", 7, 101, 0, kNotifyWolWritten},
    {"Network", 8, 0, 368, kNotifyNetwork},
    {"DdnsIdCheck", 10, 102, 0, kNotifyDdnsCheck},
    {"RegisterMac", 11, 401, 0, kNotifyMacRegistered},
    {"RegisterDdns", 12, 409, 0, kNotifyDdnsRegistered},
    {"OnlineUpdate", 13, 8, 0, kNotifyUpdateStage},
    {"Code14", 14, 1, 0, kNotifyReply14},
    {"Code15", 15, 1, 0, kNotifyReply15},
    {"Code16", 16, 1, 0, kNotifyReply16},
    {"Code17", 17, 1, 0, kNotifyReply17},
    {"DeviceNotice", 18, 6001, 0, kNotifyDeviceNotice},
    {"FirmwareUpdate", 19, 0, 0, kNotifyFirmwareUpdate},
    {"WebUpload", 20, 0, 0, kNotifyWebUpload},
    {"Bulk21", 21, 7, 45056, kNotifyBulk21},
    {"Bulk21Empty", 21, 0, 0, kNotifyBulk21},
    {"Bulk22", 22, 7, 90112, kNotifyBulk22},
    {"Bulk22Empty", 22, 0, 0, kNotifyBulk22},
    {"Code23", 23, 5, 0, kNotifyReply23},
    {"ServerTime", 24, 1700000000, 0, kNotifyServerTime},
    {"BlankMode", 25, 1, 0, 0},
    {"NtpSet", 26, 0, 0, kNotifyNtpServer},
    {"FirmwareUpload", 41, 2, 0, kNotifyFirmwareUpload},
    {"Code9Ignored", 9, 0, 0, 0},
    {"UnknownCode", 30, 99, 0, 0},
    {"CodeZero", 0, 0, 0, 0},
};

// Runs each kReplies row on its own freshly connected Connected fixture.
class ReplyRow : public Connected, public ::testing::WithParamInterface<ReplyCase> {};

// The marker frame behind the reply decodes only if the reply consumed
// exactly its body.
TEST_P(ReplyRow, ConsumesItsBodyAndPostsItsNotification) {
  const ReplyCase& c = GetParam();
  // The body is seeded by the code, so each row's bytes are the same on every run.
  const Bytes body = RandomBytes(c.bodyLength, c.code);
  EXPECT_TRUE(m_peer.Send(test::Concat({Frame(c.code, c.value, body), MarkerFrame()})));

  // A row that posts a notification yields that notification and then the marker's. A row that
  // posts nothing yields only the marker's.
  const auto got = TakeExactly(m_queue, c.notification ? 2 : 1);
  if (c.notification) {
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].code, c.notification);
    // Only the two 368-byte block replies carry their decoded bytes in `block`; every other reply
    // carries its header value instead.
    if (c.code == CMD_GET_INFO || c.code == CMD_GET_NETWORK) {
      ASSERT_TRUE(got[0].block.has_value()) << "the decoded block travels with the notification";
      EXPECT_THAT(*got[0].block, ElementsAreArray(body));
    } else {
      EXPECT_EQ(got[0].value, c.value);
      EXPECT_FALSE(got[0].block.has_value());
    }
    // Table replies hand over their bytes through the shared `table` pointer, so the handling
    // thread can store them later.
    if (c.code == CMD_GET_VIEWID_LIST || c.code == CMD_GET_WOL_TABLE) {
      ASSERT_TRUE(got[0].table) << "the table travels with the notification";
      EXPECT_THAT(*got[0].table, ElementsAreArray(body));
    } else {
      EXPECT_FALSE(got[0].table);
    }
  }
  // The marker arriving last, with the connection still open, shows that unknown or ignored codes
  // such as 30, 0 and 9 neither desynchronise the stream nor end the connection.
  ASSERT_FALSE(got.empty());
  EXPECT_THAT(CodesAndValues({got.back()}), ElementsAre(Pair(kMarkerNotification, kMarkerValue)));
  EXPECT_TRUE(m_socket->IsConnected());
}

// The row name becomes the test name, so names must be unique and contain only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(AllCodes, ReplyRow, ::testing::ValuesIn(kReplies),
                         [](const auto& info) { return std::string(info.param.name); });

// Code 25 is handled entirely on the receive thread: it writes the store's atomic blank mode and
// posts nothing. The marker's arrival proves the frame was read before the value is checked.
TEST_F(Connected, BlankModeIsStoredAndNothingPosted) {
  EXPECT_TRUE(m_peer.Send(test::Concat({Frame(25, 1), MarkerFrame()})));
  const auto got = TakeExactly(m_queue, 1);
  EXPECT_THAT(CodesAndValues(got), ElementsAre(Pair(kMarkerNotification, kMarkerValue)));
  EXPECT_EQ(m_store->m_nBlankMode.load(), 1);
}

TEST_F(Connected, WolTableGoesToTheStoreWithItsCountKeptWithinTheTable) {
  struct Case {
    std::int32_t value, stored;
  };
  // Values above 101 are clamped to 101 and negative values to 0 when the count is stored, while
  // the notification keeps the raw value. For example, 102 is stored as 101, -1 as 0 and INT32_MAX
  // as 101. Every case still sends the full table body.
  for (const Case c : {Case{5, 5}, Case{0, 0}, Case{101, 101}, Case{102, 101}, Case{-1, 0}, Case{INT32_MAX, 101}}) {
    SCOPED_TRACE(c.value);
    const Bytes table = RandomBytes(kWolTableSize, static_cast<std::uint32_t>(c.value));
    // The store's table is copied before the send so the test can tell whether the receive thread
    // touched it.
    const auto before = m_store->m_WolTable;
    EXPECT_TRUE(m_peer.Send(Frame(6, c.value, table)));
    const auto got = TakeExactly(m_queue, 1, 5s, 0ms);
    EXPECT_THAT(CodesAndValues(got), ElementsAre(Pair(kNotifyWolTable, c.value)));
    EXPECT_EQ(m_store->m_WolTable, before) << "the receive thread leaves the store's table alone";
    ASSERT_EQ(got.size(), 1u);
    ApplyNotificationToStore(got[0], *m_store);  // as the handling thread does
    EXPECT_EQ(m_store->m_nWolCount, c.stored);
    EXPECT_THAT(m_store->m_WolTable, ElementsAreArray(table));
  }
}

// A bulk reply carries a body only for a value above 0. For 0 or -4 no body is read, yet the value
// is still stored, and the marker behind it must still decode. Notification codes 20 and 21 are
// written here as numbers.
TEST_F(Connected, BulkBlocksAreReadOnlyForAPositiveValue) {
  struct Case {
    std::uint8_t code;
    std::int32_t value;
    int notification;
  };
  for (const Case c : {Case{21, 0, 20}, Case{21, 7, 20}, Case{22, 0, 21}, Case{22, 7, 21}, Case{21, -4, 20}}) {
    SCOPED_TRACE(::testing::Message() << int(c.code) << "/" << c.value);
    const std::size_t size = c.code == 21 ? kBulk21Size : kBulk22Size;
    std::uint8_t* buffer = c.code == 21 ? m_store->m_pBulk21Buffer.get() : m_store->m_pBulk22Buffer.get();
    // 0xEE marks bytes that the reply must leave alone. It is refilled for each case so that an
    // earlier case cannot hide a write.
    std::memset(buffer, 0xEE, size);
    const Bytes body = c.value > 0 ? RandomBytes(size, c.code) : Bytes{};
    EXPECT_TRUE(m_peer.Send(test::Concat({Frame(c.code, c.value, body), MarkerFrame()})));
    const auto got = TakeExactly(m_queue, 2, 5s, 0ms);
    EXPECT_THAT(CodesAndValues(got), ElementsAre(Pair(c.notification, c.value), Pair(kMarkerNotification, kMarkerValue)));
    // The value is stored even when no body came with it.
    EXPECT_EQ(c.code == 21 ? m_store->m_nBulk21Value : m_store->m_nBulk22Value, c.value);
    const Bytes stored(buffer, buffer + size);
    if (c.value > 0) {
      EXPECT_EQ(stored, body);
    } else {
      EXPECT_THAT(stored, Each(0xEE)) << "no body: the last one is kept";
    }
  }
}

struct ViewIdCase {
  // The header value. It is passed through unchanged when stored unless it exceeds what the store
  // holds, so -5 is stored as -5.
  std::int32_t count;
  std::size_t bodyLength;   // what the device sends
  std::int32_t storedCount;
  std::size_t keptSlots;    // slots taken from the body
};

class ViewIdReply : public Connected, public ::testing::WithParamInterface<ViewIdCase> {};

TEST_P(ViewIdReply, ReadsTheTableAndStaysInStep) {
  const ViewIdCase& c = GetParam();
  std::uint8_t* table = m_store->m_pViewIdTable.get();
  // 0xEE fills the whole store-sized table so that untouched slots show up after the apply.
  std::memset(table, 0xEE, kViewIdStoreBytes);
  const Bytes body = RandomBytes(c.bodyLength, 77);
  EXPECT_TRUE(m_peer.Send(test::Concat({Frame(4, c.count, body), MarkerFrame()})));

  const auto got = TakeExactly(m_queue, 2);
  EXPECT_THAT(CodesAndValues(got), ElementsAre(Pair(kNotifyViewIdTable, c.count), Pair(kMarkerNotification, kMarkerValue)));
  EXPECT_THAT(Bytes(table, table + kViewIdStoreBytes), Each(0xEE)) << "the receive thread leaves the store alone";
  ASSERT_EQ(got.size(), 2u);
  ApplyNotificationToStore(got[0], *m_store);  // as the handling thread does
  EXPECT_EQ(m_store->m_nViewIdCount, c.storedCount);
  // Bytes taken from the body. The rows pair 101 slots with 39188 bytes and 120 with 46560, which
  // is 388 bytes a slot; count 3 therefore keeps 101 × 388 = 39188 bytes.
  const std::size_t kept = c.keptSlots * kViewIdRecordSize;
  EXPECT_TRUE(std::equal(table, table + kept, body.begin())) << "records from the body";
  // The first 101 slots are zeroed before the body is read; slots beyond the
  // body keep what they held.
  const std::size_t zeroedEnd = std::max(kept, kViewIdWireMinimum);
  EXPECT_THAT(Bytes(table + kept, table + zeroedEnd), Each(0));
  EXPECT_THAT(Bytes(table + zeroedEnd, table + kViewIdStoreBytes), Each(0xEE));
}

// Counts 0 and -5 send no body; 3 and 101 send the 101-slot minimum; 102 and 120 send one slot per
// record. Count 600 sends 232800 bytes, of which the receive thread keeps 512 slots and reads past
// the other 88 so the marker still lines up.
INSTANTIATE_TEST_SUITE_P(Counts, ViewIdReply,
                         ::testing::Values(ViewIdCase{0, 0, 0, 0}, ViewIdCase{-5, 0, -5, 0},
                                           ViewIdCase{3, 39188, 3, 101}, ViewIdCase{101, 39188, 101, 101},
                                           ViewIdCase{102, 39576, 102, 102}, ViewIdCase{120, 46560, 120, 120},
                                           // More than the store holds: 512 kept, the rest consumed.
                                           ViewIdCase{600, 232800, 512, 512}),
                         [](const auto& info) {
                           // Test names cannot contain '-', so negative counts are named "minus5"
                           // and so on.
                           const int n = info.param.count;
                           return n < 0 ? "minus" + std::to_string(-n) : std::to_string(n);
                         });

// Each byte arrives in its own send, so the receive thread has to assemble headers and bodies
// across many short reads. The info block's name and connection limit must come back intact, and
// the zero-value bulk reply takes no body.
TEST_F(Connected, ByteByByteDeliveryDecodesTheSame) {
  DeviceInfoBlock info;
  info.SetDeviceName("QX-100");
  info.SetConnectionLimit(300);
  const Bytes block(info.bytes.begin(), info.bytes.end());
  EXPECT_TRUE(m_peer.SendByteByByte(test::Concat({Frame(2, 0, block), Frame(18, 101), Frame(21, 0), MarkerFrame()})));
  const auto got = TakeExactly(m_queue, 4);
  ASSERT_EQ(got.size(), 4u);
  ASSERT_TRUE(got[0].block.has_value());
  EXPECT_EQ(DeviceInfoBlock::FromBytes(got[0].block->data()).DeviceName(), "QX-100");
  EXPECT_EQ(DeviceInfoBlock::FromBytes(got[0].block->data()).ConnectionLimit(), 300);
  EXPECT_THAT(CodesAndValues({got[1], got[2], got[3]}),
              ElementsAre(Pair(kNotifyDeviceNotice, 101), Pair(kNotifyBulk21, 0), Pair(kMarkerNotification, kMarkerValue)));
}

// SetNotifyWindow redirects every later notification to the new target, and the old queue stays
// empty. Resetting the store then ends the connection, and its end notification goes to the window
// set last.
TEST_F(Connected, NotificationsGoToTheWindowSetLast) {
  NotificationQueue mainWindow;
  m_socket->SetNotifyWindow(&mainWindow);
  EXPECT_TRUE(m_peer.Send(Frame(5, 101)));
  EXPECT_THAT(CodesAndValues(TakeExactly(mainWindow, 1)), ElementsAre(Pair(kNotifyViewIdWritten, 101)));
  EXPECT_EQ(m_queue.Size(), 0u);
  m_store.reset();  // the 255 goes to the window still set
  EXPECT_THAT(CodesAndValues(TakeExactly(mainWindow, 1)), ElementsAre(Pair(kNotifyConnectionEnded, 0)));
}

// ---- Ends of the connection ------------------------------------------------

struct CutCase {
  // Used only as the test name.
  const char* name;
  Bytes sent;  // what the device sends before it closes
};

class PeerCloses : public Connected, public ::testing::WithParamInterface<CutCase> {};

// The WOL count is set to 42 first, so a stored partial table would change it. Whatever the cut,
// the peer's close yields one end notification and nothing from the unfinished frame, and every
// send is refused afterwards.
TEST_P(PeerCloses, PostsExactlyOne255AndNothingOfThePartialFrame) {
  const std::int32_t wolBefore = m_store->m_nWolCount = 42;
  EXPECT_TRUE(m_peer.Send(GetParam().sent));
  m_peer.CloseClient();
  const auto got = TakeExactly(m_queue, 1, 5s, 100ms);
  EXPECT_THAT(CodesAndValues(got), ElementsAre(Pair(kNotifyConnectionEnded, 0)));
  EXPECT_FALSE(m_socket->IsConnected());
  EXPECT_EQ(m_store->m_nWolCount, wolBefore) << "a partial table is not stored";
  EXPECT_FALSE(m_socket->RequestDeviceInfo()) << "closed: nothing is sent";
}

// Truncates a whole frame to its first `keep` bytes. For example, Cut(Frame(1, 150), 3) leaves 3
// of the 8 header bytes. The frame is taken by value, so the caller's bytes are untouched.
Bytes Cut(Bytes frame, std::size_t keep) {
  frame.resize(keep);
  return frame;
}

// The cuts fall before any frame, inside the header, 100 bytes into the 368-byte block, one byte
// short of the WOL table, and 200000 of 232800 bytes into a 600-record view-id table that the
// receive thread reads past the store's 512 slots.
INSTANTIATE_TEST_SUITE_P(
    Cuts, PeerCloses,
    ::testing::Values(CutCase{"Nothing", {}}, CutCase{"MidHeader", Cut(Frame(1, 150), 3)},
                      CutCase{"MidInfoBlock", Cut(Frame(2, 0, RandomBytes(368, 1)), 8 + 100)},
                      CutCase{"MidWolTable", Cut(Frame(6, 9, RandomBytes(kWolTableSize, 2)), 8 + 12523)},
                      CutCase{"MidViewIdTable", Cut(Frame(4, 600, RandomBytes(232800, 3)), 8 + 200000)}),
    [](const auto& info) { return std::string(info.param.name); });

// The first Disconnect posts one end notification. The second, on a connection already closed,
// posts nothing, which the empty Next(100ms) shows.
TEST_F(Connected, DisconnectPostsOne255AndASecondChangesNothing) {
  m_socket->Disconnect();
  EXPECT_FALSE(m_socket->IsConnected());
  EXPECT_THAT(CodesAndValues(TakeExactly(m_queue, 1, 5s, 100ms)), ElementsAre(Pair(kNotifyConnectionEnded, 0)));
  // The peer has seen the close before the second Disconnect runs, so that call meets a fully
  // ended connection.
  test::WaitClientClosed(m_peer);
  m_socket->Disconnect();
  EXPECT_FALSE(m_socket->IsConnected());
  EXPECT_EQ(m_queue.Next(100ms), std::nullopt);
}

// After Disconnect, every kind of sender returns false: text, table, block, upload and raw
// request. The peer's received bytes stay empty.
TEST_F(Connected, SendsOnAClosedConnectionSendNothing) {
  m_socket->Disconnect();
  const Bytes block(kBlockSize, 1), file(100, 2);
  EXPECT_FALSE(m_socket->SendLogin("admin", "pw"));
  EXPECT_FALSE(m_socket->RequestDeviceInfo());
  EXPECT_FALSE(m_socket->SendViewIdList(m_store->m_nViewIdCount, m_store->m_pViewIdTable.get()));
  EXPECT_FALSE(m_socket->SendWolTable(m_store->m_nWolCount, m_store->m_WolTable.data()));
  EXPECT_FALSE(m_socket->SendNetworkSettings(block.data()));
  EXPECT_FALSE(m_socket->RegisterDdns(block.data()));
  EXPECT_FALSE(m_socket->SetNtpServer("pool.ntp.org"));
  EXPECT_FALSE(m_socket->UploadFirmware(file.data(), file.size()));
  EXPECT_FALSE(m_socket->SendRequest(13, 0, nullptr, 0, BodyEncoding::kScrambled));
  EXPECT_TRUE(test::WaitClientClosed(m_peer).empty());
  EXPECT_THAT(CodesAndValues(TakeExactly(m_queue, 1)), ElementsAre(Pair(kNotifyConnectionEnded, 0))) << "only the one from Disconnect";
}

// A 64 MiB upload to a peer that never reads blocks inside send. Disconnect from the test thread
// must release it with a false result and exactly one end notification.
TEST(BlockedSend, DisconnectMakesItReturn) {
  // A second peer that never reads: a large upload fills the socket buffers.
  NotificationQueue queue;
  test::ScriptedPeer silent(test::ScriptedPeer::Reading::kNothing);
  CGlobalData store;
  CMySocket& socket = *(store.m_pConnection = std::make_unique<CMySocket>(&store));
  ASSERT_EQ(socket.Connect(&queue, QStringLiteral("127.0.0.1"), silent.Port()), 1);
  ASSERT_TRUE(silent.WaitConnected());
  // 64 << 20 is 67,108,864 bytes, far more than the loopback socket buffers hold.
  const Bytes image(64 << 20, 0x5A);
  auto upload = std::async(std::launch::async, [&] { return socket.UploadFirmware(image.data(), image.size()); });
  // Timing out here proves the upload is stuck in send before Disconnect is called.
  ASSERT_EQ(upload.wait_for(300ms), std::future_status::timeout) << "the send should be blocked";
  socket.Disconnect();
  ASSERT_EQ(upload.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(upload.get());
  EXPECT_THAT(CodesAndValues(TakeExactly(queue, 1)), ElementsAre(Pair(kNotifyConnectionEnded, 0)));
}

// The window sends on its own thread: a peer that stops reading must cost
// it the send limit, then the connection, never the thread.
TEST(BlockedSend, APeerThatStopsReadingEndsTheConnectionAfterTheLimit) {
  NotificationQueue queue;
  test::ScriptedPeer silent(test::ScriptedPeer::Reading::kNothing);
  CGlobalData store;
  CMySocket& socket = *(store.m_pConnection = std::make_unique<CMySocket>(&store));
  // The send limit is set before Connect. With 200 ms, a send that stops progressing gives up well
  // inside the 3 s bound checked below.
  socket.SetSendTimeout(200ms);
  ASSERT_EQ(socket.Connect(&queue, QStringLiteral("127.0.0.1"), silent.Port()), 1);
  ASSERT_TRUE(silent.WaitConnected());
  const Bytes records(kViewIdStoreBytes, 0x41);
  int sent = 0;
  bool failed = false;
  // Each send carries a full 512-record list of 198656 bytes. The early sends fit in the buffers
  // and succeed, so `sent` ends above 0. Up to 2000 sends, nearly 400 MB, are enough to fill any
  // buffer and hit the limit.
  for (int i = 0; i < 2000 && !failed; ++i) {
    const auto start = std::chrono::steady_clock::now();
    failed = !socket.SendViewIdList(512, records.data());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << "send " << i;
    if (!failed) ++sent;
  }
  ASSERT_TRUE(failed) << "the socket buffers never filled";
  EXPECT_GT(sent, 0);
  EXPECT_FALSE(socket.IsConnected());
  EXPECT_THAT(CodesAndValues(TakeExactly(queue, 1)), ElementsAre(Pair(kNotifyConnectionEnded, 0)));
  EXPECT_FALSE(socket.RequestDeviceInfo()) << "closed: nothing more goes out";
}

// A peer that takes a byte now and then is not "reading": the whole frame
// must still go out within the limit and the time its length allows.
TEST(BlockedSend, ADrippingPeerCannotHoldASendBeyondItsDeadline) {
  test::ScriptedPeer dripping(test::ScriptedPeer::Reading::kDripping);
  CGlobalData store;
  NotificationQueue queue;
  CMySocket& socket = *(store.m_pConnection = std::make_unique<CMySocket>(&store));
  socket.SetSendTimeout(300ms);
  ASSERT_EQ(socket.Connect(&queue, QStringLiteral("127.0.0.1"), dripping.Port()), 1);
  ASSERT_TRUE(dripping.WaitConnected());
  // 16 KiB per frame, repeated until an upload fails. All of them together must stay under 10 s,
  // so a peer taking a byte now and then cannot stretch a frame past its own time.
  const Bytes image(16 << 10, 0x5A);  // each frame is allowed 0.3 s + 1 s
  const auto start = std::chrono::steady_clock::now();
  bool ok = true;
  for (int i = 0; i < 2000 && ok; ++i) ok = socket.UploadFirmware(image.data(), image.size());
  const auto took = std::chrono::steady_clock::now() - start;
  socket.Disconnect();
  EXPECT_FALSE(ok);
  EXPECT_LT(took, 10s);
}

// A streamed upload to a device that took the login and then stopped
// reading: each piece is under the send limit, so the upload ends with the
// connection after the limit; and while it is stuck, a send from another
// thread (the window's) gives up at once instead of waiting on the lock.
TEST(BlockedSend, AStreamedUploadStopsAtTheLimitAndNeverHoldsOtherSenders) {
  // A 128 MiB upload is streamed from a fill callback that writes 0x5A pieces. A progress callback
  // records the running byte count, and it is atomic because the callback runs on the upload
  // thread.
  NotificationQueue queue;
  test::ScriptedPeer silent(test::ScriptedPeer::Reading::kNothing);
  CGlobalData store;
  CMySocket& socket = *(store.m_pConnection = std::make_unique<CMySocket>(&store));
  socket.SetSendTimeout(500ms);
  ASSERT_EQ(socket.Connect(&queue, QStringLiteral("127.0.0.1"), silent.Port()), 1);
  ASSERT_TRUE(silent.WaitConnected());
  std::atomic<std::uint64_t> sent{0};
  const auto start = std::chrono::steady_clock::now();
  auto upload = std::async(std::launch::async, [&] {
    return socket.SendRawStream(
        CMD_UPLOAD_FIRMWARE, 128 << 20,
        [](std::uint8_t* buffer, std::size_t length) {
          std::memset(buffer, 0x5A, length);
          return true;
        },
        [&](std::uint64_t n) { sent = n; });
  });
  // Stuck once the socket buffers are full: nothing more is taken.
  std::uint64_t seen = 0;
  // Polls every 50 ms, for at most about 5 s, until Uploading() is true and the progress count has
  // stopped changing between two polls. That marks the upload as stuck on full buffers.
  for (int i = 0; i < 100 && upload.wait_for(50ms) == std::future_status::timeout; ++i) {
    if (socket.Uploading() && sent.load() == seen && seen > 0) break;
    seen = sent.load();
  }
  ASSERT_EQ(upload.wait_for(0ms), std::future_status::timeout) << "the upload ended before it was stuck";
  const auto askedAt = std::chrono::steady_clock::now();
  // A send from another thread while the upload holds the connection must fail within 200 ms
  // rather than queue behind it, and it must not close the connection itself.
  EXPECT_FALSE(socket.RequestDeviceInfo());
  EXPECT_LT(std::chrono::steady_clock::now() - askedAt, 200ms) << "a send waited behind the upload";
  EXPECT_TRUE(socket.IsConnected()) << "a refused send leaves the connection to the upload";

  // The stuck upload then reaches the send limit on its own. It returns false and ends the
  // connection, which posts one end notification.
  ASSERT_EQ(upload.wait_for(10s), std::future_status::ready) << "the upload outlived the send limit";
  EXPECT_FALSE(upload.get());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
  EXPECT_FALSE(socket.IsConnected());
  EXPECT_FALSE(socket.Uploading());
  EXPECT_THAT(CodesAndValues(TakeExactly(queue, 1)), ElementsAre(Pair(kNotifyConnectionEnded, 0)));
}

// A send under the limits that a slow peer cuts short leaves the peer a
// prefix of the bytes, never a byte twice. A piece the system reports as not
// sent may still have partly left (a blocking send ended by its time-out on
// Winsock), and sending that piece again would put a run of bytes on the wire
// twice, in the middle of a frame. Small socket buffers on both sides make
// the peer's slowness tell at once.
struct SlowReaderCase {
  // Used only as the test name.
  const char* name;
  std::size_t readBytes;  // 0: never reads until the sender has ended
  // Sleep before each read while the sender is still running.
  std::chrono::milliseconds pause;
};

// Works on raw sockets through the net helpers, with no store or CMySocket.
class SlowReader : public ::testing::TestWithParam<SlowReaderCase> {};

TEST_P(SlowReader, ASendUnderTheLimitsLeavesThePeerAPrefixNeverAByteTwice) {
  // The net helpers need StartUp before any socket call on every platform.
  ASSERT_TRUE(net::StartUp());
  // 8 KiB buffers on both ends make a slow reader hold the sender back almost at once.
  const int small = 8 << 10;
  const net::Socket listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // Set on the listener so the accepted socket inherits the small receive buffer from the start of
  // the connection.
  setsockopt(listener, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&small), sizeof small);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), len), 0);
  // Binding to port 0 lets the system pick a free port. getsockname then writes that port into
  // addr for the connect.
  ASSERT_EQ(::listen(listener, 1), 0);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  const net::Socket sender = ::socket(AF_INET, SOCK_STREAM, 0);
  setsockopt(sender, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&small), sizeof small);
  ASSERT_EQ(::connect(sender, reinterpret_cast<sockaddr*>(&addr), len), 0);
  const net::Socket peer = ::accept(listener, nullptr, nullptr);
  ASSERT_NE(peer, net::kInvalidSocket);

  const SlowReaderCase& c = GetParam();
  std::atomic<bool> senderEnded{false};
  Bytes received;
  // While the sender runs, the reader either idles in 10 ms steps (readBytes 0) or sleeps `pause`
  // and then takes at most readBytes. Once the sender has ended, it drains full buffers until recv
  // returns 0 or an error.
  std::thread reader([&] {
    std::vector<std::uint8_t> buffer(64 << 10);
    for (;;) {
      const bool slow = !senderEnded.load();
      if (slow && c.readBytes == 0) {
        std::this_thread::sleep_for(10ms);
        continue;
      }
      if (slow) std::this_thread::sleep_for(c.pause);
      const long r = net::RecvSome(peer, buffer.data(), slow ? c.readBytes : buffer.size());
      if (r <= 0) break;
      received.insert(received.end(), buffer.begin(), buffer.begin() + r);
    }
  });
  const Bytes bytes = RandomBytes(1 << 20, 20);
  // 1 MiB cannot pass within these limits. At 4 KiB every 150 ms it would take about 38 s, and at
  // 16 KiB every 100 ms about 6.4 s, both past the 3 s deadline. A peer that never reads can only
  // trip the 200 ms stall limit.
  net::SendOptions limits;
  limits.stall = 200ms;
  limits.deadline = std::chrono::steady_clock::now() + 3s;
  const bool ok = net::SendAll(sender, bytes.data(), bytes.size(), limits);
  // The flag is set before the shutdown so the reader switches to draining. The shutdown then lets
  // its final recv return 0 once everything sent has been read.
  senderEnded = true;
#ifdef _WIN32
  ::shutdown(sender, SD_SEND);
#else
  ::shutdown(sender, SHUT_WR);
#endif
  // The reader is joined before any socket is closed, so it never reads from a closed handle.
  reader.join();
  net::Close(sender);
  net::Close(peer);
  net::Close(listener);
  EXPECT_FALSE(ok) << "the peer took 1 MiB within the limits";
  // std::mismatch runs over the received bytes only. An end iterator therefore means every byte
  // received equals the sent byte at the same offset, with nothing doubled.
  ASSERT_LE(received.size(), bytes.size());
  const auto differ = std::mismatch(received.begin(), received.end(), bytes.begin()).first;
  EXPECT_TRUE(differ == received.end()) << received.size() << " bytes received, the first "
                                        << differ - received.begin() << " of them as sent";
}

INSTANTIATE_TEST_SUITE_P(BlockedSend, SlowReader,
                         ::testing::Values(SlowReaderCase{"NeverReads", 0, 0ms},
                                           SlowReaderCase{"Takes4KiBEvery150ms", 4 << 10, 150ms},
                                           SlowReaderCase{"Takes16KiBEvery100ms", 16 << 10, 100ms}),
                         [](const auto& info) { return std::string(info.param.name); });

// The queue is declared before the store, so it is still alive when the store's destructor closes
// the connection and posts the end notification to it.
TEST(Store, DestroyingItClosesItsOpenConnectionFirst) {
  NotificationQueue queue;
  test::ScriptedPeer peer;
  auto store = std::make_unique<CGlobalData>();
  store->m_pConnection = std::make_unique<CMySocket>(store.get());
  ASSERT_EQ(store->m_pConnection->Connect(&queue, QStringLiteral("127.0.0.1"), peer.Port()), 1);
  ASSERT_TRUE(peer.WaitConnected());
  store.reset();
  EXPECT_THAT(CodesAndValues(TakeExactly(queue, 1)), ElementsAre(Pair(kNotifyConnectionEnded, 0)));
  test::WaitClientClosed(peer);
}

// A fresh store has view-id capacity 10, zero counts, empty strings, all-zero tables and no
// connection.
TEST(Store, NewStoreDefaults) {
  CGlobalData store;
  EXPECT_EQ(store.m_nViewIdCapacity, 10);
  EXPECT_EQ(store.m_nConnectionLimit, 0);
  EXPECT_EQ(store.m_nViewIdCount, 0);
  EXPECT_EQ(store.m_nWolCount, 0);
  EXPECT_EQ(store.m_bLoggedIn, 0);
  EXPECT_EQ(store.m_nBlankMode.load(), 0);
  EXPECT_TRUE(store.m_strAddress.isEmpty());
  EXPECT_TRUE(store.m_strDeviceName.isEmpty());
  EXPECT_TRUE(store.m_strEngineVersion.isEmpty());
  EXPECT_EQ(store.m_pConnection, nullptr);
  EXPECT_THAT(Bytes(store.m_pViewIdTable.get(), store.m_pViewIdTable.get() + kViewIdStoreBytes), Each(0));
  EXPECT_THAT(store.m_WolTable, Each(0));
}

// The first store constructed is the instance while it lives. A second one does not replace it,
// and once both are gone Instance() is null again. The opening assert requires that no store is
// alive when the test starts.
TEST(Store, FirstStoreIsTheInstanceUntilItGoes) {
  ASSERT_EQ(CGlobalData::Instance(), nullptr);
  {
    CGlobalData first;
    CGlobalData second;
    EXPECT_EQ(CGlobalData::Instance(), &first);
  }
  EXPECT_EQ(CGlobalData::Instance(), nullptr);
}

// A fresh store's count of 0 and all-zero table go out as code 7, value 0 and a full 12524-byte
// body that unscrambles to zeros.
TEST_F(Connected, NewStoreSendsAnAllZeroWolTable) {
  ASSERT_TRUE(m_socket->SendWolTable(m_store->m_nWolCount, m_store->m_WolTable.data()));
  m_socket->Disconnect();
  const Bytes wire = test::WaitClientClosed(m_peer);
  ASSERT_EQ(wire.size(), 8 + kWolTableSize);
  const FrameHeader h = DecodeHeader(wire.data());
  EXPECT_EQ(h.code, 7);
  EXPECT_EQ(h.value, 0);
  EXPECT_THAT(test::Unscrambled(wire.data() + 8, kWolTableSize), Each(0));
}

// ---- Senders ---------------------------------------------------------------

struct SenderCase {
  const char* name;
  // Takes the store as well as the socket, so rows can fill the store's tables before sending from
  // them as the pages do.
  std::function<bool(CMySocket&, CGlobalData&)> send;
  std::uint8_t code;
  std::int32_t value;
  // The expected bytes before scrambling; for raw rows, exactly what goes out.
  Bytes body;  // plain
  // True for bodies the sender scrambles; false for file uploads, which go out raw.
  bool scrambled;
};

// Matches BuildTextBody's layout: 124 bytes, with the first text at offset 4 and the second at 44,
// zeros elsewhere. Texts must stay under 40 and 80 bytes so the zero after each remains inside its
// field.
Bytes TextBodyOf(std::string_view first, std::string_view second) {
  Bytes body(124, 0);
  std::memcpy(body.data() + 4, first.data(), first.size());
  std::memcpy(body.data() + 44, second.data(), second.size());
  return body;
}

// Fixed random contents with distinct seeds, built once: full store-sized view-id and WOL tables,
// one block, and a 3001-byte file whose odd length gives no neat multiple.
const Bytes kViewIds = RandomBytes(kViewIdStoreBytes, 501);
const Bytes kWol = RandomBytes(kWolTableSize, 502);
const Bytes kBlock = RandomBytes(kBlockSize, 503);
const Bytes kFile = RandomBytes(3001, 504);

// Copies the fixed tables into the store and sets both counts, the way a page fills the store
// before sending from it.
void FillTables(CGlobalData& store, std::int32_t viewIds, std::int32_t wol) {
  std::memcpy(store.m_pViewIdTable.get(), kViewIds.data(), kViewIds.size());
  std::memcpy(store.m_WolTable.data(), kWol.data(), kWol.size());
  store.m_nViewIdCount = viewIds;
  store.m_nWolCount = wol;
}

// What the pages do: send the store's table.
bool SendStoredViewIds(CMySocket& s, CGlobalData& d) { return s.SendViewIdList(d.m_nViewIdCount, d.m_pViewIdTable.get()); }
bool SendStoredWol(CMySocket& s, CGlobalData& d) { return s.SendWolTable(d.m_nWolCount, d.m_WolTable.data()); }

// The first n bytes of b; n must not exceed b's size.
Bytes Prefix(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + n); }

// Each row names its sender call with the code, value and plain body expected on the wire. View-id
// sends go out with at least 101 records, so count 3 sends 39188 bytes and count 0 sends none.
// Uploads put the file length in the value. The comma in the table rows fills the store first and
// then returns the send's result.
const SenderCase kSenders[] = {
    {"SendLogin", [](CMySocket& s, CGlobalData&) { return s.SendLogin("admin", "pa55"); }, 1, 124,
     TextBodyOf("admin", "pa55"), true},
    {"RequestDeviceInfo", [](CMySocket& s, CGlobalData&) { return s.RequestDeviceInfo(); }, 2, 0, {}, true},
    {"SendAdminAccount", [](CMySocket& s, CGlobalData&) { return s.SendAdminAccount("root", "n3w"); }, 3, 124,
     TextBodyOf("root", "n3w"), true},
    {"RequestViewIdList", [](CMySocket& s, CGlobalData&) { return s.RequestViewIdList(); }, 4, 101, {}, true},
    {"SendViewIdList3",
     [](CMySocket& s, CGlobalData& d) { return FillTables(d, 3, 0), SendStoredViewIds(s, d); }, 5, 3,
     Prefix(kViewIds, 39188), true},
    {"SendViewIdList0",
     [](CMySocket& s, CGlobalData& d) { return FillTables(d, 0, 0), SendStoredViewIds(s, d); }, 5, 0, {}, true},
    {"SendViewIdList120",
     [](CMySocket& s, CGlobalData& d) { return FillTables(d, 120, 0), SendStoredViewIds(s, d); }, 5, 120,
     Prefix(kViewIds, 46560), true},
    {"SendViewIdList512",
     [](CMySocket& s, CGlobalData& d) { return FillTables(d, 512, 0), SendStoredViewIds(s, d); }, 5, 512, kViewIds,
     true},
    {"RequestWolTable", [](CMySocket& s, CGlobalData&) { return s.RequestWolTable(); }, 6, 101, {}, true},
    {"SendWolTable", [](CMySocket& s, CGlobalData& d) { return FillTables(d, 0, 5), SendStoredWol(s, d); }, 7, 5,
     kWol, true},
    {"RequestNetworkSettings", [](CMySocket& s, CGlobalData&) { return s.RequestNetworkSettings(); }, 8, 0, {},
     true},
    {"SendNetworkSettings", [](CMySocket& s, CGlobalData&) { return s.SendNetworkSettings(kBlock.data()); }, 9, 0,
     kBlock, true},
    {"CheckDdnsId", [](CMySocket& s, CGlobalData&) { return s.CheckDdnsId("mybox", "00:1A:2B:3C:4D:5E"); }, 10,
     124, TextBodyOf("mybox", "00:1A:2B:3C:4D:5E"), true},
    {"RegisterMac", [](CMySocket& s, CGlobalData&) { return s.RegisterMac("00:1A:2B:3C:4D:5E"); }, 11, 124,
     TextBodyOf("00:1A:2B:3C:4D:5E", ""), true},
    {"RegisterDdns", [](CMySocket& s, CGlobalData&) { return s.RegisterDdns(kBlock.data()); }, 12, 124, kBlock,
     true},
    {"StartOnlineUpdate", [](CMySocket& s, CGlobalData&) { return s.StartOnlineUpdate(); }, 13, 0, {}, true},
    {"StartFirmwareUpdate", [](CMySocket& s, CGlobalData&) { return s.StartFirmwareUpdate(); }, 19, 0, {}, true},
    {"UploadWebArchive", [](CMySocket& s, CGlobalData&) { return s.UploadWebArchive(kFile.data(), kFile.size()); },
     20, 3001, kFile, false},
    {"RequestServerTime", [](CMySocket& s, CGlobalData&) { return s.RequestServerTime(); }, 24, 0, {}, true},
    {"SetNtpServer", [](CMySocket& s, CGlobalData&) { return s.SetNtpServer("pool.ntp.org"); }, 26, 124,
     TextBodyOf("pool.ntp.org", ""), true},
    {"UploadFirmware", [](CMySocket& s, CGlobalData&) { return s.UploadFirmware(kFile.data(), kFile.size()); }, 41,
     3001, kFile, false},
    {"UploadEmptyFile", [](CMySocket& s, CGlobalData&) { return s.UploadFirmware(kFile.data(), 0); }, 41, 0, {},
     false},
};

// Runs each kSenders row on its own freshly connected Connected fixture.
class Sender : public Connected, public ::testing::WithParamInterface<SenderCase> {};

TEST_P(Sender, PutsExactlyItsFrameOnTheWire) {
  const SenderCase& c = GetParam();
  ASSERT_TRUE(c.send(*m_socket, *m_store));
  m_socket->Disconnect();  // the peer then sees the end of everything sent
  const Bytes wire = test::WaitClientClosed(m_peer);
  // The wire holds exactly one header and its body, so the sender wrote nothing else.
  ASSERT_EQ(wire.size(), 8 + c.body.size());
  const FrameHeader h = DecodeHeader(wire.data());
  EXPECT_EQ(h.code, c.code);
  EXPECT_EQ(h.value, c.value);
  const Bytes body(wire.begin() + 8, wire.end());
  if (c.scrambled) {
    EXPECT_EQ(test::Unscrambled(body.data(), body.size()), c.body);
    if (!c.body.empty()) {
      // A non-empty scrambled body must differ from its plain form, which catches a sender that
      // skips scrambling.
      EXPECT_NE(body, c.body);
    }
  } else {
    EXPECT_EQ(body, c.body) << "raw bodies go out as they are";
  }
  // The store keeps its plain records: senders scramble into a send area.
  if (c.code == 5) {
    // After sending, the store's view-id table must still hold the plain records.
    EXPECT_TRUE(std::equal(kViewIds.begin(), kViewIds.end(), m_store->m_pViewIdTable.get()));
  }
  if (c.code == 7) {
    EXPECT_THAT(m_store->m_WolTable, ElementsAreArray(kWol));
  }
}

INSTANTIATE_TEST_SUITE_P(AllSenders, Sender, ::testing::ValuesIn(kSenders),
                         [](const auto& info) { return std::string(info.param.name); });

// Each refused request fails before writing and leaves the connection open. The refusals cover a
// 40-byte first text, an 80-byte second text, 513 records, null record pointers, and a scrambled
// body one byte larger than the send area. The lone 8-byte header from RequestServerTime then
// proves no refused request wrote anything.
TEST_F(Connected, RefusedRequestsSendNothingAndKeepTheConnection) {
  const std::string longText(40, 'x'), longSecond(80, 'y');
  EXPECT_FALSE(m_socket->SendLogin(longText, "pw"));
  EXPECT_FALSE(m_socket->SendLogin("id", longSecond));
  EXPECT_FALSE(m_socket->SendAdminAccount(longText, ""));
  EXPECT_FALSE(m_socket->CheckDdnsId("id", longSecond));
  EXPECT_FALSE(m_socket->RegisterMac(longText));
  EXPECT_FALSE(m_socket->SetNtpServer(longText));
  FillTables(*m_store, 513, 0);  // more records than the store holds
  EXPECT_FALSE(SendStoredViewIds(*m_socket, *m_store));
  EXPECT_FALSE(m_socket->SendViewIdList(3, nullptr)) << "no records to send";
  EXPECT_FALSE(m_socket->SendWolTable(3, nullptr));
  const Bytes big(kViewIdStoreBytes + 1, 0);
  EXPECT_FALSE(m_socket->SendRequest(5, 513, big.data(), big.size(), BodyEncoding::kScrambled))
      << "a scrambled body larger than the send area";
  EXPECT_TRUE(m_socket->IsConnected());
  // Only this frame reaches the peer: nothing of the refused ones went before it.
  ASSERT_TRUE(m_socket->RequestServerTime());
  m_socket->Disconnect();
  const Bytes wire = test::WaitClientClosed(m_peer);
  ASSERT_EQ(wire.size(), 8u);
  EXPECT_EQ(DecodeHeader(wire.data()).code, 24);
}

// Two threads send 50 WOL tables and 50 logins at the same time. Walking the wire by each header's
// body length, 12524 bytes or 124 bytes, must land exactly on its end after 100 frames, so no
// frame was split by another.
TEST_F(Connected, ConcurrentSendersNeverInterleaveFrames) {
  constexpr int kPerThread = 50;
  auto burst = [&](bool wol) {
    // An ASSERT inside the lambda only returns from that thread's burst. The frame count below
    // still catches a failed send.
    for (int i = 0; i < kPerThread; ++i)
      ASSERT_TRUE(wol ? SendStoredWol(*m_socket, *m_store) : m_socket->SendLogin("a", "b"));
  };
  std::thread a(burst, true), b(burst, false);
  a.join();
  b.join();
  m_socket->Disconnect();
  const Bytes wire = test::WaitClientClosed(m_peer);
  std::size_t at = 0;
  int frames = 0;
  while (at + 8 <= wire.size()) {
    const FrameHeader h = DecodeHeader(wire.data() + at);
    ASSERT_TRUE(h.code == 7 || h.code == 1) << "frame " << frames << " at " << at;
    at += 8 + (h.code == 7 ? kWolTableSize : kTextBodySize);
    ++frames;
  }
  EXPECT_EQ(at, wire.size());
  EXPECT_EQ(frames, 2 * kPerThread);
}

// ---- Connecting ------------------------------------------------------------

TEST_F(Connected, ConnectOnAnOpenConnectionReturns0AndLeavesItOpen) {
  // A second Connect on an open connection returns 0 with kAlreadyConnected. It keeps the
  // connection and the original window, so the reply goes to m_queue and `other` stays empty.
  NotificationQueue other;
  EXPECT_EQ(m_socket->Connect(&other, QStringLiteral("127.0.0.1"), m_peer.Port()), 0);
  EXPECT_EQ(m_socket->LastConnectError(), ConnectError::kAlreadyConnected);
  EXPECT_TRUE(m_socket->IsConnected());
  EXPECT_TRUE(m_peer.Send(Frame(7, 101)));
  EXPECT_THAT(CodesAndValues(TakeExactly(m_queue, 1)), ElementsAre(Pair(kNotifyWolWritten, 101))) << "the window is unchanged";
  EXPECT_EQ(other.Size(), 0u);
}

class Unconnected : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so the socket goes first, before the store it refers
  // to and the queue it posts to.
  NotificationQueue m_queue;
  CGlobalData m_store;
  CMySocket m_socket{&m_store};
};

TEST_F(Unconnected, NamesAreResolvedAndDigitsAndDotsAreAddresses) {
  struct Case {
    QString host;
    int result;
    ConnectError error;
  };
  // Hangul fills two bytes each in the code page: 32 of them are 64 bytes.
  const QString hangul31 = QString(31, QChar(0xAC00));
  // The limit is 63 bytes in the code page. 31 Hangul plus '1' makes 63 bytes and passes the
  // length check, then fails to connect. 32 Hangul, or 64 'a', makes 64 bytes and is refused as
  // too long.
  const Case cases[] = {
      {QStringLiteral("127.0.0.1"), 1, ConnectError::kNone},
      {QStringLiteral("localhost"), 1, ConnectError::kNone},
      {QStringLiteral("1.2.3.4.5"), 0, ConnectError::kConnect},  // inet_addr refuses: 255.255.255.255
      {hangul31 + QChar(0xAC00), 0, ConnectError::kHostTooLong},
      {hangul31 + QLatin1Char('1'), 0, ConnectError::kConnect},  // 63 bytes are accepted
      {QString(64, QLatin1Char('a')), 0, ConnectError::kHostTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host.toStdString());
    // Each case gets its own peer, so a successful connect always has a fresh listener.
    test::ScriptedPeer peer;
    EXPECT_EQ(m_socket.Connect(&m_queue, c.host, peer.Port()), c.result);
    EXPECT_EQ(m_socket.LastConnectError(), c.error);
    EXPECT_EQ(m_socket.IsConnected(), c.result == 1);
    if (c.result == 1) {
      ASSERT_TRUE(peer.WaitConnected());
      EXPECT_EQ(m_socket.Port(), peer.Port());
      m_socket.Disconnect();
      EXPECT_THAT(CodesAndValues(TakeExactly(m_queue, 1)), ElementsAre(Pair(kNotifyConnectionEnded, 0)));
    } else {
      EXPECT_EQ(m_queue.Next(20ms), std::nullopt) << "a failed connect posts nothing";
    }
  }
}

// Nothing listening gives kConnect. After that, the same socket connects, is closed by the device
// with one end notification, and connects again to a second peer where replies and sends both
// work. The 132 bytes received are the 8-byte header plus the 124-byte login body.
TEST_F(Unconnected, NothingListeningFailsAndAClosedConnectionConnectsAgain) {
  const int freePort = test::ClosedLoopbackPort();
  EXPECT_EQ(m_socket.Connect(&m_queue, QStringLiteral("127.0.0.1"), freePort), 0);
  EXPECT_EQ(m_socket.LastConnectError(), ConnectError::kConnect);

  test::ScriptedPeer first;
  ASSERT_EQ(m_socket.Connect(&m_queue, QStringLiteral("127.0.0.1"), first.Port()), 1);
  ASSERT_TRUE(first.WaitConnected());
  first.CloseClient();  // the device ends it
  EXPECT_THAT(CodesAndValues(TakeExactly(m_queue, 1)), ElementsAre(Pair(kNotifyConnectionEnded, 0)));

  test::ScriptedPeer second;
  ASSERT_EQ(m_socket.Connect(&m_queue, QStringLiteral("127.0.0.1"), second.Port()), 1);
  ASSERT_TRUE(second.WaitConnected());
  EXPECT_TRUE(second.Send(Frame(1, 150)));
  EXPECT_THAT(CodesAndValues(TakeExactly(m_queue, 1)), ElementsAre(Pair(kNotifyLogin, 150)));
  ASSERT_TRUE(m_socket.SendLogin("a", "b"));
  EXPECT_EQ(second.WaitReceived(8 + 124).size(), 8u + 124u);
}

// A listener whose accept queue is full leaves the next loopback connect
// unanswered: it hangs until given up.
class HangingConnect : public Unconnected {
 protected:
  // Its port never completes a loopback connect, so Connect waits until aborted or timed out.
  test::HangingListener m_full;
};

// Connect runs on another thread and is still pending after 300 ms. AbortConnect from the test
// thread must end it within 500 ms, returning 0 with kAborted, no connection and no notification.
TEST_F(HangingConnect, AbortConnectMakesItReturnPromptly) {
  auto attempt = std::async(std::launch::async, [&] {
    return m_socket.Connect(&m_queue, QStringLiteral("127.0.0.1"), m_full.Port());
  });
  ASSERT_EQ(attempt.wait_for(300ms), std::future_status::timeout) << "the connect did not hang";
  const auto start = std::chrono::steady_clock::now();
  m_socket.AbortConnect();
  ASSERT_EQ(attempt.wait_for(2s), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_EQ(attempt.get(), 0);
  EXPECT_EQ(m_socket.LastConnectError(), ConnectError::kAborted);
  EXPECT_FALSE(m_socket.IsConnected());
  EXPECT_EQ(m_queue.Next(20ms), std::nullopt);
}

// A window closed just before its worker reaches Connect must not leave the
// worker hanging; the abort is then used up and the next attempt runs.
TEST_F(HangingConnect, AbortAskedForBeforeTheAttemptEndsItAndIsUsedUp) {
  // The abort is requested before Connect starts. That attempt returns at once with kAborted, and
  // the next Connect to a listening peer succeeds, so the abort is used up by one attempt.
  m_socket.AbortConnect();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(m_socket.Connect(&m_queue, QStringLiteral("127.0.0.1"), m_full.Port()), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_EQ(m_socket.LastConnectError(), ConnectError::kAborted);

  test::ScriptedPeer open;
  EXPECT_EQ(m_socket.Connect(&m_queue, QStringLiteral("127.0.0.1"), open.Port()), 1);
  EXPECT_TRUE(m_socket.IsConnected());
}

TEST_F(HangingConnect, TimeoutEndsTheAttempt) {
  const auto start = std::chrono::steady_clock::now();
  // The fourth argument bounds the attempt at 200 ms. The 190 ms lower check leaves room for clock
  // granularity, and the 1 s upper check shows it did not hang.
  EXPECT_EQ(m_socket.Connect(&m_queue, QStringLiteral("127.0.0.1"), m_full.Port(), 200ms), 0);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(m_socket.LastConnectError(), ConnectError::kTimeout);
  EXPECT_GE(took, 190ms);
  EXPECT_LT(took, 1s);
}

}  // namespace
}  // namespace kolmara
