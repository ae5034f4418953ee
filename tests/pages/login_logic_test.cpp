// The login window's rules without widgets: the credentials that fit the
// login body, the recent devices offered, and the capacity a login answer
// grants.
#include <gtest/gtest.h>

#include "pages/account_logic.h"
#include "pages/login_logic.h"

namespace kolmara {
namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

TEST(CheckLoginCredentials, RefusesWhatDoesNotFitTheLoginBody) {
  EXPECT_TRUE(CheckLoginCredentials(QString(39, 'a'), QString(79, 'b')).ok);
  EXPECT_TRUE(CheckLoginCredentials("", "").ok);  // the device judges empty ones

  const LoginCredentials longId = CheckLoginCredentials(QString(40, 'a'), "pw");
  EXPECT_FALSE(longId.ok);
  EXPECT_EQ(longId.message, U(kMsgIdTooLong));

  const LoginCredentials longPassword = CheckLoginCredentials("admin", QString(40, QChar(0xAC00)));
  EXPECT_FALSE(longPassword.ok);
  EXPECT_EQ(longPassword.message, U(kMsgPasswordTooLong));
}

TEST(RecentDevices, MostRecentFirstOncePerAddressAtMostTen) {
  const auto D = [](const char* address, const char* id) {
    return RecentDevice{QString::fromUtf8(address), QString::fromUtf8(id)};
  };
  std::vector<RecentDevice> list;
  list = RememberDevice(list, D("10.0.0.5", "admin"));
  list = RememberDevice(list, D("box", "root"));
  EXPECT_EQ(list, (std::vector<RecentDevice>{D("box", "root"), D("10.0.0.5", "admin")}));
  // The same address again moves to the front with the ID used now.
  list = RememberDevice(list, D("10.0.0.5", "other"));
  EXPECT_EQ(list, (std::vector<RecentDevice>{D("10.0.0.5", "other"), D("box", "root")}));
  list = RememberDevice(list, D("", "admin"));
  EXPECT_EQ(list.size(), 2u) << "an empty address is not a device";
  for (int i = 0; i < 12; ++i) list = RememberDevice(list, D(qPrintable(QString("10.0.1.%1").arg(i)), "a"));
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list.front().address, QStringLiteral("10.0.1.11"));
  EXPECT_EQ(list.back().address, QStringLiteral("10.0.1.2"));
}

TEST(LoginCapacity, AcceptsOnly101To249AndClampsTo100) {
  const struct { std::int32_t value; std::optional<std::int32_t> capacity; } cases[] = {
      {-101, std::nullopt}, {0, std::nullopt}, {100, std::nullopt}, {101, 1},  {150, 50},
      {200, 100},           {201, 100},        {249, 100},          {250, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(LoginCapacity(c.value), c.capacity);
  }
}

}  // namespace
}  // namespace kolmara
