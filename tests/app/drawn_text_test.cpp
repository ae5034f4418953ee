// The screenshot check: a grabbed field that holds text must show some of it.
// The rows that must pass are also what fails in an environment whose dialog
// font puts line-edit text outside the box (a Wine prefix without a Korean
// font: every field drew empty while labels and buttons drew fine).
#include <QLineEdit>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>

#include "tests/support/drawn_text.h"

using kolmara::test::LineEditsShowingNoText;

class DrawnTextTest : public QObject {
  Q_OBJECT

  enum Field { kPlain, kReadOnly, kDisabled, kPassword, kOneDigit, kInkLikeBackground, kTextBelowTheBox, kEmpty, kHidden };

 private slots:
  void fieldShowsItsText_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("reported");
    QTest::newRow("address") << int(kPlain) << QStringLiteral("127.0.0.1:9501") << false;
    QTest::newRow("Korean") << int(kPlain) << QStringLiteral("사무실 PC") << false;
    QTest::newRow("read-only version") << int(kReadOnly) << QStringLiteral("3.5.0") << false;
    QTest::newRow("disabled, grey") << int(kDisabled) << QStringLiteral("admin") << false;
    QTest::newRow("password dots") << int(kPassword) << QStringLiteral("secret") << false;
    QTest::newRow("one narrow digit") << int(kOneDigit) << QStringLiteral("1") << false;
    QTest::newRow("text in the background colour") << int(kInkLikeBackground) << QStringLiteral("admin") << true;
    QTest::newRow("text placed below the box") << int(kTextBelowTheBox) << QStringLiteral("127.0.0.1") << true;
    QTest::newRow("empty: nothing to show") << int(kEmpty) << QString() << false;
    QTest::newRow("hidden: not in the picture") << int(kHidden) << QStringLiteral("admin") << false;
  }
  void fieldShowsItsText() {
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(bool, reported);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit(text);
    edit->setObjectName(QStringLiteral("fieldUnderTest"));
    layout->addWidget(edit);
    switch (Field(field)) {
      case kReadOnly: edit->setReadOnly(true); break;
      case kDisabled: edit->setEnabled(false); break;
      case kPassword: edit->setEchoMode(QLineEdit::Password); break;
      case kInkLikeBackground: {
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Text, palette.color(QPalette::Base));
        edit->setPalette(palette);
        break;
      }
      case kTextBelowTheBox: {
        // Where a font that claims a line far taller than the box puts it.
        const int height = edit->sizeHint().height();
        edit->setFixedHeight(height);
        edit->setTextMargins(0, 4 * height, 0, 0);
        break;
      }
      case kHidden: edit->hide(); break;
      case kPlain:
      case kOneDigit:
      case kEmpty: break;
    }
    window.resize(240, 60);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QStringList blank = LineEditsShowingNoText(window, window.grab().toImage());
    if (reported) {
      QCOMPARE(blank.size(), 1);
      QVERIFY2(blank.first().startsWith(QStringLiteral("fieldUnderTest")), qPrintable(blank.first()));
    } else {
      QVERIFY2(blank.isEmpty(), qPrintable(blank.join(QStringLiteral("; "))));
    }
  }

  // The check is given a grab of the field itself as well as of a window.
  void aFieldGrabbedAlone() {
    QLineEdit edit(QStringLiteral("qx-seoul-office"));
    edit.resize(200, edit.sizeHint().height());
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    QVERIFY(LineEditsShowingNoText(edit, edit.grab().toImage()).isEmpty());
    QPalette palette = edit.palette();
    palette.setColor(QPalette::Text, palette.color(QPalette::Base));
    edit.setPalette(palette);
    QCOMPARE(LineEditsShowingNoText(edit, edit.grab().toImage()).size(), 1);
  }
};

QTEST_MAIN(DrawnTextTest)
#include "drawn_text_test.moc"
