// The window in both languages against the substitute device with its
// sample tables: in English no visible caption, heading, button or message of
// the login window, the eight pages or the About box holds Hangul; in Korean
// the source texts show as they are. Device texts (the sample tables' Korean
// names) are the device's and stay as they came.
#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

#include "app/about_dlg.h"
#include "app/kolmara_setting_app.h"
#include "app/kolmara_setting_dlg.h"
#include "app/login_dlg.h"
#include "connection/global_data.h"
#include "device/sim_device.h"
#include "pages/account_page.h"
#include "pages/centerid_page.h"
#include "pages/network_page.h"
#include "pages/reply_messages_logic.h"
#include "pages/translation.h"
#include "pages/wol_logic.h"
#include "pages/wol_page.h"
#include "protocol/catalogue.h"
#include "tests/support/gui_test.h"
#include "tests/support/test_data.h"

using namespace kolmara;
using namespace kolmara::test;

namespace {

// Every text the window shows of its own, with where it was found. Edits
// and list rows hold the device's data and are left out; column heads,
// captions, titles, tooltips and the chosen entry of a drop-down are in.
QStringList VisibleTexts(QWidget* top) {
  QStringList texts;
  auto add = [&texts](const QWidget* w, const QString& what, const QString& text) {
    if (!text.isEmpty()) texts << QStringLiteral("%1 %2: %3").arg(w->objectName(), what, text);
  };
  QList<QWidget*> widgets = top->findChildren<QWidget*>();
  widgets.prepend(top);
  for (QWidget* w : widgets) {
    if (!w->isVisibleTo(top) && w != top) continue;
    if (w->isWindow()) add(w, QStringLiteral("title"), w->windowTitle());
    add(w, QStringLiteral("tooltip"), w->toolTip());
    if (auto* label = qobject_cast<QLabel*>(w)) add(w, QStringLiteral("label"), label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(w)) add(w, QStringLiteral("button"), button->text());
    if (auto* group = qobject_cast<QGroupBox*>(w)) add(w, QStringLiteral("group"), group->title());
    if (auto* combo = qobject_cast<QComboBox*>(w)) add(w, QStringLiteral("combo"), combo->currentText());
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
      add(w, QStringLiteral("placeholder"), edit->placeholderText());
      // The one edit whose text the program words itself.
      if (w->objectName() == QLatin1String("capacityLabel")) add(w, QStringLiteral("edit"), edit->text());
    }
    if (auto* tabs = qobject_cast<QTabWidget*>(w))
      for (int i = 0; i < tabs->count(); ++i) add(w, QStringLiteral("tab"), tabs->tabText(i));
    if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
      for (int i = 0; i < tree->columnCount(); ++i) {
        if (tree->isColumnHidden(i)) continue;
        add(w, QStringLiteral("column"), tree->headerItem()->text(i));
        add(w, QStringLiteral("column tip"), tree->headerItem()->toolTip(i));
      }
      // The view-ID list's prohibition cells are the program's words, not the device's.
      if (w->objectName() == QLatin1String("viewIdList"))
        for (int row = 0; row < tree->topLevelItemCount(); ++row)
          for (int column = 6; column < tree->columnCount(); ++column)
            add(w, QStringLiteral("cell"), tree->topLevelItem(row)->text(column));
    }
  }
  return texts;
}

QStringList WithHangul(const QStringList& texts) {
  QStringList found;
  for (const QString& t : texts)
    if (HasHangul(t.section(QStringLiteral(": "), 1))) found << t;
  return found;
}

bool Contains(const QStringList& texts, const QString& text) {
  for (const QString& t : texts)
    if (t.section(QStringLiteral(": "), 1) == text) return true;
  return false;
}

}  // namespace

class LanguageTest : public CGuiTest {
  Q_OBJECT

 private:
  // Logs in through the login window and walks every tab; returns the texts
  // seen (login window, each page, the About box) and the messages that a
  // few refused inputs produce.
  QStringList Walk(QStringList* messages) {
    QStringList seen;
    CLoginDlg login(*m_store, *m_prompt);
    login.SetFields(QStringLiteral("127.0.0.1:%1").arg(m_device->Port()), QStringLiteral("admin"),
                    QStringLiteral("admin"));
    login.show();
    seen << VisibleTexts(&login);
    login.OnLoginButton();
    if (!QTest::qWaitFor([&] { return login.result() == QDialog::Accepted; }, 10000)) {
      qWarning() << "login did not succeed:" << m_prompt->Messages();
      return {};
    }
    login.HandOver();

    CKolmaraSettingDlg main(*m_store, *m_prompt);
    main.show();
    for (int i = 0; i < kTabCount; ++i) {
      main.TabControl()->setCurrentIndex(i);
      // The tables with the sample data's Korean names come in first.
      for (const char* list : {"viewIdList", "wolList"})
        if (auto* rows = main.Page(i)->findChild<QTreeWidget*>(QString::fromLatin1(list)))
          QTest::qWaitFor([&] { return rows->topLevelItemCount() > 0; }, 5000);
      seen << VisibleTexts(&main);
    }
    // Refusals from the pages' checks, and a device reply's message.
    test::Find<QPushButton>(&main, "changeButton")->click();
    static_cast<CCenteridPage*>(main.Page(2))->OnAdd();
    static_cast<CWolPage*>(main.Page(3))->OnAdd();
    test::Edit(&main, "ddnsNameEdit")->clear();
    static_cast<CNetworkPage*>(main.Page(4))->OnCheckDdnsId();
    main.OnReplyNotification(Notification{kNotifyWolWritten, 101, std::nullopt});
    *messages = m_prompt->Messages();

    CAboutDlg about(&main);
    about.show();
    seen << VisibleTexts(&about);
    return seen;
  }

