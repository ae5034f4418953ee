// The online update page in the main window: the start button's question,
// the rows and the button through the stage reports, one firmware request
// per run even from a device that repeats stage 8, and a whole update on
// the substitute device.
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QtTest>

#include "app/kolmara_setting_dlg.h"
#include "app/login_dlg.h"
#include "connection/global_data.h"
#include "connection/my_socket.h"
#include "device/sim_device.h"
#include "pages/update_page.h"
#include "tests/support/prompt_recording.h"
#include "tests/support/scripted_peer.h"

using namespace kolmara;
using kolmara::test::ScriptedPeer;

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

constexpr int kUpdateTab = 5;
const char* const kRowNames[] = {"firmwareStatus", "controlServerStatus", "relayServerStatus", "watchDogStatus",
                                 "completionStatus"};

Notification Note(int code, std::int32_t value) { return Notification{code, value, std::nullopt}; }

}  // namespace

class UpdatePageTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<CGlobalData> m_store;
  std::unique_ptr<CRecordingPrompt> m_prompt;
  std::unique_ptr<ScriptedPeer> m_peer;
  std::unique_ptr<CKolmaraSettingDlg> m_window;

  QStringList Rows() {
    QStringList rows;
    for (const char* name : kRowNames) rows << m_window->findChild<QLabel*>(QString::fromLatin1(name))->text();
    return rows;
  }
  QPushButton* Start() { return m_window->findChild<QPushButton*>("startUpdateButton"); }
  int Count(std::uint8_t code) {
    const auto codes = m_peer->Codes();
    return static_cast<int>(std::count(codes.begin(), codes.end(), code));
  }
  void Deliver(std::initializer_list<std::int32_t> stages) {
    for (const std::int32_t s : stages) m_window->OnReplyNotification(Note(kNotifyUpdateStage, s));
  }

  void OpenOnPeer() {
    m_peer = std::make_unique<ScriptedPeer>(ScriptedPeer::AnswerLoginThen(150, ScriptedPeer::AnswerInfo()));
    QVERIFY(m_peer->Listening());
    m_store->m_pConnection = std::make_unique<CMySocket>(m_store.get());
    QVERIFY(m_store->m_pConnection->Connect(nullptr, QStringLiteral("127.0.0.1"), m_peer->Port()));
    m_window = std::make_unique<CKolmaraSettingDlg>(*m_store, *m_prompt);
    m_window->show();
    m_window->TabControl()->setCurrentIndex(kUpdateTab);
    QTRY_COMPARE(m_peer->Codes(), std::vector<std::uint8_t>{CMD_GET_INFO});  // the tab asks nothing
  }

 private slots:
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
  void init() {
    m_store = std::make_unique<CGlobalData>();
    m_prompt = std::make_unique<CRecordingPrompt>();
  }
  void cleanup() {
    m_window.reset();
    m_store.reset();
    m_peer.reset();
    m_prompt.reset();
  }

  void noSendsNothingAndLeavesTheRows() {
    OpenOnPeer();
    Deliver({2});
    Start()->click();
    QCOMPARE(m_prompt->Questions(), QStringList{U("FW/SW 업데이트후 서버가 재부팅됩니다. \r\n계속하시겠습니까?")});
    QCOMPARE(Rows(), (QStringList{"Finished", "Finished", "Start", "", ""}));
    QVERIFY(Start()->isEnabled());
    QTest::qWait(50);
    QCOMPARE(m_peer->Codes().size(), std::size_t{1});
  }

  void aWholeRunSendsOneFirmwareRequest() {
    OpenOnPeer();
    Deliver({2});
    m_prompt->QueueAnswer(true);
    Start()->click();
    QCOMPARE(Rows(), (QStringList{"", "", "", "", ""}));  // emptied
    QVERIFY(!Start()->isEnabled());
    QTRY_COMPARE(Count(CMD_ONLINE_UPDATE), 1);
    Deliver({0, 1, 2, 3});
    QCOMPARE(Rows(), (QStringList{"Finished", "Finished", "Finished", "Start", ""}));
    QVERIFY(!Start()->isEnabled());
    Deliver({4, 6, 8});
    QCOMPARE(Rows(), (QStringList{"Finished", "Finished", "Finished", "Finished", "Start F/W Update"}));
    QTRY_COMPARE(Count(CMD_FIRMWARE_UPDATE), 1);
    QVERIFY(m_prompt->Messages().isEmpty());
    // The device flashes now: a press of start asks nothing and sends nothing.
    QVERIFY(!Start()->isEnabled());
    m_prompt->QueueAnswer(true);
    QTest::mouseClick(Start(), Qt::LeftButton);
    QTest::qWait(100);
    QVERIFY(m_prompt->Questions().size() == 1);
    QCOMPARE(Count(CMD_ONLINE_UPDATE), 1);
    QCOMPARE(Count(CMD_FIRMWARE_UPDATE), 1);

    // The firmware result: every row finished, the message, the end.
    m_window->OnReplyNotification(Note(kNotifyFirmwareUpdate, 0));
    QCOMPARE(Rows(), (QStringList{"Finished", "Finished", "Finished", "Finished", "F/W Update Finished"}));
    QCOMPARE(m_prompt->Messages(), QStringList{U("펌웨어 업그레이드가 완료되었습니다. 서버가 재부팅됩니다.")});
    QVERIFY(m_window->HasEnded());
  }

  void aDeviceRepeatingStage8GetsOneFirmwareRequest() {
    OpenOnPeer();
    m_prompt->QueueAnswer(true);
    Start()->click();
    QTRY_COMPARE(Count(CMD_ONLINE_UPDATE), 1);
    // Through the real connection and the window's event queue.
    for (int i = 0; i < 30; ++i) QVERIFY(m_peer->Send(EncodeFrame(CMD_ONLINE_UPDATE, 8)));
    QTRY_COMPARE(Rows().last(), QStringLiteral("Start F/W Update"));
    QTest::qWait(200);
    QCOMPARE(Count(CMD_FIRMWARE_UPDATE), 1);

    // Once the firmware result came, pressing the button again begins a new
    // run, which may ask once more.
    QVERIFY(!Start()->isEnabled());
    m_window->OnReplyNotification(Note(kNotifyFirmwareUpdate, 99));
    QVERIFY(Start()->isEnabled());
    m_prompt->QueueAnswer(true);
    Start()->click();
    QTRY_COMPARE(Count(CMD_ONLINE_UPDATE), 2);
    for (int i = 0; i < 10; ++i) QVERIFY(m_peer->Send(EncodeFrame(CMD_ONLINE_UPDATE, 8)));
    QTRY_COMPARE(Count(CMD_FIRMWARE_UPDATE), 2);
    QTest::qWait(200);
    QCOMPARE(Count(CMD_FIRMWARE_UPDATE), 2);

    // So does a stage below 8 (a run someone else started).
    Deliver({0, 8, 8});
    QTRY_COMPARE(Count(CMD_FIRMWARE_UPDATE), 3);
    QTest::qWait(100);
    QCOMPARE(Count(CMD_FIRMWARE_UPDATE), 3);
  }

  void stageTable_data() {
    QTest::addColumn<QList<int>>("stages");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("message");
    QTest::newRow("5 after 3") << QList<int>{3, 5} << QStringList{"Finished", "Finished", "Finished", "Finished", ""}
                               << false << QString();
    QTest::newRow("7") << QList<int>{3, 7} << QStringList{"Finished", "Finished", "Finished", "Finished", "Start"}
                       << false << QString();
    QTest::newRow("98") << QList<int>{1, 98} << QStringList{"Finished", "Start", "", "", ""} << true
                        << U("Update 실패입니다. - Update 할 수 있는 버전이 아닙니다.");
    QTest::newRow("99") << QList<int>{2, 99} << QStringList{"Finished", "Finished", "Start", "", ""} << true
                        << U("Update서버 연결 실패입니다. - 1");
    QTest::newRow("unknown") << QList<int>{2, 42} << QStringList{"Finished", "Finished", "Start", "", ""} << false
                             << QString();
  }
  void stageTable() {
    QFETCH(QList<int>, stages);
    QFETCH(QStringList, rows);
    QFETCH(bool, enabled);
    QFETCH(QString, message);
    OpenOnPeer();
    m_prompt->QueueAnswer(true);
    Start()->click();
    for (const int s : stages) m_window->OnReplyNotification(Note(kNotifyUpdateStage, s));
    QCOMPARE(Rows(), rows);
    QCOMPARE(Start()->isEnabled(), enabled);
    QCOMPARE(m_prompt->Messages(), message.isEmpty() ? QStringList() : QStringList{message});
    QTest::qWait(50);
    QCOMPARE(Count(CMD_FIRMWARE_UPDATE), 0);
  }

  void startWhileDisconnectedDisablesTheButtonAndSendsNothing() {
    OpenOnPeer();
    Deliver({1});
    m_store->m_pConnection->SetNotifyWindow(nullptr);
    m_store->m_pConnection->Disconnect();
    m_prompt->QueueAnswer(true);
    Start()->click();
    QCOMPARE(Rows(), (QStringList{"", "", "", "", ""}));
    QVERIFY(!Start()->isEnabled());
    Deliver({8});  // no firmware request while down
    QVERIFY(!Start()->isEnabled());
    m_window->findChild<CUpdatePage*>()->OnReply(Note(kNotifyConnectionEnded, 0));
    QVERIFY(Start()->isEnabled());
    QTest::qWait(50);
    QCOMPARE(m_peer->Codes(), std::vector<std::uint8_t>{CMD_GET_INFO});
  }

  void startWithoutAConnectionObjectStops() {
    CKolmaraSettingDlg window(*m_store, *m_prompt);
    auto* page = window.findChild<CUpdatePage*>();
    page->OnReply(Note(kNotifyUpdateStage, 0));
    m_prompt->QueueAnswer(true);
    page->OnStartUpdate();
    QCOMPARE(page->StatusText(1040), QStringLiteral("Start"));  // not emptied
    QVERIFY(window.findChild<QPushButton*>("startUpdateButton")->isEnabled());
  }

  void aWholeUpdateOnTheSubstituteDevice() {
    device::SimConfig config;
    config.updateStepMs = 10;
    device::SimDevice sim(config);
    QVERIFY(sim.Start());
    {
      CLoginDlg login(*m_store, *m_prompt);
      login.SetFields(QStringLiteral("127.0.0.1:%1").arg(sim.Port()), "admin", "admin");
      login.OnLoginButton();
      QTRY_COMPARE(login.result(), int(QDialog::Accepted));
      login.HandOver();
    }
    m_window = std::make_unique<CKolmaraSettingDlg>(*m_store, *m_prompt);
    m_window->show();
    m_window->TabControl()->setCurrentIndex(kUpdateTab);
    m_prompt->QueueAnswer(true);
    Start()->click();
    QTRY_VERIFY(m_window->HasEnded());
    QCOMPARE(Rows(), (QStringList{"Finished", "Finished", "Finished", "Finished", "F/W Update Finished"}));
    QCOMPARE(m_prompt->Messages(), QStringList{U("펌웨어 업그레이드가 완료되었습니다. 서버가 재부팅됩니다.")});
    QVERIFY(Start()->isEnabled());
  }
};

QTEST_MAIN(UpdatePageTest)
#include "update_page_test.moc"
