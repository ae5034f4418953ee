// The main window: the reply dispatch as a table, tab requests on a scripted
// peer, endings while boxes are open, the page key filter, and a login
// against the substitute device. Each page's own cases are in its file.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "app/kolmara_setting_dlg.h"
#include "app/login_dlg.h"
#include "connection/global_data.h"
#include "connection/my_socket.h"
#include "connection/records.h"
#include "device/sim_device.h"
#include "pages/account_page.h"
#include "protocol/frame.h"
#include "tests/support/gui_test.h"

using namespace kolmara;
using namespace kolmara::test;

// Drives CKolmaraSettingDlg through the CGuiTest base, which supplies m_store, m_prompt, m_peer
// and helpers such as OpenWindow, CreateWindow, ConnectToPeer, Note and Text. m_prompt records
// each message it is asked to show, so tests compare its Messages list instead of looking at real
// boxes. The one test that needs real boxes builds its own CQtPrompt.
class MainWindowTest : public CGuiTest {
  Q_OBJECT

 private slots:
  // The base setup runs first, and only then is the zone fixed, so the zone override is the last
  // thing to touch TZ before any test runs.
  void initTestCase() {
    CGuiTest::initTestCase();
    // The server time is shown in the PC's zone; fix it for the table below.
    // A zone text both the C library here and Windows' C runtime read: nine
    // hours east of UTC, as Korea all year.
    qputenv("TZ", "KST-9");
    // tzset makes the C library read TZ again. Without it, local-time conversion could keep the
    // zone read at startup, and the server-time rows below would come out in the host's zone.
    tzset();
  }

  // Before, the main window shrank to any size and cut its pages off.
  void noWindowShrinksBelowWhatItShows() {
    CKolmaraSettingDlg& window = OpenWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QSize minimum = window.minimumSize();
    QVERIFY(minimum.width() > 300 && minimum.height() > 200);
    // Qt clamps a resize to the minimum size, so asking for 120x90 must leave exactly minimumSize.
    // The 300x200 check above keeps that minimum from being trivially small.
    window.resize(120, 90);
    QCOMPARE(window.size(), minimum);
    for (int i = 0; i < kTabCount; ++i) {
      // Each tab is made current so its page is laid out at its real size before it is measured.
      window.TabControl()->setCurrentIndex(i);
      QWidget* page = window.Page(i);
      const QSize need = page->minimumSizeHint();
      QVERIFY2(page->width() >= need.width() && page->height() >= need.height(),
               qPrintable(QStringLiteral("page %1: %2x%3, needs %4x%5")
                              .arg(i).arg(page->width()).arg(page->height()).arg(need.width()).arg(need.height())));
      // The page's top-left corner is mapped into window coordinates, so a page pushed past the
      // window's edge by the tab widget fails even when its own size is large enough.
      const QRect inWindow(page->mapTo(&window, QPoint(0, 0)), page->size());
      QVERIFY2(window.rect().contains(inWindow), qPrintable(QStringLiteral("page %1 leaves the window").arg(i)));
    }

    CLoginDlg login(*m_store, *m_prompt);
    login.show();
    // As with the main window, a 60x40 request is clamped up to the login window's minimum.
    login.resize(60, 40);
    QVERIFY(login.width() >= login.minimumSizeHint().width());
    QVERIFY(login.height() >= login.minimumSizeHint().height());
    // Top-level windows are skipped, and so is any child whose hint width is zero or negative,
    // because such a widget states no width need.
    for (QWidget* w : login.findChildren<QWidget*>())
      if (w->isVisible() && !w->isWindow()) QVERIFY(w->width() >= w->minimumSizeHint().width() || w->minimumSizeHint().width() <= 0);
  }

  // Each row is a notification code and value, the text the prompt must show (empty means
  // nothing), whether the window ends, and the store's view-ID capacity, connection limit and
  // logged-in flag afterwards.
  void dispatch_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("message");  // empty: nothing shown
    QTest::addColumn<bool>("ends");
    QTest::addColumn<int>("capacity");  // the store starts at 10
    QTest::addColumn<int>("limit");     // ... and 0
    QTest::addColumn<int>("loggedIn");  // ... and 7

