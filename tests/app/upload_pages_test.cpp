// The web page and firmware upload pages in the main window, against the
// substitute device: the controls and their checks, the bin header shown and
// hidden, the file filter by engine version, the question, and a 50 MiB image
// that reaches the device byte for byte while the window keeps running.
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "connection/my_socket.h"
#include "connection/notify.h"
#include "pages/firmware_logic.h"
#include "pages/firmware_page.h"
#include "pages/reply_messages_logic.h"
#include "pages/upload_logic.h"
#include "pages/upload_progress.h"
#include "pages/web_page.h"
#include "protocol/frame.h"
#include "tests/support/gui_test.h"
#include "tests/support/test_data.h"

using namespace kolmara;
using namespace kolmara::test;

class UploadPagesTest : public CGuiTest {
  Q_OBJECT

 private:
  NotificationQueue m_loginQueue;
  std::unique_ptr<QTemporaryDir> m_dir;

  // A file beginning with `head`, `size` bytes long (a hole past the head).
  QString MakeFile(const QString& name, const QByteArray& head, qint64 size) {
    const QString path = m_dir->filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
    f.write(head.left(std::min<qint64>(size, head.size())));
    f.resize(size);
    return path;
  }
  CWebPage* Web() { return static_cast<CWebPage*>(m_window->Page(6)); }
  CFirmwarePage* Firmware() { return static_cast<CFirmwarePage*>(m_window->Page(7)); }

 private slots:
  void init() {
    CGuiTest::init();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(StartDevice());
    m_store->m_pConnection = std::make_unique<CMySocket>(m_store.get());
    m_loginQueue.Clear();
    QVERIFY(m_store->m_pConnection->Connect(&m_loginQueue, QStringLiteral("127.0.0.1"), m_device->Port()));
    QVERIFY(m_store->m_pConnection->SendLogin("admin", "admin"));
    const auto login = m_loginQueue.WaitFor(kNotifyLogin, std::chrono::seconds(5));
    QVERIFY(login && login->value > 100);
    OpenWindow();
    // The first tab's information block names the device and its engine.
    QTRY_COMPARE(m_store->m_strDeviceName, QStringLiteral("QXPB4K"));
    QCOMPARE(m_store->m_strEngineVersion, QStringLiteral("24.02.01"));
  }

  void cleanup() {
    CGuiTest::cleanup();
    m_dir.reset();
  }

  void webPageChecksThePathAndTheSize() {
    m_window->TabControl()->setCurrentIndex(6);
    auto* path = test::Find<QLineEdit>(Web(), "webPathEdit");
    QVERIFY(path->isReadOnly());
    QCOMPARE(test::Find<QPushButton>(Web(), "webUploadButton")->text(), U("zip 파일 업로드"));

    Web()->OnUpload();
    QCOMPARE(m_prompt->Messages(), QStringList{U(kMsgChooseFile)});

    // Cancelled: the edit keeps what it had.
    m_prompt->QueueFile(std::nullopt);
    Web()->OnBrowse();
    QVERIFY(path->text().isEmpty());
    QVERIFY(m_prompt->FileFilters().last().startsWith(U("zip파일")));

    const QString big = MakeFile("site.zip", "PK", 83886080);
    m_prompt->QueueFile(big);
    Web()->OnBrowse();
    QCOMPARE(path->text(), big);
    m_prompt->Clear();
    Web()->OnUpload();
    QCOMPARE(m_prompt->Messages(), QStringList{U(kMsgWebArchiveTooLarge)});
    QCOMPARE(m_device->UploadedBytes(), 0u);
  }

