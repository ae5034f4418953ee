// The Wake-on-LAN page's widgets: the list, the edits a selected row fills,
// the buttons with their messages, export and import through the prompt's
// file dialogs, and what apply sends to a scripted peer.
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <sys/stat.h>

#include "connection/conversions.h"
#include "connection/global_data.h"
#include "connection/my_socket.h"
#include "connection/records.h"
#include "pages/wol_logic.h"
#include "pages/wol_page.h"
#include "tests/support/gui_test.h"

using namespace kolmara;
using namespace kolmara::test;

namespace {

// Writes the name and MAC into the store's entry slot at index. It leaves m_nWolCount alone, so a
// caller must set the count itself, as init does after filling two slots.
void PutEntry(CGlobalData& store, int index, const char* name, const char* mac) {
  std::uint8_t* e = store.WolEntry(index);
  WriteFieldTextOnly(e + WolEntry::kName, WolEntry::kNameWidth, name);
  WriteFieldTextOnly(e + WolEntry::kMac, WolEntry::kMacWidth, mac);
}

// An unreadable or missing file gives an empty array, so a content comparison against it fails
// instead of aborting the test.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

}  // namespace

// QTest runs every slot on one object. init and cleanup therefore build a fresh page for each
// test, while m_dir lasts the whole run. That is why each test uses its own file names in it.
class WolPageTest : public CGuiTest {
  Q_OBJECT

 private:
  std::unique_ptr<CWolPage> m_page;
  QTemporaryDir m_dir;

  QObject* Controls() const override { return m_page.get(); }
  QTreeWidget* List() { return Find<QTreeWidget>("wolList"); }
  QLineEdit* Name() { return Edit("wolNameEdit"); }
  QLineEdit* Mac() { return Edit("wolMacEdit"); }
  void Select(int row) { List()->setCurrentItem(List()->topLevelItem(row)); }
  // Only the first three columns are compared; the fourth is hidden, as listAndHelpLines checks.
  QStringList Row(int row) {
    return {List()->topLevelItem(row)->text(0), List()->topLevelItem(row)->text(1), List()->topLevelItem(row)->text(2)};
  }

 private slots:
  // The base init comes first because the store and prompt used below are the base's. Row 0 has a
  // non-ASCII name and a lower-case colon MAC, row 1 an upper-case dashed MAC, so the tests can
  // see which forms are kept. The count is set before the page is built and refreshed from the
  // store.
  void init() {
    CGuiTest::init();
    PutEntry(*m_store, 0, "사무실PC", "ab:39:22:44:12:aa");
    PutEntry(*m_store, 1, "PC2", "AB-39-22-44-12-AB");
    m_store->m_nWolCount = 2;
    m_page = std::make_unique<CWolPage>(*m_store, *m_prompt);
    m_page->RefreshFromStore();
  }
  // The page was built from the base's store and prompt, so it is destroyed before the base
  // cleanup runs.
  void cleanup() {
    m_page.reset();
    CGuiTest::cleanup();
  }

  void listAndHelpLines() {
    QCOMPARE(List()->columnCount(), 4);
    QCOMPARE(List()->headerItem()->text(2), QStringLiteral("Mac Address"));
    QVERIFY(List()->isColumnHidden(3));
    QCOMPARE(List()->topLevelItemCount(), 2);
    // The first column is the 1-based position, and the MAC is shown exactly as stored, lower case
    // and colons included.
    QCOMPARE(Row(0), (QStringList{"1", U("사무실PC"), "ab:39:22:44:12:aa"}));
    QStringList labels;
    for (QLabel* l : m_page->findChildren<QLabel*>()) labels << l->text();
    QVERIFY(labels.contains(QStringLiteral("ex) ab:39:22:44:12:aa")));
    QVERIFY(labels.contains(U("- 해당 PC의 MAC을 확인하는 방법은 CMD 창에서 ipconfig /all 하시면 됩니다.")));
  }

  void selectingARowFillsTheEdits() {
    Select(1);
    // Selection copies the stored text unchanged; the dashes are not turned into colons here.
    QCOMPARE(Name()->text(), QStringLiteral("PC2"));
    QCOMPARE(Mac()->text(), QStringLiteral("AB-39-22-44-12-AB"));
  }

