// The reply tables and the store writes of the dispatch: the icon a message
// gets, what each notification leaves in the store (the tables as the
// receive thread used to write them), the login and update stage messages,
// and the server time in the PC's zone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <numeric>

#include "connection/global_data.h"
#include "connection/records.h"
#include "pages/login_logic.h"
#include "pages/productinfo_logic.h"
#include "pages/reply_messages_logic.h"

namespace kolmara {
namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

TEST(MessageIconOf, SuccessesAreInformationEverythingElseAWarning) {
  const struct {
    const char* text;
    MessageIcon icon;
  } cases[] = {
      {"관리자 아이디/비밀번호가 변경 되었습니다.", MessageIcon::kInformation},
      {"센터아이디가 설정 되었습니다.", MessageIcon::kInformation},
      {"센터아이디 설정이 실패 하였습니다.", MessageIcon::kWarning},
      {"WOL이 설정 되었습니다.", MessageIcon::kInformation},
      {"WOL이 설정이 실패하였습니다.", MessageIcon::kWarning},
      {"사용가능한 아이디입니다.", MessageIcon::kInformation},
      {"해당 아이디는 이미 사용 중입니다.", MessageIcon::kWarning},
      {"net - 제품 등록 성공입니다., com - 제품 등록 성공입니다.", MessageIcon::kInformation},
      {"net - 이미 등록됨.., com - 제품 등록 성공입니다.", MessageIcon::kWarning},  // one of two
      {"net - DDNS 등록 성공입니다, com - DDNS 등록 성공입니다", MessageIcon::kInformation},
      {"NTP Server가 설정되었습니다.", MessageIcon::kInformation},
      {"WEB Page 업로드가 완료되었습니다.", MessageIcon::kInformation},
      {"Firmware 업로드가 완료되었습니다.", MessageIcon::kInformation},
      {"Firmware 업로드가 실패하였습니다. - UNKNOWN", MessageIcon::kWarning},
      {"펌웨어 업그레이드가 완료되었습니다. 서버가 재부팅됩니다.", MessageIcon::kInformation},
      {"Update서버 연결 오류입니다.", MessageIcon::kWarning},
      {"서버접속이 해제 되었습니다.", MessageIcon::kWarning},
      {"현재 서버의 시간은 2024-07-01 14:00:00 입니다.", MessageIcon::kInformation},
      {"12개 항목을 불러왔습니다.", MessageIcon::kInformation},
      {"12개 항목을 불러왔습니다.\n건너뛴 줄 1개:\n3번째 줄: MAC 형식 오류", MessageIcon::kWarning},
      {"서버에 연결할 수 없습니다.", MessageIcon::kWarning},
      {"", MessageIcon::kWarning},
  };
  for (const auto& c : cases) EXPECT_EQ(MessageIconOf(QString::fromUtf8(c.text)), c.icon) << c.text;
}

TEST(ApplyNotificationToStore, LoginAndDeviceNotices) {
  const struct {
    int code;
    std::int32_t value;
    std::int32_t capacity, limit, loggedIn;
  } cases[] = {
      // Start: capacity 10, limit 0, logged in 7 (so a write shows).
      {kNotifyLogin, 101, 1, 0, 1},           {kNotifyLogin, 249, 100, 0, 1},
      {kNotifyLogin, 250, 10, 0, 0},          {kNotifyLogin, 100, 10, 0, 0},
      {kNotifyDeviceNotice, 0, 10, 0, 7},     {kNotifyDeviceNotice, 1, 1, 0, 7},
      {kNotifyDeviceNotice, 99, 99, 0, 7},    {kNotifyDeviceNotice, 100, 10, 0, 7},
      {kNotifyDeviceNotice, 6000, 10, 0, 7},  {kNotifyDeviceNotice, 6001, 10, 1, 7},
      {kNotifyDeviceNotice, 10000, 10, 4000, 7}, {kNotifyDeviceNotice, 10001, 10, 0, 7},
      {kNotifyAdminChanged, 101, 10, 0, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << "/" << c.value);
    CGlobalData store;
    store.m_bLoggedIn = 7;
    ApplyNotificationToStore(Notification{c.code, c.value, std::nullopt, nullptr}, store);
    EXPECT_EQ(store.m_nViewIdCapacity, c.capacity);
    EXPECT_EQ(store.m_nConnectionLimit, c.limit);
    EXPECT_EQ(store.m_bLoggedIn, c.loggedIn);
  }
}

TEST(ApplyNotificationToStore, DeviceInformationBlock) {
  CGlobalData store;
  DeviceInfoBlock b;
  b.SetDeviceValue280(3000);
  b.SetConnectionLimit(700);
  Notification n{kNotifyDeviceInfo, 0, std::nullopt, nullptr};
  ApplyNotificationToStore(n, store);  // no block: nothing to take
  EXPECT_EQ(store.m_nConnectionLimit, 0);
  n.block = b.bytes;
  ApplyNotificationToStore(n, store);
  EXPECT_EQ(store.m_nConnectionLimit, 700);
  EXPECT_EQ(store.m_nDeviceValue280, 2040);
}

std::shared_ptr<const TableBytes> TableOf(std::size_t length, std::uint8_t first) {
  auto t = std::make_shared<TableBytes>(length);
  std::iota(t->begin(), t->end(), first);
  return t;
}

// What the receive thread used to write straight into the store, now written
// from the notification's copy: the first 101 slots zeroed, then the records,
// later slots left as they were, the count held at 512.
TEST(ApplyNotificationToStore, ViewIdTableLandsAsItAlwaysDid) {
  const struct {
    std::int32_t count;
    std::size_t tableLength;  // what the reader hands over
    std::int32_t storedCount;
  } cases[] = {
      {0, 0, 0}, {-5, 0, -5}, {3, 39188, 3}, {101, 39188, 101}, {120, 46560, 120}, {600, 198656, 512},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    CGlobalData store;
    std::uint8_t* table = store.m_pViewIdTable.get();
    std::memset(table, 0xEE, kViewIdStoreBytes);
    const auto copy = TableOf(c.tableLength, 1);
    ApplyNotificationToStore(Notification{kNotifyViewIdTable, c.count, std::nullopt, copy}, store);
    EXPECT_EQ(store.m_nViewIdCount, c.storedCount);
    EXPECT_TRUE(std::equal(copy->begin(), copy->end(), table));
    const std::size_t zeroedEnd = std::max(c.tableLength, kViewIdWireMinimum);
    EXPECT_THAT(TableBytes(table + c.tableLength, table + zeroedEnd), ::testing::Each(0));
    EXPECT_THAT(TableBytes(table + zeroedEnd, table + kViewIdStoreBytes), ::testing::Each(0xEE));
  }
}

TEST(ApplyNotificationToStore, WolTableCountIsKeptWithinTheTable) {
  const struct { std::int32_t value, stored; } cases[] = {{5, 5}, {0, 0}, {101, 101}, {102, 101}, {-1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    CGlobalData store;
    const auto copy = TableOf(kWolTableSize, static_cast<std::uint8_t>(c.value));
    ApplyNotificationToStore(Notification{kNotifyWolTable, c.value, std::nullopt, copy}, store);
    EXPECT_EQ(store.m_nWolCount, c.stored);
    EXPECT_THAT(store.m_WolTable, ::testing::ElementsAreArray(*copy));
  }
}

// A notification built without a table (a test, a window's own notice)
// leaves the tables and the edits in them alone.
TEST(ApplyNotificationToStore, TableNotificationWithoutATableChangesNothing) {
  CGlobalData store;
  store.m_nViewIdCount = 2;
  store.m_nWolCount = 3;
  store.ViewIdSlot(0)[0] = 'e';
  store.WolEntry(0)[4] = 'w';
  ApplyNotificationToStore(Notification{kNotifyViewIdTable, 9, std::nullopt, nullptr}, store);
  ApplyNotificationToStore(Notification{kNotifyWolTable, 9, std::nullopt, nullptr}, store);
  EXPECT_EQ(store.m_nViewIdCount, 2);
  EXPECT_EQ(store.m_nWolCount, 3);
  EXPECT_EQ(store.ViewIdSlot(0)[0], 'e');
  EXPECT_EQ(store.WolEntry(0)[4], 'w');
}

TEST(DescribeReply, LoginFollowsTheCapacityRule) {
  for (const std::int32_t value : {-101, 0, 100, 101, 150, 249, 250}) {
    SCOPED_TRACE(value);
    const ReplyOutcome outcome = DescribeReply(kNotifyLogin, value);
    EXPECT_EQ(outcome.message, LoginCapacity(value) ? QString() : U(kMsgLoginFailed));
    EXPECT_FALSE(outcome.endsWindow);
  }
}

TEST(ServerTimeMessage, UsesThePcTimeZone) {
#ifdef _WIN32
  GTEST_SKIP() << "zone names such as Europe/Berlin in TZ are read by the C library here, not by Windows";
#else
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "Asia/Seoul", 1);
  EXPECT_EQ(ServerTimeMessage(0), U("현재 서버의 시간은 1970-01-01 09:00:00 입니다."));
  setenv("TZ", "UTC", 1);
  EXPECT_EQ(ServerTimeMessage(1708560000), U("현재 서버의 시간은 2024-02-22 00:00:00 입니다."));
  // Daylight saving counts: 1 July 2024 12:00 UTC is 14:00 in Berlin.
  setenv("TZ", "Europe/Berlin", 1);
  EXPECT_EQ(ServerTimeMessage(1719835200), U("현재 서버의 시간은 2024-07-01 14:00:00 입니다."));
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
#endif
}

// The two stage messages come from the reply tables, not from the page.
TEST(DescribeReply, UpdateStagesShowOnlyTheirFailures) {
  for (std::int32_t value = -1; value <= 100; ++value) {
    SCOPED_TRACE(value);
    const QString message = DescribeReply(kNotifyUpdateStage, value).message;
    if (value == 98)
      EXPECT_EQ(message, U("Update 실패입니다. - Update 할 수 있는 버전이 아닙니다."));
    else if (value == 99)
      EXPECT_EQ(message, U("Update서버 연결 실패입니다. - 1"));
    else
      EXPECT_TRUE(message.isEmpty());
  }
}

}  // namespace
}  // namespace kolmara
