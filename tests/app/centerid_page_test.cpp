// The View ID page's widgets: the list and the capacity label, the fields a
// selected row fills, the four buttons with their messages, and what apply
// sends to a scripted peer.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include "connection/global_data.h"
#include "connection/my_socket.h"
#include "connection/records.h"
#include "pages/centerid_page.h"
#include "pages/reply_messages_logic.h"
#include "pages/viewid_logic.h"
#include "tests/support/gui_test.h"

using namespace kolmara;
using namespace kolmara::test;

namespace {

// Starts from the slot's current bytes, sets every field, and writes the record back into the
// store. Every record gets the password "pw" with its digest and the no-log-delete flag, which is
// why column 7 reads 금지 in every row.
void PutRecord(CGlobalData& store, int slot, const char* id, const char* name, std::int32_t group, bool superUser) {
  ViewIdRecord r = ViewIdRecord::FromBytes(store.ViewIdSlot(slot));
  r.SetId(id);
  r.SetName(name);
  r.SetPassword("pw");
  r.SetPasswordHash(ViewIdPasswordDigest("pw"));
  r.SetGroupNumber(group);
  r.SetSuperUser(superUser);
  r.SetNoLogDelete(true);
  r.CopyTo(store.ViewIdSlot(slot));
}

}  // namespace

class CenteridPageTest : public CGuiTest {
  Q_OBJECT

 private:
  // A fresh page is built in each init against the fixture's store and prompt, and dropped in
  // cleanup before the base cleanup runs.
  std::unique_ptr<CCenteridPage> m_page;

  // Names the page as the object whose controls the tests look up by name.
  QObject* Controls() const override { return m_page.get(); }
  QTreeWidget* List() { return Find<QTreeWidget>("viewIdList"); }
  // Making a row current is what fills the fields, just as a click would.
  void Select(int row) { List()->setCurrentItem(List()->topLevelItem(row)); }
  // Collects the texts of every column of one top-level row, in column order.
  QStringList Row(int row) {
    QStringList cells;
    for (int c = 0; c < List()->columnCount(); ++c) cells << List()->topLevelItem(row)->text(c);
    return cells;
  }
  // The group is set as a combo index; the list test shows that the items run 0..100, so index and
  // group number are equal.
  void FillRecord(const char* id, const char* password, const char* name, int group) {
    Edit("idEdit")->setText(U(id));
    Edit("passwordEdit")->setText(U(password));
    Edit("nameEdit")->setText(U(name));
    Find<QComboBox>("groupCombo")->setCurrentIndex(group);
  }

 private slots:
  // Capacity 4 with three records means one add fills the table. Record 1 has a group of 150,
  // outside the combo's range, and an empty name; record 2 is in group 0.
  void init() {
    CGuiTest::init();
    m_store->m_nViewIdCapacity = 4;
    PutRecord(*m_store, 0, "oper1", "김철수", 7, true);
    PutRecord(*m_store, 1, "oper2", "", 150, false);
    PutRecord(*m_store, 2, "oper3", "Lee", 0, false);
    // The count is set by hand after the slots are written, and the list is reloaded from it.
    m_store->m_nViewIdCount = 3;
    m_page = std::make_unique<CCenteridPage>(*m_store, *m_prompt);
    m_page->ReloadList();
  }
  void cleanup() {
    m_page.reset();
    CGuiTest::cleanup();
  }

  void listShowsTheRecordsWithTheirColumns() {
    // Every flag is a column: the four prohibitions after the super-user flag.
    QCOMPARE(List()->columnCount(), 10);
    const QStringList headings{"No.",      "ID",        "Password",  "Name",      "Group",
                               "SuperUser", U("파일전송"), U("로그삭제"), U("서버조작"), U("원격제어")};
    for (int c = 0; c < 10; ++c) QCOMPARE(List()->headerItem()->text(c), headings[c]);
    QCOMPARE(List()->headerItem()->toolTip(7), U("로그삭제금지"));
    QCOMPARE(List()->columnWidth(0), 50);
    QCOMPARE(List()->topLevelItemCount(), 3);
    // The password column always shows ten asterisks, never the stored "pw".
    QCOMPARE(Row(0), (QStringList{"1", "oper1", "**********", U("김철수"), "7", "1", "", U("금지"), "", ""}));
    QCOMPARE(Row(1), (QStringList{"2", "oper2", "**********", "", "150", "0", "", U("금지"), "", ""}));
    // The capacity is shown in a line edit, not a label.
    QCOMPARE(Edit("capacityLabel")->text(), U("Max View ID : 4 개"));
    QCOMPARE(Find<QComboBox>("groupCombo")->count(), 101);
    QCOMPARE(Find<QComboBox>("groupCombo")->itemText(100), QStringLiteral("100"));
    // With no row selected, no group is chosen, and add or modify refuse on that.
    QCOMPARE(Find<QComboBox>("groupCombo")->currentIndex(), -1);
  }