  void addModifyDelete() {
    Click("addButton");
    // With both edits empty the only message is the one about the missing MAC.
    QCOMPARE(m_prompt->Messages(), QStringList{U(kMsgWolMacEmpty)});
    Name()->setText(QStringLiteral("Office PC"));
    Mac()->setText(QStringLiteral("AB-39-22-44-12-AA"));
    Click("addButton");
    // A valid add shows no further message.
    QCOMPARE(m_prompt->Messages().size(), 1);
    // The new row gets position 3. Its name loses its space ("Office PC" becomes "OfficePC"), and
    // its dashed MAC is stored with colons.
    QCOMPARE(Row(2), (QStringList{"3", "OfficePC", "AB:39:22:44:12:AA"}));
    QVERIFY(Name()->text().isEmpty() && Mac()->text().isEmpty());

    Click("modifyButton");
    QCOMPARE(m_prompt->Messages().last(), U(kMsgWolSelectModify));
    Select(0);
    Name()->setText(QStringLiteral(" Front desk "));
    Mac()->setText(QStringLiteral("00-11-22-33-44-55"));
    Click("modifyButton");
    // Modify also turns the dashed MAC into colons.
    QCOMPARE(Row(0), (QStringList{"1", " Front desk ", "00:11:22:33:44:55"}));
    QVERIFY(Name()->text().isEmpty());

    Click("deleteButton");
    QCOMPARE(m_prompt->Messages().last(), U(kMsgWolSelectDelete));
    // Deleting row 1 removes "PC2", so the added row moves up from position 3 to 2 and is
    // renumbered, as the next checks show.
    Select(1);
    Click("deleteButton");
    QCOMPARE(List()->topLevelItemCount(), 2);
    QCOMPARE(Row(1), (QStringList{"2", "OfficePC", "AB:39:22:44:12:AA"}));
    // The store's count follows the list: 2 + 1 added - 1 deleted = 2.
    QCOMPARE(m_store->m_nWolCount, 2);
  }

  void exportWritesTheCsvWithItsSuffix() {
    // The typed name has no suffix, so the file is expected at "wol.csv" and nothing at "wol".
    const QString typed = m_dir.filePath(QStringLiteral("wol"));
    m_prompt->QueueFile(typed);
    Click("exportButton");
    QVERIFY(m_prompt->Messages().isEmpty());
    QCOMPARE(m_prompt->FileFilters(), QStringList{QStringLiteral("WOL File(*.csv)")});
    QVERIFY(!QFile::exists(typed));
    // Each line is the name in the ANSI encoding, ", ", then the MAC exactly as stored, without
    // normalising, ending in CRLF.
    QCOMPARE(ReadAll(typed + ".csv"),
             WideToAnsiBytes(U("사무실PC")) + ", ab:39:22:44:12:aa\r\nPC2, AB-39-22-44-12-AB\r\n");

    // A file that cannot be created says so, naming it.
    const QString nowhere = m_dir.filePath(QStringLiteral("missing/dir/out.csv"));
    // The parent directories do not exist, so creating the file fails and the message names the
    // full path.
    m_prompt->QueueFile(nowhere);
    Click("exportButton");
    QCOMPARE(m_prompt->Messages(), QStringList{U(kMsgWolFileCreateFailed).arg(nowhere)});

    // Cancelled: nothing.
    Click("exportButton");
    // With no file queued the export does nothing, and the count stays at the one earlier message.
    QCOMPARE(m_prompt->Messages().size(), 1);

    // With the count at 0 and the page refreshed, export stops with its own message.
    m_store->m_nWolCount = 0;
    m_page->RefreshFromStore();
    Click("exportButton");
    QCOMPARE(m_prompt->Messages().last(), U(kMsgWolExportEmpty));
  }

  void importReplacesTheTableAndTellsWhatItLeftOut() {
    const QString path = m_dir.filePath(QStringLiteral("in.csv"));
    {
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("Lab1, 00-11-22-33-44-55\r\nLab2,a:b:c:d:e:f\r\n" + QByteArray(50, 'n') + ",0a:0b:0c:0d:0e:0f\r\n" +
              "Lab3,0a:0b:0c:0d:0e:0f\r\n");
    }
    m_prompt->QueueFile(path);
    Click("importButton");
    QCOMPARE(m_prompt->FileFilters(), QStringList{U(kWolImportFilter)});
    // The imported rows replace both earlier rows instead of being appended to them.
    QCOMPARE(List()->topLevelItemCount(), 2);
    // Import keeps the MAC as written in the file; the dashes stay, unlike with add.
    QCOMPARE(Row(0), (QStringList{"1", "Lab1", "00-11-22-33-44-55"}));
    QCOMPARE(Row(1), (QStringList{"2", "Lab3", "0a:0b:0c:0d:0e:0f"}));
    // The message gives the number of entries loaded, then each skipped line with its number and
    // reason.
    QCOMPARE(m_prompt->Messages(),
             QStringList{U("2개 항목을 불러왔습니다.\n건너뛴 줄 2개:\n2번째 줄: MAC 형식 오류\n3번째 줄: 너무 긴 줄")});
  }

  void importOfAFileThatCannotBeOpenedKeepsTheTable() {
    const QString missing = m_dir.filePath(QStringLiteral("absent.csv"));
    m_prompt->QueueFile(missing);
    Click("importButton");
    // A file that cannot be opened leaves both the store's count and the list as they were.
    QCOMPARE(m_prompt->Messages(), QStringList{U(kMsgWolFileOpenFailed).arg(missing)});
    QCOMPARE(m_store->m_nWolCount, 2);
    QCOMPARE(List()->topLevelItemCount(), 2);
    // Cancelled: nothing at all.
    Click("importButton");
    QCOMPARE(m_prompt->Messages().size(), 1);
    QCOMPARE(m_store->m_nWolCount, 2);
  }