  // Before, a second press in the first moments sent the whole file again
  // behind the first. The peer counts what reaches the wire.
  void twoRapidPressesSendOneUpload() {
    ScriptedPeer peer;  // records bytes, answers nothing
    QVERIFY(peer.Listening());
    CGlobalData store;
    CRecordingPrompt prompt;
    store.m_pConnection = std::make_unique<CMySocket>(&store);
    QVERIFY(store.m_pConnection->Connect(nullptr, QStringLiteral("127.0.0.1"), peer.Port()));
    CKolmaraSettingDlg window(store, prompt);
    window.show();
    window.TabControl()->setCurrentIndex(6);
    auto* page = static_cast<CWebPage*>(window.Page(6));
    auto* button = test::Find<QPushButton>(page, "webUploadButton");
    // The information request of the first tab, then nothing more.
    QTRY_VERIFY(!peer.Received().empty());
    QTest::qWait(100);
    const std::size_t before = peer.Received().size();

    const qint64 size = 8 * 1024 * 1024;
    prompt.QueueFile(MakeFile("site.zip", "PK", size));
    page->OnBrowse();
    bool dialogShown = false, buttonDisabled = false, pressedAgain = false;
    // Runs inside the upload's own event loop, as a second press would.
    QTimer::singleShot(0, [&] {
      auto* dialog = window.findChild<CUploadProgressDlg*>();
      dialogShown = dialog && dialog->isVisible();
      buttonDisabled = !button->isEnabled();
      QTest::mouseClick(button, Qt::LeftButton);
      page->OnUpload();  // even a call past the disabled button
      pressedAgain = true;
    });
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(pressedAgain);
    QVERIFY(dialogShown);
    QVERIFY(buttonDisabled);
    QVERIFY(button->isEnabled());  // the upload is over

    const Bytes got = peer.WaitReceived(before + static_cast<std::size_t>(size));
    QVERIFY(got.size() >= before + static_cast<std::size_t>(size));
    QTest::qWait(300);
    const std::size_t sent = peer.Received().size() - before;
    QVERIFY2(sent < static_cast<std::size_t>(size) + 4096, qPrintable(QString::number(sent)));
    QVERIFY(prompt.Messages().isEmpty());
  }

  // An empty archive is a bare header; the device answers and the
  // connection stays up.
  void webPageSendsAnEmptyArchiveAsABareHeader() {
    const QString empty = MakeFile("empty.zip", {}, 0);
    m_prompt->QueueFile(empty);
    Web()->OnBrowse();
    Web()->OnUpload();
    QTRY_VERIFY(m_prompt->Messages().contains(U("WEB Page 업로드가 완료되었습니다.")));
    const device::DeviceState s = m_device->State();
    QCOMPARE(s.lastUploadCode, std::uint8_t{CMD_UPLOAD_WEB});
    QCOMPARE(s.lastUploadLength, 0u);
    QVERIFY(m_store->m_pConnection->IsConnected());
  }

  void firmwarePageShowsTheEngineVersionAndFiltersByIt() {
    m_window->TabControl()->setCurrentIndex(7);
    QCOMPARE(test::Find<QLabel>(Firmware(), "engineVersionLabel")->text(),
             QStringLiteral("(Current Server Engine Version : 24.02.01)"));
    m_prompt->QueueFile(std::nullopt);
    Firmware()->OnBrowse();
    QVERIFY(m_prompt->FileFilters().last().startsWith(U("flashbin파일 (*.flashbin)")));
    m_store->m_strEngineVersion = QStringLiteral("23.12.31");
    m_prompt->QueueFile(std::nullopt);
    Firmware()->OnBrowse();
    QVERIFY(m_prompt->FileFilters().last().startsWith(U("bin파일 (*.bin)")));
  }

  // bin, then flashbin, then another bin: the six fields follow the kind,
  // and come back with the new file's texts.
  void firmwareHeaderFieldsFollowTheChosenFile() {
    auto* server = test::Find<QLineEdit>(Firmware(), "binServerEdit");
    auto* edition = test::Find<QLineEdit>(Firmware(), "binEditionEdit");
    auto* label = test::Find<QLabel>(Firmware(), "binCallLiteLabel");
    auto* button = test::Find<QPushButton>(Firmware(), "firmwareUploadButton");

    m_prompt->QueueFile(MakeFile("a.bin", BinHead('O', "23.11.07", "3.2.9"), 4096));
    Firmware()->OnBrowse();
    QVERIFY(m_prompt->Messages().isEmpty());  // KolmaraPro on a QXPB4K
    QCOMPARE(edition->text(), QStringLiteral("KolmaraPro"));
    QCOMPARE(server->text(), QStringLiteral("23.11.07"));
    QCOMPARE(test::Find<QLineEdit>(Firmware(), "binFirmwareEdit")->text(), QStringLiteral("3.2.9"));
    QCOMPARE(test::Find<QLineEdit>(Firmware(), "binCallLiteEdit")->text(), QStringLiteral("1.9"));
    QVERIFY(!server->isHidden() && !label->isHidden());
    QCOMPARE(button->text(), U("bin 파일 업로드"));

    m_prompt->QueueFile(MakeFile("b.flashbin", "F", 4096));
    Firmware()->OnBrowse();
    QCOMPARE(Firmware()->ImageKind(), FirmwareImageKind::kFlashbin);
    QVERIFY(server->isHidden() && edition->isHidden() && label->isHidden());
    QCOMPARE(button->text(), U("flashbin 파일 업로드"));

    m_prompt->QueueFile(MakeFile("c.bin", BinHead('E', "24.01.02", "3.4.0"), 4096));
    Firmware()->OnBrowse();
    QVERIFY(!server->isHidden() && !label->isHidden());
    QCOMPARE(server->text(), QStringLiteral("24.01.02"));
    QCOMPARE(edition->text(), QStringLiteral("KolmaraStandard"));
    QCOMPARE(m_prompt->Messages(),
             QStringList{U("Invalid KolmaraQX firmware file. Please select KolmaraPro firmware file.")});
    QCOMPARE(button->text(), U("bin 파일 업로드"));

    // The choice only informed: the upload refuses the edition itself.
    m_prompt->Clear();
    m_prompt->QueueAnswer(true);
    Firmware()->OnUpload();
    QCOMPARE(m_prompt->Messages(),
             QStringList{U("Invalid KolmaraQX firmware file. Please select KolmaraPro firmware file.")});
    QCOMPARE(m_device->UploadedBytes(), 0u);
  }

