// The administrator page in the main window: the checks of the three fields
// in their order, and the new credentials sent to a scripted peer (or
// refused with the limit when they do not fit the request).
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include "protocol/catalogue.h"
#include "tests/support/gui_test.h"

using namespace kolmara;
using namespace kolmara::test;

namespace {

// Reads a zero-terminated Latin-1 string that starts at offset in the body, so the field under
// test must end with a zero byte inside the body.
QString FirstText(const std::vector<std::uint8_t>& body, std::size_t offset) {
  return QString::fromLatin1(reinterpret_cast<const char*>(body.data()) + offset);
}

}  // namespace

// Drives the administrator tab of the main window through the shared GUI fixture: its prompt
// records the messages, and its scripted peer records the frames sent.
class AccountPageTest : public CGuiTest {
  Q_OBJECT

 private slots:
  // Each row gives the three field texts and the one message expected; an empty message means no
  // prompt at all. The rows show the order of the checks: the ID first (all fields empty gives
  // only the ID message), then an empty new password even with a confirmation, then an exact
  // match, which is case sensitive.
  void accountPageChecksInOrder_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<QString>("message");
    QTest::newRow("all empty") << "" << "" << "" << U("관리자 아이디를 입력하세요.");
    QTest::newRow("password empty") << "admin" << "" << "secret"
                                    << U("관리자 아이디/비밀번호를 변경하려면 새 비밀번호를 입력하세요.");
    QTest::newRow("case differs") << "admin" << "Secret" << "secret" << U("비밀번호확인이 일치하지 않습니다.");
    QTest::newRow("valid while down") << "admin" << "secret" << "secret" << QString();
  }
  // No peer is connected here, so the valid row only shows that the checks pass; nothing is sent.
  void accountPageChecksInOrder() {
    QFETCH(QString, id);
    QFETCH(QString, password);
    QFETCH(QString, confirm);
    QFETCH(QString, message);
    CKolmaraSettingDlg& window = CreateWindow();
    window.TabControl()->setCurrentIndex(1);
    Edit("newIdEdit")->setText(id);
    Edit("newPasswordEdit")->setText(password);
    Edit("confirmPasswordEdit")->setText(confirm);
    Click("changeButton");
    QCOMPARE(m_prompt->Messages(), message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(Text("newIdEdit"), id);  // fields are never cleared
  }

  void accountPageSendsTheNewCredentials() {
    QVERIFY(ConnectToPeer());
    CreateWindow();
    Edit("newIdEdit")->setText(QStringLiteral(" boss "));
    Edit("newPasswordEdit")->setText(QStringLiteral("pa ss"));
    Edit("confirmPasswordEdit")->setText(QStringLiteral("pa ss"));
    Click("changeButton");
    // QTRY_COMPARE polls until the peer has seen the info request that opening the window sends,
    // and then the admin request.
    QTRY_COMPARE(m_peer->Codes(), (std::vector<std::uint8_t>{CMD_GET_INFO, CMD_SET_ADMIN}));
    const PeerFrame r = m_peer->Frames().back();
    QCOMPARE(r.value, 124);
    // Leading and trailing spaces reach the wire as typed; neither the ID nor the password is
    // trimmed.
    QCOMPARE(FirstText(r.body, 4), QStringLiteral(" boss "));
    QCOMPARE(FirstText(r.body, 44), QStringLiteral("pa ss"));
    QVERIFY(m_prompt->Messages().isEmpty());

    // Too long for the body: refused with the limit, nothing sent.
    Edit("newPasswordEdit")->setText(QString(80, QLatin1Char('p')));
    Edit("confirmPasswordEdit")->setText(QString(80, QLatin1Char('p')));
    Click("changeButton");
    QCOMPARE(m_prompt->Messages().size(), 1);
    QVERIFY(m_prompt->Messages().front().contains(QStringLiteral("79")));
    // The short wait gives a stray frame time to arrive, so the count of two proves that nothing
    // was sent.
    QTest::qWait(50);
    QCOMPARE(m_peer->Frames().size(), std::size_t{2});
  }
};

QTEST_MAIN(AccountPageTest)
#include "account_page_test.moc"