  // What is no CSV file is refused by name at once, without blocking the
  // window's thread; a file with no usable line keeps the table.
  void importRefusesWhatIsNoCsvAndAnEmptyResult() {
    // A FIFO with no writer would block a plain open for reading. The one-second limit below
    // requires that import refuse it without waiting.
    const QString fifo = m_dir.filePath(QStringLiteral("in.fifo"));
    QVERIFY(::mkfifo(fifo.toLocal8Bit().constData(), 0600) == 0);
    const QString big = m_dir.filePath(QStringLiteral("big.csv"));
    {
      QFile f(big);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("PC1, 00:11:22:33:44:55\r\n");
      // 20ll << 30 is 21,474,836,480 bytes, which is too large for a 32-bit int and so needs the
      // long long literal.
      QVERIFY(f.resize(20ll << 30));  // sparse: 20 GB of NULs after one line
    }
    const QString noEntry = m_dir.filePath(QStringLiteral("none.csv"));
    {
      QFile f(noEntry);
      QVERIFY(f.open(QIODevice::WriteOnly));
      // No line here is usable: "a" and "b" have no MAC, and the third has an empty name. The
      // message therefore reports 3 lines.
      f.write("a\r\nb\r\n,00:11:22:33:44:55\r\n");
    }
    // The cases are a FIFO, an endless device file, a directory, an oversized file and a file with
    // no usable line. Each must give its one message and leave row 1 as "PC2".
    const struct {
      QString path;
      QString message;
    } cases[] = {
        {fifo, U(kMsgWolFileOpenFailed).arg(fifo)},
        {QStringLiteral("/dev/zero"), U(kMsgWolFileOpenFailed).arg(QStringLiteral("/dev/zero"))},
        {m_dir.path(), U(kMsgWolFileOpenFailed).arg(m_dir.path())},
        {big, U(kMsgWolFileTooLarge).arg(big)},
        {noEntry, U(kMsgWolImportNothing).arg(3)},
    };
    for (const auto& c : cases) {
      // Clearing the prompt between cases lets each comparison see only that case's message.
      m_prompt->Clear();
      m_prompt->QueueFile(c.path);
      QElapsedTimer t;
      t.start();
      Click("importButton");
      // On failure QVERIFY2 prints the path, naming the case that was too slow.
      QVERIFY2(t.elapsed() < 1000, qPrintable(c.path));
      QCOMPARE(m_prompt->Messages(), QStringList{c.message});
      QCOMPARE(m_store->m_nWolCount, 2);
      QCOMPARE(List()->topLevelItemCount(), 2);
      QCOMPARE(Row(1), (QStringList{"2", "PC2", "AB-39-22-44-12-AB"}));
    }
  }

  // The dialog has asked before replacing: the export replaces a link itself,
  // never the file it points to.
  void exportReplacesALinkNotItsTarget() {
    const QString target = m_dir.filePath(QStringLiteral("precious.txt"));
    {
      QFile f(target);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("keep me");
    }
    const QString link = m_dir.filePath(QStringLiteral("link.csv"));
    // link.csv already ends in ".csv", so the export uses this path as typed, with no suffix
    // added.
    QVERIFY(QFile::link(target, link));
    m_prompt->QueueFile(link);
    Click("exportButton");
    QVERIFY(m_prompt->Messages().isEmpty());
    // The target keeps its bytes while the link path becomes a regular file holding the CSV.
    QCOMPARE(ReadAll(target), QByteArray("keep me"));
    QVERIFY(!QFileInfo(link).isSymLink());
    QCOMPARE(ReadAll(link), WideToAnsiBytes(U("사무실PC")) + ", ab:39:22:44:12:aa\r\nPC2, AB-39-22-44-12-AB\r\n");
  }

  void applySendsTheWholeTableOnlyWhileConnected() {
    // Before any connection, apply shows no message.
    Click("applyButton");
    QVERIFY(m_prompt->Messages().isEmpty());
    QVERIFY(ConnectToPeer());
    Select(0);
    Click("deleteButton");
    // The second delete has no selection, so it removes nothing more.
    Click("deleteButton");  // nothing selected any more
    Select(0);
    Click("deleteButton");
    Click("applyButton");
    // Sending happens through the connection, so QTRY_VERIFY keeps the event loop running until a
    // frame arrives or its timeout passes.
    QTRY_VERIFY(!m_peer->Frames().empty());
    const PeerFrame sent = m_peer->Frames().back();
    QCOMPARE(sent.code, std::uint8_t{CMD_SET_WOL_TABLE});
    // After both rows are deleted the value is 0, yet the body is still the full table of
    // kWolTableSize bytes.
    QCOMPARE(sent.value, 0);
    QCOMPARE(sent.body.size(), kWolTableSize);
    QVERIFY(std::equal(sent.body.begin(), sent.body.end(), m_store->m_WolTable.begin()));
    // Disconnecting here ends the connection before cleanup destroys the page.
    m_store->m_pConnection->Disconnect();
  }
};

QTEST_MAIN(WolPageTest)
#include "wol_page_test.moc"