  void firstByteXEmptiesThePath() {
    auto* path = test::Find<QLineEdit>(Firmware(), "firmwarePathEdit");
    m_prompt->QueueFile(MakeFile("x.bin", BinHead('X', "1", "2"), 4096));
    Firmware()->OnBrowse();
    QVERIFY(path->text().isEmpty());
    QCOMPARE(m_prompt->Messages(), QStringList{U(kMsgInvalidFirmware)});
    Firmware()->OnUpload();
    QCOMPARE(m_prompt->Messages().last(), U(kMsgChooseFile));
    QVERIFY(m_prompt->Questions().isEmpty());
  }

  void answeringNoSendsNothing() {
    m_prompt->QueueFile(MakeFile("ok.bin", BinHead('O', "1", "2"), 4096));
    Firmware()->OnBrowse();
    m_prompt->QueueAnswer(false);
    Firmware()->OnUpload();
    QCOMPARE(m_prompt->Questions(), QStringList{U(kQuestionUploadFirmware)});
    QVERIFY(m_prompt->Messages().isEmpty());
    QTest::qWait(50);
    QCOMPARE(m_device->UploadedBytes(), 0u);
  }

  void tooSmallFirmwareIsRefusedAfterTheQuestion() {
    m_prompt->QueueFile(MakeFile("small.bin", BinHead('O', "1", "2"), 1023));
    Firmware()->OnBrowse();
    m_prompt->QueueAnswer(true);
    Firmware()->OnUpload();
    QCOMPARE(m_prompt->Messages(), QStringList{U(kMsgFirmwareSize)});
    QCOMPARE(m_device->UploadedBytes(), 0u);
  }