    // The defaults 10, 0 and 7 are the store's values before the notification, so a row that
    // leaves them as they are asserts that the handler touched none of them.
    auto row = [](const char* name, int code, int value, const char* message, bool ends = false,
                  int capacity = 10, int limit = 0, int loggedIn = 7) {
      QTest::newRow(name) << code << value << U(message) << ends << capacity << limit << loggedIn;
    };
    const char* loginFailed = "로그인 실패입니다. 관리자 아이디 및 비밀번호를 확인하세요.";
    // The accepted login rows fit value minus 100, capped at 100: 101 gives 1, 150 gives 50, and
    // 249 gives 100. The logged-in flag becomes 1 in each.
    row("login 101", kNotifyLogin, 101, "", false, 1, 0, 1);
    row("login 150", kNotifyLogin, 150, "", false, 50, 0, 1);
    row("login 249", kNotifyLogin, 249, "", false, 100, 0, 1);
    // A refused login leaves the capacity at 10 but sets the flag to 0, replacing the marker 7.
    row("login 100", kNotifyLogin, 100, loginFailed, false, 10, 0, 0);
    row("login 250", kNotifyLogin, 250, loginFailed, false, 10, 0, 0);
    row("admin 101", kNotifyAdminChanged, 101, "관리자 아이디/비밀번호가 변경 되었습니다.");
    row("admin 102", kNotifyAdminChanged, 102, "");
    row("view-id list", kNotifyViewIdTable, 3, "");
    row("view-id saved 101", kNotifyViewIdWritten, 101, "센터아이디가 설정 되었습니다.");
    row("view-id saved 0", kNotifyViewIdWritten, 0, "센터아이디 설정이 실패 하였습니다.");
    row("wol table", kNotifyWolTable, 101, "");
    row("wol saved 101", kNotifyWolWritten, 101, "WOL이 설정 되었습니다.");
    row("wol saved 1", kNotifyWolWritten, 1, "WOL이 설정이 실패하였습니다.");
    row("ddns id 101", kNotifyDdnsCheck, 101, "사용가능한 아이디입니다.");
    row("ddns id 102", kNotifyDdnsCheck, 102, "해당 아이디는 이미 사용 중입니다.");
    row("ddns id 103", kNotifyDdnsCheck, 103, "해당 맥어드레스가 이미 사용 중입니다.");
    row("ddns id 104", kNotifyDdnsCheck, 104, "알 수 없는 에러입니다. 다시 시도하세요.");
    row("product 101", kNotifyMacRegistered, 101, "net - 제품 등록 성공입니다., com - 제품 등록 성공입니다.");
    row("product 401", kNotifyMacRegistered, 401, "net - 이미 등록됨., com - 이미 등록됨.");
    row("product 402", kNotifyMacRegistered, 402, "net -  제품 등록 실패입니다., com -  제품 등록 실패입니다.");
    row("product 403", kNotifyMacRegistered, 403, "net - 이미 등록됨.., com - 제품 등록 성공입니다.");
    row("product 404", kNotifyMacRegistered, 404, "net - 제품 등록 성공입니다., com - 이미 등록됨.");
    row("product 405", kNotifyMacRegistered, 405, "net - 제품 등록 실패입니다., com - 제품 등록 성공입니다.");
    row("product 406", kNotifyMacRegistered, 406, "net - 제품 등록 성공입니다., com - 제품 등록 실패입니다.");
    row("product 407", kNotifyMacRegistered, 407, "net - 제품 등록 실패입니다., com - 이미 등록됨.");
    row("product 408", kNotifyMacRegistered, 408, "net - 이미 등록됨., com - 제품 등록 실패입니다.");
    row("product 409", kNotifyMacRegistered, 409, "제품 등록에 실패했습니다.(Unknown Error)");
    row("ddns 101", kNotifyDdnsRegistered, 101, "net - DDNS 등록 성공입니다, com - DDNS 등록 성공입니다");
    row("ddns 401", kNotifyDdnsRegistered, 401, "net - 제품등록이 필요합니다., com - 제품등록이 필요합니다.");
    row("ddns 402", kNotifyDdnsRegistered, 402, "net - 이미 등록됨., com - 이미 등록됨.");
    row("ddns 403", kNotifyDdnsRegistered, 403, "net - DDNS 등록 성공입니다., com - 제품등록이 필요합니다.");
    row("ddns 404", kNotifyDdnsRegistered, 404, "net - 제품등록이 필요합니다., com - DDNS 등록 성공입니다.");
    row("ddns 405", kNotifyDdnsRegistered, 405, "net - DDNS 등록 성공입니다., com -  이미 등록됨.");
    row("ddns 406", kNotifyDdnsRegistered, 406, "net - 이미 등록됨., com - DDNS 등록 성공입니다.");
    row("ddns 407", kNotifyDdnsRegistered, 407, "net - DDNS 등록 실패., com - DDNS 등록 실패.");
    row("ddns 408", kNotifyDdnsRegistered, 408, "net - DDNS 등록 성공., com - DDNS 등록 실패.");
    row("ddns 409", kNotifyDdnsRegistered, 409, "net - 등록 실패., com - DDNS 등록 성공.");
    row("ddns 410", kNotifyDdnsRegistered, 410, "DDNS 등록에 실패했습니다. 다시 시도하세요.");
    row("update 0", kNotifyUpdateStage, 0, "");
    row("update 8", kNotifyUpdateStage, 8, "");
    row("update 98", kNotifyUpdateStage, 98, "Update 실패입니다. - Update 할 수 있는 버전이 아닙니다.");
    row("update 99", kNotifyUpdateStage, 99, "Update서버 연결 실패입니다. - 1");
    row("update 100", kNotifyUpdateStage, 100, "");
    // addRow formats each name from its code, for example "silent 14" style names. Every one of
    // these codes, with value 101, must show nothing and change no field.
    for (int silent : {kNotifyReply14, kNotifyReply15, kNotifyReply16, kNotifyReply17, kNotifyBulk21, kNotifyBulk22,
                       kNotifyReply23})
      QTest::addRow("silent %d", silent) << silent << 101 << QString() << false << 10 << 0 << 7;
    // Only value 101 of the device notice ends the window. The rows below probe each edge of the
    // value ranges.
    row("notice 101 restarts", kNotifyDeviceNotice, 101, "중계서버를 재시작 합니다.", true);
    row("notice 0", kNotifyDeviceNotice, 0, "");
    // Values 1 to 99 become the view-ID capacity directly: 1 gives 1 and 99 gives 99, while 0 and
    // 100 leave it at 10.
    row("notice 1", kNotifyDeviceNotice, 1, "", false, 1);
    row("notice 99", kNotifyDeviceNotice, 99, "", false, 99);
    row("notice 100", kNotifyDeviceNotice, 100, "");
    row("notice 1000", kNotifyDeviceNotice, 1000, "");
    // The schedule message covers 1001 through 5499, both ends included. The rows for 1000 and
    // 5500 show it stops on each side.
    row("notice 1001", kNotifyDeviceNotice, 1001, "스케줄사용권한 설정이 변경되었습니다. 중계서버를 재시작해야 적용됩니다.");
    row("notice 5499", kNotifyDeviceNotice, 5499, "스케줄사용권한 설정이 변경되었습니다. 중계서버를 재시작해야 적용됩니다.");
    row("notice 5500", kNotifyDeviceNotice, 5500, "");
    row("notice 6000", kNotifyDeviceNotice, 6000, "");
    // From 6001 to 10000 the connection limit is the value minus 6000: 6001 gives 1 and 10000
    // gives 4000. The row for 10001 then changes nothing.
    row("notice 6001", kNotifyDeviceNotice, 6001, "", false, 10, 1);
    row("notice 10000", kNotifyDeviceNotice, 10000, "", false, 10, 4000);
    row("notice 10001", kNotifyDeviceNotice, 10001, "");
    row("firmware 0 ends", kNotifyFirmwareUpdate, 0, "펌웨어 업그레이드가 완료되었습니다. 서버가 재부팅됩니다.", true);
    row("firmware 99", kNotifyFirmwareUpdate, 99, "Update서버 연결 오류입니다.");
    row("firmware 1", kNotifyFirmwareUpdate, 1, "");
    row("ntp 0", kNotifyNtpServer, 0, "NTP Server가 설정되었습니다.");
    row("ntp -5", kNotifyNtpServer, -5, "NTP Server가 설정되었습니다.");
    // With TZ at KST-9, the POSIX sign convention puts local time nine hours ahead of UTC, so time
    // 0 reads as 09:00 on 1970-01-01.
    row("server time 0", kNotifyServerTime, 0, "현재 서버의 시간은 1970-01-01 09:00:00 입니다.");
    // 1708560000 is exactly 19775 days. Day 19723 is 2024-01-01, so 52 more days lands on February
    // 22 at 00:00 UTC, shown as 09:00.
    row("server time 2024", kNotifyServerTime, 1708560000, "현재 서버의 시간은 2024-02-22 09:00:00 입니다.");
    row("web upload 0", kNotifyWebUpload, 0, "WEB Page 업로드가 완료되었습니다.");
    row("web upload 7", kNotifyWebUpload, 7, "WEB Page 업로드가 완료되었습니다.");
    row("firmware upload 0", kNotifyFirmwareUpload, 0, "Firmware 업로드가 완료되었습니다.");
    row("firmware upload 1", kNotifyFirmwareUpload, 1, "업로드한 Firmware의 platform이 장비와 일치하지 않습니다.");
    row("firmware upload 2", kNotifyFirmwareUpload, 2, "업로드한 Firmware의 파일크기 오류입니다.");
    row("firmware upload 3", kNotifyFirmwareUpload, 3, "Firmware 업로드가 실패하였습니다. - UNKNOWN");
    row("connection closed", kNotifyConnectionEnded, 0, "서버접속이 해제 되었습니다.", true);
    // Codes with no handler, at both ends of the byte range and just past the last known one, must
    // be ignored without a message.
    row("code 0", 0, 101, "");
    row("code 26", 26, 101, "");
    row("code 254", 254, 101, "");
  }
  void dispatch() {
    QFETCH(int, code);
    QFETCH(int, value);
    QFETCH(QString, message);
    QFETCH(bool, ends);
    QFETCH(int, capacity);
    QFETCH(int, limit);
    QFETCH(int, loggedIn);
    // The marker 7 is neither 0 nor 1, so a row that expects 7 proves the notification left the
    // flag untouched.
    m_store->m_bLoggedIn = 7;
    CKolmaraSettingDlg& window = OpenWindow();
    // The notification is handed to the window directly, with no connection involved, so only the
    // dispatch itself is under test.
    window.OnReplyNotification(Note(code, value));
    QCOMPARE(m_prompt->Messages(), message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(window.HasEnded(), ends);
    // An ending hides the window and finishes it with Accepted. Every other row keeps it visible.
    QCOMPARE(window.isVisible(), !ends);
    if (ends) QCOMPARE(window.result(), int(QDialog::Accepted));
    QCOMPARE(m_store->m_nViewIdCapacity, capacity);
    QCOMPARE(m_store->m_nConnectionLimit, limit);
    QCOMPARE(m_store->m_bLoggedIn, loggedIn);
  }

  // The tables come as copies with their notifications; the window puts them
  // into the store before any page looks.
  void tableNotificationsFillTheStore() {
    CKolmaraSettingDlg& window = CreateWindow();
    m_store->ViewIdSlot(200)[0] = 0x77;  // past the 101 slots a table clears
    // The table bytes travel shared with the notification. Here kViewIdWireMinimum bytes of 0x41
    // arrive with a count of 3.
    window.OnReplyNotification(
        Notification{kNotifyViewIdTable, 3, std::nullopt, std::make_shared<TableBytes>(kViewIdWireMinimum, 0x41)});
    window.OnReplyNotification(
        Notification{kNotifyWolTable, 150, std::nullopt, std::make_shared<TableBytes>(kWolTableSize, 0x42)});
    QCOMPARE(m_store->m_nViewIdCount, 3);
    // Slot 100 ends in 0x41, so the copy reaches through index 100, while slot 200 keeps the 0x77
    // written before.
    QCOMPARE(int(m_store->ViewIdSlot(100)[kViewIdRecordSize - 1]), 0x41);
    QCOMPARE(int(m_store->ViewIdSlot(200)[0]), 0x77);
    // The WOL count comes out as 101 although the notification's value is 150, so the count is not
    // the value as sent.
    QCOMPARE(m_store->m_nWolCount, 101);
    QCOMPARE(int(m_store->m_WolTable[kWolTableSize - 1]), 0x42);
    QVERIFY(m_prompt->Messages().isEmpty());
  }

  void tabsAndCaptions() {
    CKolmaraSettingDlg& window = CreateWindow();
    const QStringList captions{"Product Summary",      "Change ID/Password",    "View ID Management",
                               "Wake On Lan",          "Network/DDNS Setting",  "Kolmara Online Update",
                               "Web Page Upload",      "Kolmara Offline Update"};
    const QStringList classes{"CProductinfoPage", "CAccountPage", "CCenteridPage", "CWolPage",
                              "CNetworkPage",     "CUpdatePage",  "CWebPage",      "CFirmwarePage"};
    QTabWidget* tabs = window.TabControl();
    // The eight captions and page object names are checked in tab order, and the first tab must be
    // current on opening.
    QCOMPARE(tabs->count(), 8);
    for (int i = 0; i < 8; ++i) {
      QCOMPARE(tabs->tabText(i), captions[i]);
      QCOMPARE(tabs->widget(i)->objectName(), classes[i]);
    }
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(window.windowTitle(), QStringLiteral("KolmaraSetting"));
  }

  void tabSwitchSendsItsRequestOnlyWhileConnected() {
    // The store gets a live connection to the scripted peer before the window opens, so page
    // requests actually go out.
    QVERIFY(ConnectToPeer());
    CKolmaraSettingDlg& window = OpenWindow();
    // Opening asks for the device information once.
    QTRY_COMPARE(m_peer->Codes(), std::vector<std::uint8_t>{CMD_GET_INFO});
    QTabWidget* tabs = window.TabControl();
    // Only tabs 2, 3, 4 and 0 send a request in the expected list. Selecting tabs 1, 5, 6 and 7
    // sends nothing.
    for (int i : {1, 2, 3, 4, 5, 6, 7, 0}) tabs->setCurrentIndex(i);
    const std::vector<std::uint8_t> expected{CMD_GET_INFO, CMD_GET_VIEWID_LIST, CMD_GET_WOL_TABLE, CMD_GET_NETWORK,
                                             CMD_GET_INFO};
    QTRY_COMPARE(m_peer->Codes(), expected);
    const std::vector<PeerFrame> requests = m_peer->Frames();
    // The view-ID and WOL requests carry 101 in their value field, and the network request carries
    // 0.
    QCOMPARE(requests[1].value, 101);
    QCOMPARE(requests[2].value, 101);
    QCOMPARE(requests[3].value, 0);

    // The peer answered the information requests through the event queue.
    QTRY_COMPARE(Text("macAddressEdit"), QStringLiteral("00:00:00:00:00:00"));

    // Online update stage 8 asks the device to flash, while connected.
    window.OnReplyNotification(Note(kNotifyUpdateStage, 8));
    // Stage 8 of the online update is the one that sends CMD_FIRMWARE_UPDATE, which shows up as
    // the peer's latest code.
    QTRY_COMPARE(m_peer->Codes().back(), std::uint8_t{CMD_FIRMWARE_UPDATE});

    // After Disconnect, the same tab switches and stage 8 must add no frame. The 100 ms wait gives
    // any stray send time to arrive.
    m_store->m_pConnection->Disconnect();
    const std::size_t before = m_peer->Frames().size();
    for (int i : {1, 2, 3, 4, 0}) tabs->setCurrentIndex(i);
    window.OnReplyNotification(Note(kNotifyUpdateStage, 8));
    QTest::qWait(100);
    QCOMPARE(m_peer->Frames().size(), before);
    QCOMPARE(tabs->currentIndex(), 0);  // the switch still happens
  }

  void lostConnectionEndsTheWindowThroughTheEventQueue() {
    QVERIFY(ConnectToPeer());
    CKolmaraSettingDlg& window = OpenWindow();
    QTRY_COMPARE(m_peer->Frames().size(), std::size_t{1});
    // The peer closes its side, and the window learns of it only through the receive thread's
    // notice posted to the event queue, hence the retrying checks.
    m_peer->CloseClient();
    QTRY_VERIFY(window.HasEnded());
    QCOMPARE(m_prompt->Messages(), QStringList{U("서버접속이 해제 되었습니다.")});
  }

  void connectionLostBeforeTheWindowTookOverEndsIt() {
    // The device closes just after accepting the login: its end goes to the
    // login window, which ignores it (here: to no window at all).
    QVERIFY(ConnectToPeer());
    QVERIFY(m_store->m_pConnection->SendLogin("admin", "admin"));
    QTRY_COMPARE(m_peer->Frames().size(), std::size_t{1});  // the peer holds the client now
    m_peer->CloseClient();
    QTRY_VERIFY(!m_store->m_pConnection->IsConnected());
    // The window opens on a connection that is already dead. It must end by itself and send no
    // information request.
    CKolmaraSettingDlg& window = OpenWindow();
    QTRY_VERIFY(window.HasEnded());
    QCOMPARE(m_prompt->Messages(), QStringList{U("서버접속이 해제 되었습니다.")});
    QCOMPARE(m_peer->Codes(), std::vector<std::uint8_t>{CMD_LOGIN});  // no request into the void

    // The receive thread's own notice, had it come here too, is not told twice.
    window.OnReplyNotification(Note(kNotifyConnectionEnded, 0));
    QCOMPARE(m_prompt->Messages().size(), 1);
  }

  void endingWaitsForTheBoxesThatAreOpen() {
    CKolmaraSettingDlg& window = OpenWindow();
    bool endedWhileOpen = true;
    // The callback runs while the next message box is up. The ending arrives then and must wait
    // until that box closes.
    m_prompt->DuringNextMessage([&] {
      window.OnReplyNotification(Note(kNotifyConnectionEnded, 0));
      endedWhileOpen = window.HasEnded();
    });
    window.OnReplyNotification(Note(kNotifyViewIdWritten, 101));
    QCOMPARE(m_prompt->Messages(),
             (QStringList{U("센터아이디가 설정 되었습니다."), U("서버접속이 해제 되었습니다.")}));
    QVERIFY(!endedWhileOpen);
    QVERIFY(window.HasEnded());
    QCOMPARE(window.result(), int(QDialog::Accepted));

    // A second ending request is harmless.
    window.OnReplyNotification(Note(kNotifyDeviceNotice, 101));
    QVERIFY(window.HasEnded());
    QCOMPARE(m_prompt->Messages().size(), 3);
  }

  // A device that sends the same notice in a loop (here: all of it while
  // the first box is open) gets one more box, never one inside another.
  void aFloodOfNoticesWaitsBehindTheOpenBox() {
    CKolmaraSettingDlg& window = CreateWindow();
    const QString notice = U("스케줄사용권한 설정이 변경되었습니다. 중계서버를 재시작해야 적용됩니다.");
    m_prompt->DuringNextMessage([&] {
      // Twenty thousand identical notices arrive while the first box is open. They come out as a
      // single further box, never a nested one, and none stays queued.
      for (int i = 0; i < 20000; ++i) window.OnReplyNotification(Note(kNotifyDeviceNotice, 2000));
    });
    window.OnReplyNotification(Note(kNotifyDeviceNotice, 2000));
    QCOMPARE(m_prompt->Messages(), (QStringList{notice, notice}));
    QCOMPARE(m_prompt->DeepestNesting(), 1);
    QCOMPARE(m_prompt->Waiting(), std::size_t{0});
    QVERIFY(!window.HasEnded());
  }

  // Sixteen different messages already wait behind an open box: the
  // ending's message still comes, in place of the oldest one waiting.
  void anEndingsMessageIsNeverDroppedForTheBound() {
    CKolmaraSettingDlg& window = OpenWindow();
    m_prompt->DuringNextMessage([&] {
      // Nineteen different texts: the two registrations' answers.
      for (const int code : {kNotifyMacRegistered, kNotifyDdnsRegistered})
        for (const int value : {101, 401, 402, 403, 404, 405, 406, 407, 408, 409})
          if (!(code == kNotifyMacRegistered && value == 409)) window.OnReplyNotification(Note(code, value));
      window.OnReplyNotification(Note(kNotifyConnectionEnded, 0));
    });
    window.OnReplyNotification(Note(kNotifyViewIdWritten, 101));
    QVERIFY(window.HasEnded());
    QCOMPARE(m_prompt->Messages().last(), U("서버접속이 해제 되었습니다."));
    // With a bound of N waiting messages, the first box plus N queued ones gives 1 + N shown. The
    // last of them is the ending's text, which took the place of the oldest waiting one.
    QCOMPARE(m_prompt->Messages().size(), 1 + int(IPrompt::kMaxWaitingMessages));
  }

  // Endings wait in the same line as the messages: what came before an
  // ending is shown, then the window ends, and what came after is dropped.
  void endingsKeepTheirPlaceInTheLine() {
    CKolmaraSettingDlg& window = OpenWindow();
    bool endedWhileOpen = true;
    m_prompt->DuringNextMessage([&] {
      window.OnReplyNotification(Note(kNotifyDeviceNotice, 2000));
      window.OnReplyNotification(Note(kNotifyConnectionEnded, 0));
      window.OnReplyNotification(Note(kNotifyWolWritten, 101));
      window.OnReplyNotification(Note(kNotifyFirmwareUpdate, 0));  // a second ending
      endedWhileOpen = window.HasEnded();
    });
    window.OnReplyNotification(Note(kNotifyViewIdWritten, 101));
    // The notice queued before the ending is shown. The WOL answer and the second ending that came
    // after it are dropped.
    QCOMPARE(m_prompt->Messages(),
             (QStringList{U("센터아이디가 설정 되었습니다."),
                          U("스케줄사용권한 설정이 변경되었습니다. 중계서버를 재시작해야 적용됩니다."),
                          U("서버접속이 해제 되었습니다.")}));
    QVERIFY(!endedWhileOpen);
    QVERIFY(window.HasEnded());
    QCOMPARE(m_prompt->Waiting(), std::size_t{0});
    QCOMPARE(m_prompt->DeepestNesting(), 1);
  }

  // The same flood through a real connection and real boxes, closed one by
  // one as an administrator would: at most one box is ever open.
  void aFloodThroughTheConnectionNeverNestsRealBoxes() {
#ifdef Q_OS_WIN
    QSKIP("under Wine on Xvfb the windows plugin is used and hiding each real box takes 2 s (no window manager to "
          "confirm it); the flood opens about 600 boxes, some 20 minutes. Offscreen under Wine it passes in 3.5 s");
#endif
    QVERIFY(ConnectToPeer());
    // A real CQtPrompt is used so that the boxes are real QMessageBox children of the window and
    // can be counted.
    CQtPrompt prompt;
    CKolmaraSettingDlg window(*m_store, prompt);
    window.show();
    QTRY_COMPARE(m_peer->Frames().size(), std::size_t{1});  // the first tab's request
    int deepest = 0, closed = 0;
    QTimer closer;
    // Every 5 ms the timer counts the visible boxes, records the highest count seen, and closes
    // the last one found, as a user clicking OK would.
    connect(&closer, &QTimer::timeout, [&] {
      int open = 0;
      QMessageBox* last = nullptr;
      for (QMessageBox* box : window.findChildren<QMessageBox*>())
        if (box->isVisible()) ++open, last = box;
      deepest = std::max(deepest, open);
      if (last) {
        last->done(QMessageBox::Ok);
        ++closed;
      }
    });
    closer.start(5);
    std::atomic<bool> sent{false};
    // The frames are sent from a separate thread while this thread's event loop runs the boxes.
    // The loop stops early if a send fails.
    std::thread device([&] {
      for (int i = 0; i < 20000; ++i)
        if (!m_peer->Send(EncodeFrame(CMD_DEVICE_NOTICE, 2000))) break;
      sent = true;
    });
    // The wait allows up to 30 s for the sender to finish and for no box to be open or waiting.
    // The short wait and recheck that follow catch a box opened from frames still in flight.
    QTRY_VERIFY_WITH_TIMEOUT(sent.load() && prompt.OpenBoxes() == 0 && prompt.Waiting() == 0, 30000);
    QTest::qWait(50);
    QTRY_VERIFY(prompt.OpenBoxes() == 0 && prompt.Waiting() == 0);
    // The thread is joined before sent and the peer go out of scope, because its lambda captures
    // them by reference.
    device.join();
    closer.stop();
    QCOMPARE(deepest, 1);
    QVERIFY(closed >= 1);
    QVERIFY(!window.HasEnded());
    QVERIFY(m_store->m_pConnection->IsConnected());
  }

  // A device that stops reading: a send from the window's own thread gives
  // up after the send limit and closes the connection, and the window ends
  // with its message instead of freezing in send().
  void aDeviceThatStopsReadingEndsTheWindowInsteadOfFreezingIt() {
    // The listener binds to port 0 on loopback, and getsockname then reports the port the system
    // chose.
    const net::Socket listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(listener, 1) == 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    m_store->m_pConnection = std::make_unique<CMySocket>(m_store.get());
    // A 200 ms send limit makes a blocked send give up quickly instead of waiting on a peer that
    // never reads.
    m_store->m_pConnection->SetSendTimeout(std::chrono::milliseconds(200));
    QVERIFY(m_store->m_pConnection->Connect(nullptr, QStringLiteral("127.0.0.1"), ntohs(addr.sin_port)));
    // The accepted socket is never read, so the system buffers fill and the client's sends
    // eventually block.
    const net::Socket silent = ::accept(listener, nullptr, nullptr);  // never reads
    QVERIFY(silent != net::kInvalidSocket);

    CKolmaraSettingDlg& window = OpenWindow();
    // The view-ID table is the largest request; sent from this thread, as a page sends it.
    const std::vector<std::uint8_t> records(kViewIdStoreBytes, 0x41);
    QElapsedTimer clock;
    clock.start();
    bool sent = true;
    // The largest request is sent repeatedly from the window's own thread until one fails, at most
    // 2000 times. The loop must stop well inside 10 s.
    for (int i = 0; i < 2000 && sent; ++i) sent = m_store->m_pConnection->SendViewIdList(512, records.data());
    QVERIFY(!sent);
    QVERIFY2(clock.elapsed() < 10000, "the window's thread waited far past the send limit");
    // The failed send closes the connection, and the window ends through the same connection-ended
    // path, with its message.
    QTRY_VERIFY(window.HasEnded());
    QCOMPARE(m_prompt->Messages(), QStringList{U("서버접속이 해제 되었습니다.")});
    net::Close(silent);
    net::Close(listener);
  }

  void endingWaitsForAPageBox() {
    CKolmaraSettingDlg& window = OpenWindow();
    auto* account = window.findChild<CAccountPage*>();
    bool endedWhileOpen = true;
    m_prompt->DuringNextMessage([&] {
      window.OnReplyNotification(Note(kNotifyFirmwareUpdate, 0));
      endedWhileOpen = window.HasEnded();
    });
    // With the account fields empty, the page shows its own message. The firmware ending arrives
    // during that box and must wait for it to close.
    account->OnChange();  // empty fields: the page's own message box
    QCOMPARE(m_prompt->Messages().front(), U("관리자 아이디를 입력하세요."));
    QVERIFY(!endedWhileOpen);
    QVERIFY(window.HasEnded());
  }

  void enterAndEscapeInsideAPageAreSwallowed() {
    CKolmaraSettingDlg& window = OpenWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.TabControl()->setCurrentIndex(1);
    auto* id = Edit("newIdEdit");
    auto* button = Find<QPushButton>("changeButton");
    id->setFocus();
    // Return, keypad Enter and Escape are sent both to a page field and to the page's button. None
    // of them may close the window or press the button.
    for (QWidget* target : std::initializer_list<QWidget*>{id, button}) {
      target->setFocus();
      QTest::keyClick(target, Qt::Key_Return);
      QTest::keyClick(target, Qt::Key_Enter);
      QTest::keyClick(target, Qt::Key_Escape);
    }
    QVERIFY(window.isVisible());
    QVERIFY(m_prompt->Messages().isEmpty());  // the button was never pressed

    // Right after a tab switch the focus is on the window: Enter there must
    // not end it (and lose what the pages hold), Escape still does.
    window.TabControl()->setCurrentIndex(0);
    // After a tab switch the focus sits on the window itself. There Return and keypad Enter must
    // be ignored, while Escape rejects the window.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(&window));
    QTest::keyClick(&window, Qt::Key_Return);
    QTest::keyClick(&window, Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(window.isVisible());
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(!window.isVisible());
    QCOMPARE(window.result(), int(QDialog::Rejected));
  }

  void enlargingTheWindowScalesOnlyTheTabStrip() {
    CKolmaraSettingDlg& window = OpenWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(window.Resizer().ReferenceSize().width() > 0);
    const QSize reference = window.Resizer().ReferenceSize();
    const QRect before = window.TabControl()->geometry();
    // Doubling the width must double the tab strip's width and left edge while keeping its top
    // edge.
    window.resize(reference.width() * 2, reference.height());
    QTRY_COMPARE(window.TabControl()->geometry().width(), before.width() * 2);
    QCOMPARE(window.TabControl()->geometry().left(), before.left() * 2);
    QCOMPARE(window.TabControl()->geometry().top(), before.top());
    // Below the reference size nothing shrinks, and the strip returns exactly to its first
    // geometry.
    window.resize(reference.width() - 50, reference.height() - 50);
    QTRY_COMPARE(window.TabControl()->geometry(), before);
  }

  void demoLoginShowsTheSubstituteDevice() {
    device::SimConfig config;
    // Only the view-ID capacity is set here. The other expected texts below come from SimConfig's
    // defaults.
    config.viewIdCapacity = 42;
    QVERIFY(StartDevice(config));
    {
      CLoginDlg login(*m_store, *m_prompt);
      login.SetFields(QStringLiteral("127.0.0.1:%1").arg(m_device->Port()), "admin", "admin");
      login.show();
      login.OnLoginButton();
      QTRY_COMPARE(login.result(), int(QDialog::Accepted));
      // HandOver is called after the login is accepted and before the main window is built. The
      // inner scope destroys both windows before the connection is checked.
      login.HandOver();
      CKolmaraSettingDlg window(*m_store, *m_prompt);
      window.show();
      QTRY_COMPARE(test::Text(&window, "firmwareVersionEdit"), QStringLiteral("3.2.7"));
      QCOMPARE(test::Text(&window, "deviceNameEdit"), QStringLiteral("QXPB4K"));
      QCOMPARE(test::Text(&window, "macAddressEdit"), QStringLiteral("00:1a:2b:3c:4d:5e"));
      QCOMPARE(test::Text(&window, "maxViewIdEdit"), QStringLiteral("42"));
      QCOMPARE(test::Text(&window, "maxConnectionEdit"), QStringLiteral("32"));
      QCOMPARE(m_store->m_strEngineVersion, QStringLiteral("24.02.01"));
      QVERIFY(m_prompt->Messages().isEmpty());
      // While connected the title names the device, by its name and address.
      window.SetDeviceAddress(login.TypedAddress());
      QCOMPARE(window.windowTitle(), QStringLiteral("KolmaraSetting - QXPB4K (127.0.0.1:%1)").arg(m_device->Port()));
      // An ending restores the plain title along with showing the connection-ended text.
      window.OnReplyNotification(Note(kNotifyConnectionEnded, 0));
      QCOMPARE(window.windowTitle(), QStringLiteral("KolmaraSetting"));
      QCOMPARE(m_prompt->Messages(), QStringList{U("서버접속이 해제 되었습니다.")});
    }
    // The window closed the connection when it went.
    QVERIFY(!m_store->m_pConnection->IsConnected());
    m_device->Stop();
  }
};

// QTEST_MAIN creates the application and runs each private slot as a test, feeding the _data rows.
// The moc include is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