  void selectingARowFillsTheFieldsButNeverThePassword() {
    Edit("passwordEdit")->setText(QStringLiteral("typed"));
    Select(0);
    QCOMPARE(Edit("idEdit")->text(), QStringLiteral("oper1"));
    QCOMPARE(Edit("nameEdit")->text(), U("김철수"));
    // The typed password is cleared on selection, so a stored password never reaches a field.
    QVERIFY(Edit("passwordEdit")->text().isEmpty());
    QCOMPARE(Find<QComboBox>("groupCombo")->currentIndex(), 7);
    QVERIFY(Check("superUserCheck")->isChecked());
    QVERIFY(Check("noLogDeleteCheck")->isChecked());
    QVERIFY(!Check("noFileTransferCheck")->isChecked());
    // A group outside 0..100 selects none, and modify then asks for one.
    Select(1);
    QCOMPARE(Find<QComboBox>("groupCombo")->currentIndex(), -1);
    Click("modifyButton");
    QCOMPARE(m_prompt->Messages(), QStringList{U(kMsgViewIdSelectGroup)});
  }

  // With every field empty, the group check answers first.
  void addChecksThenAddsAndClearsTheFields() {
    Click("addButton");
    QCOMPARE(m_prompt->Messages(), QStringList{U(kMsgViewIdSelectGroup)});
    // The ID's surrounding spaces are trimmed when the record is added: the row shows "newop".
    FillRecord("  newop ", "secret", "Park", 12);
    Check("noRemoteControlCheck")->setChecked(true);
    Click("addButton");
    // A successful add shows no message; the count is still the single refusal from before.
    QCOMPARE(m_prompt->Messages().size(), 1);
    QCOMPARE(List()->topLevelItemCount(), 4);
    QCOMPARE(Row(3), (QStringList{"4", "newop", "**********", "Park", "12", "0", "", "", "", U("금지")}));
    const ViewIdRecord r = ViewIdRecord::FromBytes(m_store->ViewIdSlot(3));
    // The store keeps the plain password next to its digest.
    QCOMPARE(QByteArray(r.Password().data(), r.Password().size()), QByteArray("secret"));
    QCOMPARE(r.NoRemoteControl(), 1);
    QVERIFY(Edit("idEdit")->text().isEmpty());
    QCOMPARE(Find<QComboBox>("groupCombo")->currentIndex(), -1);
    QVERIFY(!Check("noRemoteControlCheck")->isChecked());
    // Now at the capacity of 4.
    FillRecord("another", "secret", "", 1);
    Click("addButton");
    QCOMPARE(m_prompt->Messages().last(), U(kMsgViewIdLimit));
    QCOMPARE(Edit("idEdit")->text(), QStringLiteral("another"));  // a refusal keeps the fields
  }

  void modifyRewritesTheSelectedRecordAndKeepsTheFields() {
    Click("modifyButton");
    QCOMPARE(m_prompt->Messages(), QStringList{U(kMsgViewIdSelectModify)});
    Select(2);
    Edit("nameEdit")->setText(QStringLiteral("Lee Jr"));
    Find<QComboBox>("groupCombo")->setCurrentIndex(42);
    Click("modifyButton");
    QCOMPARE(m_prompt->Messages().size(), 1);
    // Only the first six columns are compared; the flag columns are unchanged here.
    QCOMPARE(Row(2).mid(0, 6), (QStringList{"3", "oper3", "**********", "Lee Jr", "42", "0"}));
    QVERIFY(List()->selectedItems().isEmpty());
    QCOMPARE(Edit("nameEdit")->text(), QStringLiteral("Lee Jr"));
    const ViewIdRecord r = ViewIdRecord::FromBytes(m_store->ViewIdSlot(2));
    // An empty password field leaves the stored password as it was.
    QCOMPARE(QByteArray(r.Password().data(), r.Password().size()), QByteArray("pw"));  // an empty password keeps it
    // The row is no longer selected: a second modify asks for one.
    Click("modifyButton");
    QCOMPARE(m_prompt->Messages().last(), U(kMsgViewIdSelectModify));
  }

