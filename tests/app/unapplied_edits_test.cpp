// Edits of the view-ID and Wake-on-LAN tables are never dropped without a
// word: the tab caption carries a marker while the page's copy differs from
// the device's, and reselecting the tab (which reloads the table) or closing
// the window asks first. Driven in the main window against a scripted peer
// that serves one Wake-on-LAN table and takes what is applied.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

#include "connection/records.h"
#include "pages/setting_page.h"
#include "tests/support/gui_test.h"

using namespace kolmara;
using namespace kolmara::test;

namespace {

constexpr int kViewIdTab = 2;
constexpr int kWolTab = 3;

// One entry, "Device1", in the table the peer serves.
Bytes DeviceWolTable() {
  Bytes table(kWolTableSize, 0);
  WriteFieldTextOnly(table.data() + WolEntry::kName, WolEntry::kNameWidth, "Device1");
  WriteFieldTextOnly(table.data() + WolEntry::kMac, WolEntry::kMacWidth, "00:11:22:33:44:55");
  return table;
}

ScriptedPeer::Script Device() {
  return [](const PeerFrame& f) -> std::optional<std::vector<PeerReply>> {
    switch (f.code) {
      case CMD_GET_INFO: return std::vector<PeerReply>{{CMD_GET_INFO, 0, Bytes(kBlockSize, 0)}};
      case CMD_GET_WOL_TABLE: return std::vector<PeerReply>{{CMD_GET_WOL_TABLE, 1, DeviceWolTable()}};
      case CMD_GET_VIEWID_LIST:
        return std::vector<PeerReply>{{CMD_GET_VIEWID_LIST, 0, Bytes(kViewIdWireMinimum, 0)}};
      case CMD_SET_WOL_TABLE: return std::vector<PeerReply>{{CMD_SET_WOL_TABLE, 101, {}}};
      default: return std::vector<PeerReply>{};
    }
  };
}

}  // namespace

class UnappliedEditsTest : public CGuiTest {
  Q_OBJECT

 private:
  QString Caption(int tab) { return m_window->TabControl()->tabText(tab); }
  QWidget* Wol() { return m_window->Page(kWolTab); }
  void SelectTab(int tab) {
    // As the administrator does it: a click on the tab's caption.
    QTabBar* bar = m_window->TabControl()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(tab).center());
    QCOMPARE(m_window->TabControl()->currentIndex(), tab);
  }
  void AddWolEntry(const char* name) {
    test::Edit(Wol(), "wolNameEdit")->setText(QString::fromLatin1(name));
    test::Edit(Wol(), "wolMacEdit")->setText(QStringLiteral("0a:0b:0c:0d:0e:0f"));
    test::Click(Wol(), "addButton");
  }
  int WolCount() const { return m_store->m_nWolCount; }

 private slots:
  void init() {
    CGuiTest::init();
    QVERIFY(ConnectToPeer(Device()));
    QVERIFY(QTest::qWaitForWindowExposed(&OpenWindow()));
    SelectTab(kWolTab);
    QTRY_COMPARE(WolCount(), 1);
  }

  void anEditMarksTheTabAndAReselectAsksFirst() {
    QCOMPARE(Caption(kWolTab), QStringLiteral("Wake On Lan"));
    AddWolEntry("Mine");
    QCOMPARE(WolCount(), 2);
    QCOMPARE(Caption(kWolTab), QStringLiteral("Wake On Lan *"));
    QCOMPARE(Caption(kViewIdTab), QStringLiteral("View ID Management"));

    // Away and back: "No" keeps the edits and sends nothing.
    SelectTab(0);
    const int requests = Count(CMD_GET_WOL_TABLE);
    m_prompt->QueueAnswer(false);
    SelectTab(kWolTab);
    QCOMPARE(m_prompt->Questions(), QStringList{U("적용하지 않은 변경 내용이 있습니다. 버리시겠습니까?")});
    QTest::qWait(200);
    QCOMPARE(Count(CMD_GET_WOL_TABLE), requests);
    QCOMPARE(WolCount(), 2);
    QCOMPARE(Caption(kWolTab), QStringLiteral("Wake On Lan *"));

    // "Yes" drops them: the device's table comes back, the marker goes.
    SelectTab(0);
    m_prompt->QueueAnswer(true);
    SelectTab(kWolTab);
    QTRY_COMPARE(Count(CMD_GET_WOL_TABLE), requests + 1);
    QTRY_COMPARE(WolCount(), 1);
    QCOMPARE(Caption(kWolTab), QStringLiteral("Wake On Lan"));
  }

  void anAcceptedApplyClearsTheMarker() {
    AddWolEntry("Mine");
    QCOMPARE(Caption(kWolTab), QStringLiteral("Wake On Lan *"));
    test::Click(Wol(), "applyButton");
    QTRY_COMPARE(Count(CMD_SET_WOL_TABLE), 1);
    QTRY_COMPARE(Caption(kWolTab), QStringLiteral("Wake On Lan"));
    // Nothing left to lose: reselecting reloads without a question.
    SelectTab(0);
    SelectTab(kWolTab);
    QVERIFY(m_prompt->Questions().isEmpty());
  }

  void closingWithEditsAsksAndNoKeepsTheWindow() {
    AddWolEntry("Mine");
    m_prompt->QueueAnswer(false);
    QVERIFY(!m_window->close());
    QVERIFY(m_window->isVisible());
    QCOMPARE(m_prompt->Questions().size(), 1);
    QCOMPARE(WolCount(), 2);
    QTest::keyClick(m_window.get(), Qt::Key_Escape);  // asks again; no answer queued is No
    QVERIFY(m_window->isVisible());
    QCOMPARE(m_prompt->Questions().size(), 2);

    m_prompt->QueueAnswer(true);
    QVERIFY(m_window->close());
    QVERIFY(!m_window->isVisible());
  }

  void viewIdEditsAreMarkedAndAskedAboutToo() {
    SelectTab(kViewIdTab);
    QWidget* page = m_window->Page(kViewIdTab);
    test::Edit(page, "idEdit")->setText(QStringLiteral("oper9"));
    test::Edit(page, "passwordEdit")->setText(QStringLiteral("pw"));
    test::Find<QComboBox>(page, "groupCombo")->setCurrentIndex(1);
    test::Click(page, "addButton");
    QCOMPARE(m_store->m_nViewIdCount, 1);
    QCOMPARE(Caption(kViewIdTab), QStringLiteral("View ID Management *"));
    QCOMPARE(Caption(kWolTab), QStringLiteral("Wake On Lan"));
    SelectTab(0);
    SelectTab(kViewIdTab);  // no answer queued: No
    QCOMPARE(m_prompt->Questions().size(), 1);
    QCOMPARE(m_store->m_nViewIdCount, 1);
    QCOMPARE(Caption(kViewIdTab), QStringLiteral("View ID Management *"));
  }

  void aPageWithoutEditsReloadsWithoutAQuestion() {
    SelectTab(0);
    const int requests = Count(CMD_GET_WOL_TABLE);
    SelectTab(kWolTab);
    QTRY_COMPARE(Count(CMD_GET_WOL_TABLE), requests + 1);
    QVERIFY(m_prompt->Questions().isEmpty());
    QVERIFY(m_window->close());
    QVERIFY(m_prompt->Questions().isEmpty());
  }
};

QTEST_MAIN(UnappliedEditsTest)
#include "unapplied_edits_test.moc"
