// The administrator page's rules without widgets: the three fields checked
// in their order, the limits of the request body, and the texts converted to
// the code page.
#include <gtest/gtest.h>

#include "pages/account_logic.h"

namespace kolmara {
namespace {

// Reads a literal as UTF-8, so the Korean message constants can be compared as QString values.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// One table row: the three fields passed to CheckAdminChange and the expected message constant.
// Rows whose message is null must be accepted with an empty message.
struct AdminCase {
  const char* name;
  QString id, password, confirm;
  const char* message;  // nullptr: accepted
};

TEST(CheckAdminChange, ChecksInOrderAndStopsAtTheFirstFailure) {
  const QString korean20 = QString(20, QChar(0xAC00));  // 가 x 20 = 40 bytes in code page 949
  // Rows that fail two rules show which rule wins. An empty ID beats a 100-character password, and
  // an empty password beats a filled confirmation. A mismatch beats a 50-byte ID, so both byte
  // limits are checked after the confirmation.
  const AdminCase cases[] = {
      {"all empty", "", "", "", kMsgAdminIdEmpty},
      {"ID empty beats a too long password", "", QString(100, 'p'), "x", kMsgAdminIdEmpty},
      {"password empty, confirmation filled", "admin", "", "secret", kMsgAdminPasswordEmpty},
      {"case differs", "admin", "Secret", "secret", kMsgAdminConfirmMismatch},
      {"mismatch beats a too long ID", QString(50, 'i'), "a", "b", kMsgAdminConfirmMismatch},
      {"ID of 39 bytes", QString(39, 'i'), "pw", "pw", nullptr},
      {"ID of 40 bytes", QString(40, 'i'), "pw", "pw", kMsgIdTooLong},
      {"Korean ID of 20 characters is 40 bytes", korean20, "pw", "pw", kMsgIdTooLong},
      {"Korean ID of 19 characters", korean20.left(19), "pw", "pw", nullptr},
      {"password of 79 bytes", "admin", QString(79, 'p'), QString(79, 'p'), nullptr},
      {"password of 80 bytes", "admin", QString(80, 'p'), QString(80, 'p'), kMsgPasswordTooLong},
  };
  for (const AdminCase& c : cases) {
    SCOPED_TRACE(c.name);
    const AdminChangeResult r = CheckAdminChange(c.id, c.password, c.confirm);
    // ok must match exactly the absence of an expected message, and an accepted change must carry
    // an empty QString.
    EXPECT_EQ(r.ok, c.message == nullptr);
    EXPECT_EQ(r.message, c.message ? U(c.message) : QString());
  }
}

TEST(CheckAdminChange, KeepsSpacesAndConvertsToTheCodePage) {
  // The spaces around the ID and inside the password are kept, so the check trims nothing before
  // converting.
  const AdminChangeResult r = CheckAdminChange(U(" 관리자 "), "pw 1", "pw 1");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.idAnsi, QByteArray("\x20\xB0\xFC\xB8\xAE\xC0\xDA\x20"));
  EXPECT_EQ(r.passwordAnsi, QByteArray("pw 1"));
}

TEST(CheckAdminChange, LimitMessagesNameTheLimit) {
  // The messages name the largest byte counts that are accepted, 39 and 79, which are one below
  // the 40 and 80 the table refuses.
  EXPECT_TRUE(U(kMsgIdTooLong).contains("39"));
  EXPECT_TRUE(U(kMsgPasswordTooLong).contains("79"));
}

}  // namespace
}  // namespace kolmara