  // Delete needs a selection but asks no confirmation; the rows after it move up and are numbered
  // again.
  void deleteRemovesTheSelectedRowWithoutAQuestion() {
    Click("deleteButton");
    QCOMPARE(m_prompt->Messages(), QStringList{U(kMsgViewIdSelectDelete)});
    Select(0);
    Click("deleteButton");
    QCOMPARE(List()->topLevelItemCount(), 2);
    QCOMPARE(Row(0)[1], QStringLiteral("oper2"));
    QCOMPARE(Row(0)[0], QStringLiteral("1"));
    QVERIFY(Edit("idEdit")->text().isEmpty());
    QVERIFY(m_prompt->Questions().isEmpty());
    // The store's count falls along with the list.
    QCOMPARE(m_store->m_nViewIdCount, 2);
  }

  void aNewTableReplacesEditsAndANoticeTheCapacity() {
    FillRecord("edit", "pw", "", 1);
    Click("addButton");
    QCOMPARE(List()->topLevelItemCount(), 4);
    // The table arrives again (the tab was selected again): unapplied edits go.
    auto table = std::make_shared<TableBytes>(kViewIdWireMinimum, 0);
    ViewIdRecord r;
    r.SetId("fromdevice");
    r.CopyTo(table->data());
    const Notification n(kNotifyViewIdTable, 1, std::nullopt, table);
    // The store takes the table first, and the page then rebuilds its list from the store, so the
    // four rows, including the unapplied add, give way to the one record.
    ApplyNotificationToStore(n, *m_store);
    m_page->OnReply(n);
    QCOMPARE(List()->topLevelItemCount(), 1);
    QCOMPARE(Row(0)[1], QStringLiteral("fromdevice"));
    // A device notice carries the capacity in its value: 25 here.
    m_page->OnReply(Notification(kNotifyDeviceNotice, 25));
    QCOMPARE(Edit("capacityLabel")->text(), U("Max View ID : 25 개"));
  }

  // Before, the old last record (its plain password and digest included)
  // stayed behind the count and went to the device with the table.
  void aDeleteThenApplySendsZeroBytesInTheVacatedSlot() {
    QVERIFY(ConnectToPeer());
    // The third record's bytes are copied before the delete, so the test can find them again one
    // slot higher in what is sent.
    const std::vector<std::uint8_t> third(m_store->ViewIdSlot(2), m_store->ViewIdSlot(2) + kViewIdRecordSize);
    Select(0);
    Click("deleteButton");
    Click("applyButton");
    QTRY_VERIFY(!m_peer->Frames().empty());
    const PeerFrame sent = m_peer->Frames().back();
    QCOMPARE(sent.code, std::uint8_t{CMD_SET_VIEWID_LIST});
    // The request's value is the record count after the delete: 2.
    QCOMPARE(sent.value, 2);
    QVERIFY(sent.body.size() >= 3 * kViewIdRecordSize);
    QVERIFY(std::equal(third.begin(), third.end(), sent.body.begin() + kViewIdRecordSize));  // moved up
    const auto vacated = sent.body.begin() + 2 * kViewIdRecordSize;
    // The slot freed by the move must reach the device as zeros.
    QVERIFY(std::all_of(vacated, vacated + kViewIdRecordSize, [](std::uint8_t b) { return b == 0; }));
    m_store->m_pConnection->Disconnect();
  }

  // Without a connection, apply does nothing and shows nothing.
  void applySendsTheWholeTableOnlyWhileConnected() {
    Click("applyButton");  // no connection: nothing, and nothing shown
    QVERIFY(m_prompt->Messages().isEmpty());

    QVERIFY(ConnectToPeer());
    Click("applyButton");
    QTRY_VERIFY(!m_peer->Frames().empty());
    const PeerFrame sent = m_peer->Frames().back();
    QCOMPARE(sent.code, std::uint8_t{CMD_SET_VIEWID_LIST});
    // Connected, the value is the record count (3) and the body is the store's table bytes,
    // exactly the minimum wire size.
    QCOMPARE(sent.value, 3);
    QCOMPARE(sent.body.size(), kViewIdWireMinimum);
    QVERIFY(std::equal(sent.body.begin(), sent.body.end(), m_store->m_pViewIdTable.get()));

    // An empty table goes as the header alone.
    m_store->m_nViewIdCount = 0;
    m_page->ReloadList();
    Click("applyButton");
    // QTRY_COMPARE waits for the second frame rather than taking the earlier one.
    QTRY_COMPARE(m_peer->Frames().size(), std::size_t(2));
    QCOMPARE(m_peer->Frames().back().value, 0);
    QVERIFY(m_peer->Frames().back().body.empty());
    QVERIFY(m_prompt->Messages().isEmpty());
    m_store->m_pConnection->Disconnect();
  }
};

// QTEST_MAIN supplies main(), which runs every private slot above as a test case, with init and
// cleanup around each.
QTEST_MAIN(CenteridPageTest)
#include "centerid_page_test.moc"
