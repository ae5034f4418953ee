// The online update page in the main window: the start button's question,
// the rows and the button through the stage reports, one firmware request
// per run even from a device that repeats stage 8, and a whole update on
// the substitute device.
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include "pages/update_page.h"
#include "tests/support/gui_test.h"

using namespace kolmara;
using namespace kolmara::test;

namespace {

// Index of the update page in the main window's tab control.
constexpr int kUpdateTab = 5;
// Row label names in display order, so Rows() index 0 is the firmware row and index 4 the
// completion row.
const char* const kRowNames[] = {"firmwareStatus", "controlServerStatus", "relayServerStatus", "watchDogStatus",
                                 "completionStatus"};

}  // namespace

class UpdatePageTest : public CGuiTest {
  Q_OBJECT

 private:
  // Reads the five row texts from the window in kRowNames order.
  QStringList Rows() {
    QStringList rows;
    for (const char* name : kRowNames) rows << Find<QLabel>(name)->text();
    return rows;
  }
  QPushButton* Start() { return Find<QPushButton>("startUpdateButton"); }
  // Hands each stage straight to the window's reply handler, so the rows change before Deliver
  // returns; no frame crosses the socket.
  void Deliver(std::initializer_list<std::int32_t> stages) {
    for (const std::int32_t s : stages) m_window->OnReplyNotification(Note(kNotifyUpdateStage, s));
  }

  // Opening the window sends only the information request. Selecting the update tab must add
  // nothing to it.
  void OpenOnPeer() {
    QVERIFY(ConnectToPeer());
    OpenWindow().TabControl()->setCurrentIndex(kUpdateTab);
    QTRY_COMPARE(m_peer->Codes(), std::vector<std::uint8_t>{CMD_GET_INFO});  // the tab asks nothing
  }

 private slots:
  // Stage 2 first fills the rows (Finished, Finished, Start). After No, the rows, the enabled
  // button and the single frame sent all stay as they were.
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
    // A Yes empties every row and disables the button before any stage arrives.
    QCOMPARE(Rows(), (QStringList{"", "", "", "", ""}));  // emptied
    QVERIFY(!Start()->isEnabled());
    QTRY_COMPARE(Count(CMD_ONLINE_UPDATE), 1);
    Deliver({0, 1, 2, 3});
    // Each stage up to 3 finishes the rows before it and marks its own row Start: stage 3 leaves
    // four rows set and the completion row empty.
    QCOMPARE(Rows(), (QStringList{"Finished", "Finished", "Finished", "Start", ""}));
    QVERIFY(!Start()->isEnabled());
    Deliver({4, 6, 8});
    // Stage 8 marks the completion row Start F/W Update and sends the one firmware request.
    QCOMPARE(Rows(), (QStringList{"Finished", "Finished", "Finished", "Finished", "Start F/W Update"}));
    QTRY_COMPARE(Count(CMD_FIRMWARE_UPDATE), 1);
    QVERIFY(m_prompt->Messages().isEmpty());
    // The device flashes now: a press of start asks nothing and sends nothing.
    QVERIFY(!Start()->isEnabled());
    // The button is disabled, so the click is ignored and the queued Yes is never used. The
    // question count stays at one and no frame is sent.
    m_prompt->QueueAnswer(true);
    QTest::mouseClick(Start(), Qt::LeftButton);
    QTest::qWait(100);
    QVERIFY(m_prompt->Questions().size() == 1);
    QCOMPARE(Count(CMD_ONLINE_UPDATE), 1);
    QCOMPARE(Count(CMD_FIRMWARE_UPDATE), 1);

