// The language choice and the translated tables: which choice wins, and that
// every text of the reply tables and the update stages reaches the
// administrator in English once English is chosen (a text marked under one
// context and looked up under another would stay Korean).
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "pages/account_logic.h"
#include "pages/reply_messages_logic.h"
#include "pages/translation.h"
#include "pages/update_logic.h"
#include "pages/viewid_logic.h"
#include "pages/wol_logic.h"
#include "tests/support/test_data.h"

namespace kolmara {
namespace {

using test::HasHangul;

QString S(const char* text) { return QString::fromUtf8(text); }

TEST(LanguageChoice, FirstGivenChoiceWins) {
  struct Case {
    const char* commandLine;
    const char* environment;
    const char* remembered;
    Language expected;
  };
  const Case cases[] = {
      {"", "", "", Language::kKorean},
      {"en", "", "", Language::kEnglish},
      {"", "en", "", Language::kEnglish},
      {"", "", "en", Language::kEnglish},
      {"ko", "en", "en", Language::kKorean},   // the command line before all
      {"", "ko", "en", Language::kKorean},     // the environment before the profile
      {"EN", "", "", Language::kEnglish},      // case is ignored
      {"de", "", "en", Language::kEnglish},    // an unknown code is passed over
      {"", "english", "", Language::kKorean},  // codes only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.commandLine) + "|" + c.environment + "|" + c.remembered);
    EXPECT_EQ(ChooseLanguage(S(c.commandLine), S(c.environment), S(c.remembered)), c.expected);
  }
  EXPECT_EQ(LanguageFromCode(u" ko "), Language::kKorean);
  EXPECT_EQ(LanguageFromCode(u""), std::nullopt);
  EXPECT_EQ(LanguageCode(Language::kEnglish), QStringLiteral("en"));
}

class InEnglish : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "translation_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) static QCoreApplication application(argc, argv);
  }
  void SetUp() override { ASSERT_TRUE(UseLanguage(Language::kEnglish)); }
  void TearDown() override { UseLanguage(Language::kKorean); }
};

TEST_F(InEnglish, EveryReplyTableTextIsTranslated) {
  int texts = 0;
  for (const ReplyMessageRule& rule : ReplyMessageRules()) {
    if (!rule.text) continue;
    const QString shown = DescribeReply(rule.code, rule.anyValue ? 123456 : rule.from).message;
    SCOPED_TRACE(rule.text);
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_FALSE(HasHangul(shown)) << shown.toStdString();
    ++texts;
  }
  EXPECT_GT(texts, 40);
  EXPECT_EQ(DescribeReply(kNotifyLogin, 1).message, QStringLiteral("Login failed. Check the administrator ID and password."));
  EXPECT_FALSE(HasHangul(ServerTimeMessage(0)));
  EXPECT_EQ(ViewIdCapacityLabel(7), QStringLiteral("Max View IDs: 7"));
}

TEST_F(InEnglish, UpdateStagesAndCaptionsAreTranslated) {
  for (const char* caption : kUpdateStatusCaptions)
    EXPECT_FALSE(HasHangul(QCoreApplication::translate("UpdateLogic", caption))) << caption;
  for (const UpdateProgressRow& row : OnlineUpdateProgressTable())
    for (const char* field : row.fields)
      if (field) EXPECT_FALSE(QCoreApplication::translate("UpdateLogic", field).isEmpty());
}

TEST_F(InEnglish, PageChecksRefuseInEnglish) {
  EXPECT_EQ(CheckAdminChange(QString(), QString(), QString()).message, QStringLiteral("Enter the administrator ID."));
  EXPECT_EQ(CheckAdminChange(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")).message,
            QStringLiteral("The password confirmation does not match."));
}

// The import summary is put together from pieces, each translated; the
// reasons of the client's JSON stay its English keys.
TEST_F(InEnglish, ImportSummaryAndPortMessages) {
  WolImportResult result;
  result.taken = 3;
  int line = 1;
  for (const WolSkipReason reason : {WolSkipReason::kTooLong, WolSkipReason::kNoName, WolSkipReason::kNoMac,
                                     WolSkipReason::kBadMac, WolSkipReason::kOverLimit})
    result.skipped.push_back(WolSkippedLine{line++, reason});
  const QString summary = WolImportSummary(result);
  EXPECT_FALSE(HasHangul(summary)) << summary.toStdString();
  EXPECT_TRUE(summary.startsWith(QStringLiteral("3 entries imported."))) << summary.toStdString();
  EXPECT_STREQ(WolSkipReasonKey(WolSkipReason::kNoMac), "no_mac");
  EXPECT_EQ(MessageIconOf(DescribeReply(kNotifyWolWritten, 101).message), MessageIcon::kInformation);
  EXPECT_EQ(MessageIconOf(DescribeReply(kNotifyWolWritten, 102).message), MessageIcon::kWarning);
  EXPECT_EQ(MessageIconOf(ServerTimeMessage(0)), MessageIcon::kInformation);
  // The icon is chosen by the text as shown, so it must know the translation.
  WolImportResult clean;
  clean.taken = 2;
  EXPECT_EQ(MessageIconOf(WolImportSummary(clean)), MessageIcon::kInformation);
}

TEST(InKorean, SourceTextsAreShownAsTheyAre) {
  ASSERT_EQ(CurrentLanguage(), Language::kKorean);
  EXPECT_EQ(DescribeReply(kNotifyWolWritten, 101).message, S("WOL이 설정 되었습니다."));
  EXPECT_EQ(ViewIdCapacityLabel(7), S("Max View ID : 7 개"));
  EXPECT_EQ(CheckAdminChange(QString(), QString(), QString()).message, S(kMsgAdminIdEmpty));
}

}  // namespace
}  // namespace kolmara