  // The image streams from disk on a worker: the window's own timer keeps
  // firing while the progress dialog is up, and the device's answer arrives
  // through the dispatch as usual.
  // A device that takes the login and then reads nothing: the upload stalls
  // with the socket buffers full. The window's thread keeps answering its
  // timer, a tab's request gives up at once instead of waiting behind the
  // upload, and after the send limit the connection ends, the progress
  // dialog closes and the window ends with the lost connection's message.
  void aStalledUploadNeverFreezesTheWindowAndEndsIt() {
    m_window.reset();
    m_store.reset();
    std::atomic<bool> release{false};
    test::ScriptedPeer peer(test::ScriptedPeer::Silent());
    peer.SetScript([&](const test::PeerFrame& f) -> std::optional<std::vector<test::PeerReply>> {
      if (f.code != CMD_LOGIN) return std::vector<test::PeerReply>{};
      if (!peer.Send(EncodeFrame(CMD_LOGIN, 110))) return std::nullopt;
      for (int i = 0; i < 6000 && !release.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return std::nullopt;
    });
    m_store = std::make_unique<CGlobalData>();
    m_store->m_pConnection = std::make_unique<CMySocket>(m_store.get());
    m_store->m_pConnection->SetSendTimeout(std::chrono::milliseconds(1500));
    m_loginQueue.Clear();
    QVERIFY(m_store->m_pConnection->Connect(&m_loginQueue, QStringLiteral("127.0.0.1"), peer.Port()));
    QVERIFY(m_store->m_pConnection->SendLogin("admin", "admin"));
    QVERIFY(m_loginQueue.WaitFor(kNotifyLogin, std::chrono::seconds(5)));
    OpenWindow();
    const QString path = MakeFile("big.zip", "PK", 48 * 1024 * 1024);
    m_prompt->QueueFile(path);
    m_window->TabControl()->setCurrentIndex(6);
    Web()->OnBrowse();

    int ticksWhileUploading = 0;
    qint64 slowestTabSwitchMs = 0;
    QTimer timer;
    timer.setInterval(20);
    connect(&timer, &QTimer::timeout, [&] {
      auto* dialog = m_window->findChild<CUploadProgressDlg*>();
      if (!dialog || !dialog->isVisible()) return;
      ++ticksWhileUploading;
      if (ticksWhileUploading % 10 == 0) {
        // A tab sends its read request from this thread.
        QElapsedTimer t;
        t.start();
        m_window->TabControl()->setCurrentIndex(ticksWhileUploading % 20 == 0 ? 2 : 3);
        slowestTabSwitchMs = std::max(slowestTabSwitchMs, t.elapsed());
      }
    });
    timer.start();
    QElapsedTimer took;
    took.start();
    Web()->OnUpload();
    timer.stop();
    release = true;

    QVERIFY2(ticksWhileUploading >= 20, qPrintable(QString::number(ticksWhileUploading)));
    QVERIFY2(slowestTabSwitchMs < 500, qPrintable(QString::number(slowestTabSwitchMs)));
    QVERIFY2(took.elapsed() < 20000, qPrintable(QString::number(took.elapsed())));
    QVERIFY(!m_store->m_pConnection->IsConnected());
    QTRY_VERIFY(m_prompt->Messages().contains(U(kMsgConnectionClosed)));
    QTRY_VERIFY(!m_window->isVisible());
    QVERIFY(!m_window->findChild<CUploadProgressDlg*>());
  }

  // Browse reads the image's head: a FIFO, a device or a folder is refused by
  // name at once instead of blocking the window's thread in open().
  void browsingWhatIsNoRegularFileIsRefusedAtOnce() {
    const QString fifo = m_dir->filePath(QStringLiteral("image.fifo"));
    QVERIFY(::mkfifo(fifo.toLocal8Bit().constData(), 0600) == 0);
    for (const QString& path : {fifo, QStringLiteral("/dev/zero"), m_dir->path()}) {
      m_prompt->Clear();
      m_prompt->QueueFile(path);
      QElapsedTimer t;
      t.start();
      Firmware()->OnBrowse();
      QVERIFY2(t.elapsed() < 1000, qPrintable(path));
      QCOMPARE(m_prompt->Messages(), QStringList{CannotOpenMessage(path)});
    }
  }

  void fiftyMegabyteImageArrivesByteForByteWhileTheWindowRuns() {
    QByteArray head = BinHead('O', "24.03.00", "3.5.0");
    const QString path = MakeFile("big.bin", head, 50 * 1024 * 1024);
    {
      // Not a hole only: a pattern through the whole file, so a lost or
      // misplaced chunk changes the digest.
      QFile f(path);
      QVERIFY(f.open(QIODevice::ReadWrite));
      QByteArray stripe(4096, '\0');
      for (qint64 offset = 1 << 20; offset < f.size(); offset += 1 << 20) {
        for (int i = 0; i < stripe.size(); ++i) stripe[i] = static_cast<char>((offset >> 20) * 31 + i);
        f.seek(offset);
        f.write(stripe);
      }
    }
    m_prompt->QueueFile(path);
    Firmware()->OnBrowse();
    m_prompt->QueueAnswer(true);

    int ticks = 0, ticksWhileUploading = 0;
    QTimer timer;
    timer.setInterval(2);
    connect(&timer, &QTimer::timeout, [&] {
      ++ticks;
      if (auto* dialog = m_window->findChild<CUploadProgressDlg*>(); dialog && dialog->isVisible())
        ++ticksWhileUploading;
    });
    timer.start();
    Firmware()->OnUpload();
    timer.stop();

    QVERIFY2(ticksWhileUploading >= 3, qPrintable(QString::number(ticksWhileUploading)));
    QTRY_VERIFY(m_prompt->Messages().contains(U("Firmware 업로드가 완료되었습니다.")));
    const device::DeviceState s = m_device->State();
    QCOMPARE(s.lastUploadCode, std::uint8_t{CMD_UPLOAD_FIRMWARE});
    QCOMPARE(s.lastUploadLength, std::uint64_t{50 * 1024 * 1024});
    QCOMPARE(s.lastUploadSha256, Sha256Of(path));
    QVERIFY(m_store->m_pConnection->IsConnected());
  }
};

QTEST_MAIN(UploadPagesTest)
#include "upload_pages_test.moc"