 private slots:
  void init() {
    CGuiTest::init();
    device::SimConfig config;
    config.sampleData = true;
    QVERIFY(StartDevice(config));
  }

  void cleanup() {
    CGuiTest::cleanup();
    QVERIFY(UseLanguage(Language::kKorean));
  }

  void englishShowsNoHangul() {
    QVERIFY(UseLanguage(Language::kEnglish));
    QStringList messages;
    const QStringList seen = Walk(&messages);
    QVERIFY(seen.size() > 100);
    QCOMPARE(WithHangul(seen), QStringList());
    QCOMPARE(messages.size(), 5);
    QCOMPARE(WithHangul(messages), QStringList());
    QCOMPARE(messages.back(), QStringLiteral("The Wake-on-LAN list has been saved."));
    QVERIFY(Contains(seen, QStringLiteral("Administrator ID")));
    QVERIFY(Contains(seen, QStringLiteral("Save and Restart")));
    QVERIFY(Contains(seen, QStringLiteral("Max View IDs: 10")));
  }

  void koreanShowsTheSourceTexts() {
    QVERIFY(UseLanguage(Language::kKorean));
    QStringList messages;
    const QStringList seen = Walk(&messages);
    for (const char* text : {"관리자 아이디", "비 밀 번 호", "Kolmara QX 주소", "관리자 ID 및 Password 변경", "변  경",
                             "파일전송금지", "적 용 하 기", "저장 및 재부팅", "(기본값 : TCP 9500)", "Dynamic DNS 서비스",
                             "업데이트 진행율", "Control 서버", "zip 파일 업로드", "펌웨어파일 업로드", "KolmaraSetting 정보",
                             "Product Summary", "Wake On Lan", "한국어", "Max View ID : 10 개", "파일전송", "금지"})
      QVERIFY2(Contains(seen, U(text)), text);
    QCOMPARE(messages, (QStringList{U("관리자 아이디를 입력하세요."), U("GroupNumber을 선택하세요."),
                                    U("MacAddress를 입력하세요."), U("DDNS ID를 입력하세요."),
                                    U("WOL이 설정 되었습니다.")}));
  }

  // A device's own texts go on the wire and come back as they are, in
  // either language: the sample table's Korean names stay in the list.
  void deviceTextsAreNotTranslated() {
    QVERIFY(UseLanguage(Language::kEnglish));
    QStringList messages;
    Walk(&messages);
    QVERIFY(m_store->m_nWolCount > 0);
    bool koreanName = false;
    for (const WolRow& row : ListWolEntries(*m_store)) koreanName |= HasHangul(row.name);
    QVERIFY(koreanName);
  }

  // The login window's choice shows at once, is remembered and wins over
  // nothing else given; --lang and KOLMARA_LANG go before it.
  void loginWindowChoiceIsRememberedAndApplied() {
    CLoginDlg login(*m_store, *m_prompt);
    login.show();
    auto* combo = test::Find<QComboBox>(&login, "languageCombo");
    QVERIFY(combo);
    QCOMPARE(combo->currentText(), U("한국어"));
    QVERIFY(!WithHangul(VisibleTexts(&login)).isEmpty());
    const int english = combo->findData(QStringLiteral("en"));
    QVERIFY(english >= 0);
    combo->setCurrentIndex(english);
    emit combo->activated(english);
    QCOMPARE(CurrentLanguage(), Language::kEnglish);
    QCOMPARE(WithHangul(VisibleTexts(&login)), QStringList());
    QCOMPARE(login.windowTitle(), QStringLiteral("KolmaraSetting Login"));
    QCOMPARE(Profile().value(QStringLiteral("KolmaraSettingLogin/Language")).toString(), QStringLiteral("en"));

    // The next start takes the remembered choice; the command line wins over it.
    QVERIFY(UseLanguage(Language::kKorean));
    CKolmaraSettingApp::ApplyLanguage(CKolmaraSettingApp::ParseArguments({QStringLiteral("KolmaraSetting")}));
    QCOMPARE(CurrentLanguage(), Language::kEnglish);
    CKolmaraSettingApp::ApplyLanguage(
        CKolmaraSettingApp::ParseArguments({QStringLiteral("KolmaraSetting"), QStringLiteral("--lang"), QStringLiteral("ko")}));
    QCOMPARE(CurrentLanguage(), Language::kKorean);
    CLoginDlg again(*m_store, *m_prompt);
    QCOMPARE(test::Find<QComboBox>(&again, "languageCombo")->currentText(), U("한국어"));
    qputenv("KOLMARA_LANG", "en");
    CKolmaraSettingApp::ApplyLanguage(CKolmaraSettingApp::ParseArguments({QStringLiteral("KolmaraSetting")}));
    qunsetenv("KOLMARA_LANG");
    QCOMPARE(CurrentLanguage(), Language::kEnglish);
  }
};

QTEST_MAIN(LanguageTest)
#include "language_test.moc"