    // The firmware result: every row finished, the message, the end.
    m_window->OnReplyNotification(Note(kNotifyFirmwareUpdate, 0));
    // Firmware result 0 finishes every row, shows the completion message and ends the window.
    QCOMPARE(Rows(), (QStringList{"Finished", "Finished", "Finished", "Finished", "F/W Update Finished"}));
    QCOMPARE(m_prompt->Messages(), QStringList{U("펌웨어 업그레이드가 완료되었습니다. 서버가 재부팅됩니다.")});
    QVERIFY(m_window->HasEnded());
  }

  // Thirty stage-8 frames sent through the real socket and the window's event queue must still
  // produce only one firmware request.
  void aDeviceRepeatingStage8GetsOneFirmwareRequest() {
    OpenOnPeer();
    m_prompt->QueueAnswer(true);
    Start()->click();
    QTRY_COMPARE(Count(CMD_ONLINE_UPDATE), 1);
    // Through the real connection and the window's event queue.
    for (int i = 0; i < 30; ++i) QVERIFY(m_peer->Send(EncodeFrame(CMD_ONLINE_UPDATE, 8)));
    QTRY_COMPARE(Rows().last(), QStringLiteral("Start F/W Update"));
    // Wait so that any late duplicate request would have arrived before counting.
    QTest::qWait(200);
    QCOMPARE(Count(CMD_FIRMWARE_UPDATE), 1);

    // Once the firmware result came, pressing the button again begins a new
    // run, which may ask once more.
    QVERIFY(!Start()->isEnabled());
    // A firmware result other than 0 also ends the run and enables the button again.
    m_window->OnReplyNotification(Note(kNotifyFirmwareUpdate, 99));
    QVERIFY(Start()->isEnabled());
    m_prompt->QueueAnswer(true);
    Start()->click();
    QTRY_COMPARE(Count(CMD_ONLINE_UPDATE), 2);
    // A new run sends one firmware request more; ten repeated 8s still add only one.
    for (int i = 0; i < 10; ++i) QVERIFY(m_peer->Send(EncodeFrame(CMD_ONLINE_UPDATE, 8)));
    QTRY_COMPARE(Count(CMD_FIRMWARE_UPDATE), 2);
    QTest::qWait(200);
    QCOMPARE(Count(CMD_FIRMWARE_UPDATE), 2);

    // So does a stage below 8 (a run someone else started).
    Deliver({0, 8, 8});
    // The stage below 8 starts a new run, so the first 8 after it sends one request; the second 8
    // sends none.
    QTRY_COMPARE(Count(CMD_FIRMWARE_UPDATE), 3);
    QTest::qWait(100);
    QCOMPARE(Count(CMD_FIRMWARE_UPDATE), 3);
  }

  // Each row: the stages delivered after a Yes, the row texts and the button state expected, and
  // the message shown (empty means none).
  void stageTable_data() {
    QTest::addColumn<QList<int>>("stages");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("message");
    // Stage 5 finishes the fourth row and leaves the completion row empty; stage 7 then marks it
    // Start.
    QTest::newRow("5 after 3") << QList<int>{3, 5} << QStringList{"Finished", "Finished", "Finished", "Finished", ""}
                               << false << QString();
    QTest::newRow("7") << QList<int>{3, 7} << QStringList{"Finished", "Finished", "Finished", "Finished", "Start"}
                       << false << QString();
    // Stages 98 and 99 show an error message and enable the button, with the rows left from the
    // stage before.
    QTest::newRow("98") << QList<int>{1, 98} << QStringList{"Finished", "Start", "", "", ""} << true
                        << U("Update 실패입니다. - Update 할 수 있는 버전이 아닙니다.");
    QTest::newRow("99") << QList<int>{2, 99} << QStringList{"Finished", "Finished", "Start", "", ""} << true
                        << U("Update서버 연결 실패입니다. - 1");
    // An unknown stage changes nothing: stage 2's rows stay, the button stays disabled and no
    // message is shown.
    QTest::newRow("unknown") << QList<int>{2, 42} << QStringList{"Finished", "Finished", "Start", "", ""} << false
                             << QString();
  }
  // No row delivers stage 8, so no case may send a firmware request.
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

  // The window is detached from the connection before the disconnect. A Yes still empties the rows
  // and disables the button, and the stage 8 that follows sends nothing.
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
    // Only the page's own connection-ended notification enables the button again.
    m_window->findChild<CUpdatePage*>()->OnReply(Note(kNotifyConnectionEnded, 0));
    QVERIFY(Start()->isEnabled());
    QTest::qWait(50);
    QCOMPARE(m_peer->Codes(), std::vector<std::uint8_t>{CMD_GET_INFO});
  }

  // The window is created without any connection object. After the Yes, start leaves the row text
  // in place and the button enabled.
  void startWithoutAConnectionObjectStops() {
    auto* page = CreateWindow().findChild<CUpdatePage*>();
    page->OnReply(Note(kNotifyUpdateStage, 0));
    m_prompt->QueueAnswer(true);
    page->OnStartUpdate();
    QCOMPARE(page->StatusText(1040), QStringLiteral("Start"));  // not emptied
    QVERIFY(Start()->isEnabled());
  }

  // The substitute device steps through the whole update every 10 ms. The run must reach the end
  // with every row finished, the message shown and the button enabled.
  void aWholeUpdateOnTheSubstituteDevice() {
    device::SimConfig config;
    config.updateStepMs = 10;
    QVERIFY(StartDevice(config));
    QVERIFY(LogIn(QStringLiteral("127.0.0.1:%1").arg(m_device->Port())));
    OpenWindow().TabControl()->setCurrentIndex(kUpdateTab);
    m_prompt->QueueAnswer(true);
    Start()->click();
    QTRY_VERIFY(m_window->HasEnded());
    QCOMPARE(Rows(), (QStringList{"Finished", "Finished", "Finished", "Finished", "F/W Update Finished"}));
    QCOMPARE(m_prompt->Messages(), QStringList{U("펌웨어 업그레이드가 완료되었습니다. 서버가 재부팅됩니다.")});
    QVERIFY(Start()->isEnabled());
  }
};

// The generated main builds the application, runs every slot in order and exits with the failure
// count.
QTEST_MAIN(UpdatePageTest)
#include "update_page_test.moc"
