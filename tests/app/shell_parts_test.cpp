// The resizer's arithmetic, the About box's version, and the prompt: real
// boxes as the administrator sees them, the recording double, the wait for
// open boxes and the current directory around file dialogs.
#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "app/about_dlg.h"
#include "app/dialog_resizer.h"
#include "kolmara_version.h"
#include "pages/prompt.h"
#include "tests/support/gui_test.h"

using namespace kolmara;
using namespace kolmara::test;

// Each slot builds its own owner widgets, resizer or prompt, so no state carries from one case to
// the next; every _data slot feeds the test of the same name one row at a time.
class ShellPartsTest : public CGuiTest {
  Q_OBJECT

 private slots:
  // Every row starts from a child recorded at (10, 20) 100 x 50 in a 400 x 300 owner. Each axis
  // scales by new size over reference size, and only when the owner grew on that axis: 800 x 300
  // doubles x and width (20, 200) and leaves y and height alone.
  void resizer_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("expected");
    // The column holds SizeKind as int, so resizer casts it back before the call.
    const int restored = int(SizeKind::kRestored);
    // Recorded (10, 20) 100 x 50 in a 400 x 300 window.
    QTest::newRow("same size") << restored << QSize(400, 300) << QRect(10, 20, 100, 50);
    // A width of 300 is below the reference 400, so the recorded rectangle comes back unchanged.
    QTest::newRow("narrower") << restored << QSize(300, 300) << QRect(10, 20, 100, 50);
    QTest::newRow("smaller both") << restored << QSize(200, 100) << QRect(10, 20, 100, 50);
    QTest::newRow("double width") << restored << QSize(800, 300) << QRect(20, 20, 200, 50);
    QTest::newRow("double height") << restored << QSize(400, 600) << QRect(10, 40, 100, 100);
    QTest::newRow("one and a half") << restored << QSize(600, 450) << QRect(15, 30, 150, 75);
    // The scale truncates: 100 * 439 / 400 = 109.75 gives 109, and 10 * 439 / 400 = 10.975 gives x
    // 10.
    QTest::newRow("truncated") << restored << QSize(439, 300) << QRect(10, 20, 109, 50);
    // The axes are independent: width 800 doubles x and width, while height 200 is below 300 and
    // keeps y and height as recorded.
    QTest::newRow("wider, lower") << restored << QSize(800, 200) << QRect(20, 20, 200, 50);
    // Maximised scales like restored: 1200 / 400 = 900 / 300 = 3 gives (30, 60) 300 x 150.
    QTest::newRow("maximised") << int(SizeKind::kMaximised) << QSize(1200, 900) << QRect(30, 60, 300, 150);
    // A minimised event ignores the size it carries, so 800 x 600 does not double the child.
    QTest::newRow("minimised") << int(SizeKind::kMinimised) << QSize(800, 600) << QRect(10, 20, 100, 50);
  }
  // Besides the scaled child, the owner holds a zero-height child and a grandchild. Both must keep
  // their geometry whatever the row does.
  void resizer() {
    QFETCH(int, kind);
    QFETCH(QSize, size);
    QFETCH(QRect, expected);
    QWidget owner;
    owner.resize(400, 300);
    auto* child = new QWidget(&owner);
    child->setGeometry(10, 20, 100, 50);
    auto* flat = new QWidget(&owner);  // no height: never touched
    flat->setGeometry(5, 5, 30, 0);
    auto* grandchild = new QWidget(child);  // not a direct child: never recorded
    grandchild->setGeometry(1, 2, 3, 4);

    DialogResizer resizer;
    resizer.RecordChildren(&owner);
    // Sizes that are not positive leave the reference unset, so a first event of 0 x 0 cannot
    // become the divisor.
    resizer.OnOwnerSize(SizeKind::kRestored, 0, 0);  // not positive: no reference yet
    QCOMPARE(resizer.ReferenceSize(), QSize(0, 0));
    // The first positive restored event sets the reference. Every later event scales against 400 x
    // 300.
    resizer.OnOwnerSize(SizeKind::kRestored, 400, 300);
    QCOMPARE(resizer.ReferenceSize(), QSize(400, 300));

    resizer.OnOwnerSize(static_cast<SizeKind>(kind), size.width(), size.height());
    QCOMPARE(child->geometry(), expected);
    QCOMPARE(flat->geometry(), QRect(5, 5, 30, 0));
    QCOMPARE(grandchild->geometry(), QRect(1, 2, 3, 4));
    // Later events, the row's own included, never move the reference.
    QCOMPARE(resizer.ReferenceSize(), QSize(400, 300));  // fixed after the first event
  }

  // The child is widened to (20, 20) 200 x 50 at 800 x 300. The minimised event of 160 x 30 must
  // leave that layout, not shrink it or return it to the recorded one.
  void minimisedLeavesTheLastLayout() {
    QWidget owner;
    auto* child = new QWidget(&owner);
    child->setGeometry(10, 20, 100, 50);
    DialogResizer resizer;
    resizer.RecordChildren(&owner);
    resizer.OnOwnerSize(SizeKind::kRestored, 400, 300);
    resizer.OnOwnerSize(SizeKind::kRestored, 800, 300);
    resizer.OnOwnerSize(SizeKind::kMinimised, 160, 30);
    QCOMPARE(child->geometry(), QRect(20, 20, 200, 50));
  }

  // The date column has the compiler's "Mmm dd yyyy" layout, and the text shows it as yyyy.mm.dd
  // with the month and day zero-padded to two digits.
  void aboutVersion_data() {
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("text");
    QTest::newRow("Feb 22 2024") << "Feb 22 2024" << U("KolmaraSetting, 버전 2024.02.22");
    // The compiler pads a one-digit day with a second blank.
    QTest::newRow("Feb  2 2024") << "Feb  2 2024" << U("KolmaraSetting, 버전 2024.02.02");
    // A one-digit day after a single blank parses the same as after the padded two blanks.
    QTest::newRow("Jan 1 2000") << "Jan 1 2000" << U("KolmaraSetting, 버전 2000.01.01");
    QTest::newRow("Dec 31 1999") << "Dec 31 1999" << U("KolmaraSetting, 버전 1999.12.31");
  }
  // The date is passed as a string_view whose length is set explicitly, so the parser must not
  // rely on a terminating zero.
  void aboutVersion() {
    QFETCH(QString, date);
    QFETCH(QString, text);
    // The byte array is kept in a named local so the view's pointer stays valid for the whole
    // call.
    const QByteArray latin = date.toLatin1();
    QCOMPARE(AboutVersionText(std::string_view(latin.constData(), latin.size())), text);
  }

  // The dialog takes its date as a string, so this test uses a fixed date rather than the build's.
  void aboutBoxShowsTheVersion() {
    CAboutDlg about(nullptr, "Feb 22 2024");
    QCOMPARE(about.windowTitle(), U("KolmaraSetting 정보"));
    QVERIFY(test::Find<QLabel>(&about, "versionLabel")->text().endsWith(QStringLiteral("2024.02.22")));
    // The release version is the one --version prints (packaging_version_KolmaraSetting).
    QCOMPARE(test::Find<QLabel>(&about, "releaseLabel")->text(),
             QStringLiteral("KolmaraSetting ") + QString::fromLatin1(kolmara::kProjectVersion));
    // This build's own date reads as a real date.
    const BuildDate built = ParseBuildDate(__DATE__);
    // The build's own date is only checked to fall in plausible ranges, because it changes with
    // every build.
    QVERIFY(built.year >= 2024 && built.month >= 1 && built.month <= 12 && built.day >= 1 && built.day <= 31);
  }

  // Nothing passed to Message differs between rows except the text. The expected icon therefore
  // follows from the message alone.
  void qtMessageBoxLooksAsExpected_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("expectedIcon");
    QTest::newRow("refusal") << U("서버에 연결할 수 없습니다.") << int(QMessageBox::Warning);
    QTest::newRow("success") << U("WOL이 설정 되었습니다.") << int(QMessageBox::Information);
    QTest::newRow("failure") << U("WOL이 설정이 실패하였습니다.") << int(QMessageBox::Warning);
  }
  // Message does not return until its modal box closes. A zero-delay timer therefore runs inside
  // the box's event loop, reads the box and clicks Ok to let Message return.
  void qtMessageBoxLooksAsExpected() {
    QFETCH(QString, message);
    QFETCH(int, expectedIcon);
    CQtPrompt prompt;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    // The timer must be armed before the blocking call; armed afterwards, it would fire only once
    // the box had already gone.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // If no modal message box is active, nothing is read or clicked. The empty title then fails
      // the first compare.
      if (!box) return;
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      for (QAbstractButton* b : box->buttons()) buttons << b->text();
      box->button(QMessageBox::Ok)->click();
    });
    prompt.Message(nullptr, message);
    QCOMPARE(title, QStringLiteral("KolmaraSetting"));
    QCOMPARE(text, message);
    QCOMPARE(int(icon), expectedIcon);
    // Exactly one button, the Ok that the timer clicks.
    QCOMPARE(buttons.size(), 1);
  }

  void qtQuestionIsYesOrNo_data() {
    QTest::addColumn<int>("press");  // 0 Yes, 1 No, 2 Escape
    QTest::addColumn<bool>("answer");
    QTest::newRow("yes") << 0 << true;
    QTest::newRow("no") << 1 << false;
    QTest::newRow("escape") << 2 << false;
  }
  // Yes answers true; No and Escape both answer false. The box must carry a question icon and
  // exactly two buttons.
  void qtQuestionIsYesOrNo() {
    QFETCH(int, press);
    QFETCH(bool, answer);
    CQtPrompt prompt;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttonCount = 0;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      icon = box->icon();
      buttonCount = box->buttons().size();
      if (press == 0) box->button(QMessageBox::Yes)->click();
      if (press == 1) box->button(QMessageBox::No)->click();
      // There is no escape button to click, so Escape is sent as a key press; the box treats it as
      // No.
      if (press == 2) QTest::keyClick(box, Qt::Key_Escape);
    });
    QCOMPARE(prompt.Question(nullptr, QStringLiteral("?")), answer);
    QCOMPARE(icon, QMessageBox::Question);
    QCOMPARE(buttonCount, 2);
  }

  // The recording prompt answers from queues filled in advance and keeps every question, filter
  // and message in order.
  void recordingPromptAnswersFromItsQueues() {
    CRecordingPrompt prompt;
    prompt.QueueAnswer(true);
    QVERIFY(prompt.Question(nullptr, QStringLiteral("first")));
    // With the answer queue empty, Question answers No and still records its text.
    QVERIFY(!prompt.Question(nullptr, QStringLiteral("second")));  // empty queue: No
    QCOMPARE(prompt.Questions(), (QStringList{"first", "second"}));
    prompt.QueueFile(QStringLiteral("/tmp/a.csv"));
    QCOMPARE(prompt.OpenFile(nullptr, QStringLiteral("CSV (*.csv)")), std::optional<QString>("/tmp/a.csv"));
    // With the file queue empty, SaveFile returns no path, as a cancelled dialog does.
    QCOMPARE(prompt.SaveFile(nullptr, QStringLiteral("CSV (*.csv)"), "wol.csv"), std::optional<QString>());
    // One filter was recorded by each of the two dialogs, so both count.
    QCOMPARE(prompt.FileFilters().size(), 2);
    prompt.Message(nullptr, QStringLiteral("one"));
    prompt.Message(nullptr, QStringLiteral("two"));
    QCOMPARE(prompt.Messages(), (QStringList{"one", "two"}));
    QCOMPARE(prompt.OpenBoxes(), 0);
  }

  // The prompt is told to move into another directory during its dialogs. After each dialog, open
  // or save, the process's current directory must be the one it had before.
  void fileDialogsPutTheCurrentDirectoryBack() {
    QTemporaryDir before, inside;
    const QString saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(before.path()));
    CRecordingPrompt prompt;
    prompt.ChangeDirectoryInDialogs(inside.path());
    prompt.QueueFile(QStringLiteral("x.bin"));
    QCOMPARE(prompt.OpenFile(nullptr, QStringLiteral("*.bin")), std::optional<QString>("x.bin"));
    // The compare uses the canonical form of the expected path, since the temporary path may reach
    // the directory through a link.
    QCOMPARE(QDir::currentPath(), QDir(before.path()).canonicalPath());
    prompt.SaveFile(nullptr, QStringLiteral("*.csv"), QStringLiteral("a.csv"));
    QCOMPARE(QDir::currentPath(), QDir(before.path()).canonicalPath());
    // Put the starting directory back so the tests that follow run where they began.
    QDir::setCurrent(saved);
  }

  // The order traced: the outer box opens and runs its hook. The inner Message waits behind it and
  // returns at once, giving "inner asked". When the outer box closes, the inner one is shown and
  // runs its hook. The action it registered then waits until that box also closes.
  void whenNoBoxOpenWaitsForTheOutermostBox() {
    CRecordingPrompt prompt;
    QStringList order;
    prompt.DuringNextMessage([&] {
      order << "outer open";
      prompt.DuringNextMessage([&] {
        prompt.WhenNoBoxOpen([&] { order << "action"; });
        order << "inner open";
      });
      prompt.Message(nullptr, QStringLiteral("inner"));  // waits: returns at once
      order << "inner asked";
    });
    prompt.Message(nullptr, QStringLiteral("outer"));
    order << "outer closed";
    QCOMPARE(order, (QStringList{"outer open", "inner asked", "inner open", "action", "outer closed"}));
    // The inner box waited instead of opening on top of the outer one, so there was never more
    // than one box open at a time.
    QCOMPARE(prompt.DeepestNesting(), 1);

    bool now = false;
    // With no box open, the action runs at once, inside the call.
    prompt.WhenNoBoxOpen([&] { now = true; });
    QVERIFY(now);
  }

  // What arrives while a box is open waits in one line behind it: messages
  // once per text and at most a bound of them, actions always and in their
  // place; an action may drop what waits behind it (a window that ends).
  void whatArrivesDuringABoxWaitsItsTurn_data() {
    // "!drop" calls DropWaiting from inside its action, discarding everything that waits behind
    // it.
    QTest::addColumn<QStringList>("during");  // "!x": an action that records x; "!drop": one that drops the rest
    QTest::addColumn<QStringList>("shown");   // messages, in order, after "first"
    QTest::addColumn<QStringList>("ran");
    QTest::newRow("in order") << QStringList{"a", "b", "c"} << QStringList{"a", "b", "c"} << QStringList{};
    // From a, b, a, a, b only the first a and the first b are shown; each later repeat of a text
    // already waiting is discarded.
    QTest::newRow("repeats once") << QStringList{"a", "b", "a", "a", "b"} << QStringList{"a", "b"} << QStringList{};
    // The open box's own text may wait once more behind it, but only once.
    QTest::newRow("the open box's text may wait once") << QStringList{"first", "first"} << QStringList{"first"}
                                                       << QStringList{};
    QTest::newRow("action keeps its place") << QStringList{"a", "!x", "b"} << QStringList{"a", "b"} << QStringList{"x"};
    // a is shown and the drop action runs. b and the action y are discarded, so y never runs.
    QTest::newRow("an ending drops what is behind it")
        << QStringList{"a", "!drop", "b", "!y"} << QStringList{"a"} << QStringList{"drop"};
    // Forty messages followed by an action: only the first kMaxWaitingMessages are shown, and the
    // action after them still runs.
    QStringList many, bounded;
    for (int i = 0; i < 40; ++i) many << QString::number(i);
    for (int i = 0; i < int(IPrompt::kMaxWaitingMessages); ++i) bounded << QString::number(i);
    QTest::newRow("bounded") << (many + QStringList{"!x"}) << bounded << QStringList{"x"};
  }
  // The hook runs while "first" is open. Every item it adds waits, and once the box closes they
  // are replayed in the order given.
  void whatArrivesDuringABoxWaitsItsTurn() {
    QFETCH(QStringList, during);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, ran);
    CRecordingPrompt prompt;
    QStringList actions;
    prompt.DuringNextMessage([&] {
      for (const QString& item : during) {
        if (!item.startsWith('!')) {
          prompt.Message(nullptr, item);
          continue;
        }
        const QString name = item.mid(1);
        // name is captured by value because the action runs after this loop iteration, and the
        // local it comes from, has ended.
        prompt.WhenNoBoxOpen([&prompt, &actions, name] {
          actions << name;
          if (name == QLatin1String("drop")) prompt.DropWaiting();
        });
      }
      // Inside the open box nothing waiting has been shown yet and no action has run.
      QCOMPARE(prompt.Messages(), QStringList{"first"});  // nothing shown inside the box
      QVERIFY(actions.isEmpty());
    });
    prompt.Message(nullptr, QStringLiteral("first"));
    QCOMPARE(prompt.Messages(), QStringList{"first"} + shown);
    QCOMPARE(actions, ran);
    QCOMPARE(prompt.DeepestNesting(), 1);
    // By the end, every waiting item has been shown, run or dropped, and no box is left open.
    QCOMPARE(prompt.Waiting(), std::size_t{0});
    QCOMPARE(prompt.OpenBoxes(), 0);
  }

  // A message whose window went while it waited has nowhere to be shown.
  void aWaitingMessageOfAWindowThatWentIsDropped() {
    // The window is deleted while its message waits, so that message is dropped; the message for
    // no window is still shown.
    CRecordingPrompt prompt;
    auto* window = new QWidget;
    prompt.DuringNextMessage([&] {
      prompt.Message(window, QStringLiteral("for the window"));
      prompt.Message(nullptr, QStringLiteral("for anyone"));
      delete window;
    });
    prompt.Message(nullptr, QStringLiteral("first"));
    QCOMPARE(prompt.Messages(), (QStringList{"first", "for anyone"}));
  }
};

// The generated main builds the application, runs every slot in order and exits with the failure
// count.
QTEST_MAIN(ShellPartsTest)
#include "shell_parts_test.moc"
