// The whole program's run against a scripted peer: a device that closes the
// connection brings back the login window with its address and ID filled in
// and the password empty, logging in again works in the same process, and
// the administrator's own close of the main window ends the program.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "app/kolmara_setting_app.h"
#include "app/kolmara_setting_dlg.h"
#include "app/login_dlg.h"
#include "pages/login_logic.h"
#include "pages/reply_messages_logic.h"
#include "tests/support/gui_test.h"

using namespace kolmara;
using namespace kolmara::test;

namespace {

template <class W>
W* Visible() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* found = qobject_cast<W*>(w); found && found->isVisible()) return found;
  return nullptr;
}

}  // namespace

class ReconnectTest : public CGuiTest {
  Q_OBJECT

 private slots:
  void aClosedConnectionReturnsToTheLoginWindow() {
    ScriptedPeer peer(ScriptedPeer::AnswerLoginThen(150, ScriptedPeer::AnswerInfo()));
    QVERIFY(peer.Listening());
    const QString address = QStringLiteral("127.0.0.1:%1").arg(peer.Port());

    // What the administrator does, one step per window that appears.
    QStringList seen;
    QString secondAddress, secondId, secondPassword, firstTitle, lastTitle;
    int recentRows = -1;
    int step = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
      if (clock.elapsed() > 60000) {  // a bound, not a timing: the steps failed
        step = -1;
        for (QWidget* w : QApplication::topLevelWidgets()) w->close();
        return;
      }
      if (step == 0) {
        if (CLoginDlg* login = Visible<CLoginDlg>()) {
          login->SetFields(address, QStringLiteral("admin"), QStringLiteral("pw"));
          test::Click(login, "loginButton");
          step = 1;
        }
      } else if (step == 1) {
        CKolmaraSettingDlg* main = Visible<CKolmaraSettingDlg>();
        if (main && peer.Connections() == 1 && !peer.Codes().empty() && peer.Codes().back() == CMD_GET_INFO) {
          QTest::qWait(100);
          firstTitle = main->windowTitle();
          seen << QStringLiteral("main");
          peer.CloseClient();  // the device goes away
          step = 2;
        }
      } else if (step == 2) {
        CLoginDlg* login = Visible<CLoginDlg>();
        if (login && !Visible<CKolmaraSettingDlg>()) {
          seen << QStringLiteral("login again");
          secondAddress = test::Text(login, "addressEdit");
          secondId = test::Text(login, "idEdit");
          secondPassword = test::Text(login, "passwordEdit");
          recentRows = test::Find<QComboBox>(login, "addressCombo")->count();
          test::Edit(login, "passwordEdit")->setText(QStringLiteral("pw"));
          test::Click(login, "loginButton");
          step = 3;
        }
      } else if (step == 3) {
        CKolmaraSettingDlg* main = Visible<CKolmaraSettingDlg>();
        if (main && peer.Connections() == 2 && peer.Codes().back() == CMD_GET_INFO) {
          seen << QStringLiteral("main again");
          lastTitle = main->windowTitle();
          main->close();  // the administrator's own close ends the program
          step = 4;
        }
      }
    });
    driver.start();
    CKolmaraSettingApp app;
    const int rc = app.Run(CKolmaraSettingApp::Options{}, *m_prompt);
    driver.stop();

    QCOMPARE(step, 4);
    QCOMPARE(rc, 0);
    QCOMPARE(seen, (QStringList{"main", "login again", "main again"}));
    QCOMPARE(m_prompt->Messages(), QStringList{U(kMsgConnectionClosed)});
    QCOMPARE(secondAddress, address);
    QCOMPARE(secondId, QStringLiteral("admin"));
    QVERIFY(secondPassword.isEmpty());
    QCOMPARE(recentRows, 1);
    QVERIFY2(firstTitle.startsWith(QStringLiteral("KolmaraSetting - ")) && firstTitle.contains(address),
             qPrintable(firstTitle));
    QVERIFY(lastTitle.contains(address));
    QVERIFY(!Visible<CLoginDlg>() && !Visible<CKolmaraSettingDlg>());
  }
};

QTEST_MAIN(ReconnectTest)
#include "reconnect_test.moc"
