/*
 * View-ID tab: a list of the store's view-ID table sits beside a form holding one record's fields.
 * Add, modify and delete change the store's table through viewid_logic, and the apply button sends
 * the whole table. m_nSelected ties the form to a list row, and every successful edit reloads the
 * list, which drops the selection. Showing the tab asks the device for its table. OnReply reloads
 * the list when the table arrives, clears the edited mark on an accepted write and updates the
 * capacity label from device notices.
 */
#include "pages/centerid_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>
#include <QVBoxLayout>

#include "connection/global_data.h"
#include "connection/my_socket.h"
#include "pages/prompt.h"
#include "pages/reply_messages_logic.h"
#include "pages/viewid_logic.h"

namespace kolmara {
namespace {

// A list column: its untranslated heading, marked for the page's translation context, and its
// designed width in pixels.
struct Column {
  const char* heading;
  int width;
};
// The four prohibitions follow as columns of their own, so what each
// account may do shows without selecting it.
constexpr Column kColumns[] = {
    {QT_TRANSLATE_NOOP("kolmara::CCenteridPage", "No."), 50},
    {QT_TRANSLATE_NOOP("kolmara::CCenteridPage", "ID"), 120},
    {QT_TRANSLATE_NOOP("kolmara::CCenteridPage", "Password"), 120},
    {QT_TRANSLATE_NOOP("kolmara::CCenteridPage", "Name"), 80},
    {QT_TRANSLATE_NOOP("kolmara::CCenteridPage", "Group"), 60},
    {QT_TRANSLATE_NOOP("kolmara::CCenteridPage", "SuperUser"), 80},
    {QT_TRANSLATE_NOOP("kolmara::CCenteridPage", "파일전송"), 62},
    {QT_TRANSLATE_NOOP("kolmara::CCenteridPage", "로그삭제"), 62},
    {QT_TRANSLATE_NOOP("kolmara::CCenteridPage", "서버조작"), 62},
    {QT_TRANSLATE_NOOP("kolmara::CCenteridPage", "원격제어"), 62}};
// Header tooltips for columns 6 to 9, in the same order as the prohibition columns, the prohibited
// array in ReloadList and the four checkboxes.
constexpr const char* kProhibitionTips[] = {
    QT_TRANSLATE_NOOP("kolmara::CCenteridPage", "파일전송금지"),
    QT_TRANSLATE_NOOP("kolmara::CCenteridPage", "로그삭제금지"),
    QT_TRANSLATE_NOOP("kolmara::CCenteridPage", "서버조작금지"),
    QT_TRANSLATE_NOOP("kolmara::CCenteridPage", "원격제어금지")};
// Index in kColumns of the first prohibition column; No. through SuperUser take indexes 0 to 5.
constexpr int kFirstProhibitionColumn = 6;
// A cell of a prohibited action.
constexpr char kProhibited[] = QT_TRANSLATE_NOOP("kolmara::CCenteridPage", "금지");

// Translates in the page's context, which is why callers mark their captions with QT_TR_NOOP; the
// object name is given as Latin-1 text.
QPushButton* Button(QWidget* parent, const char* caption, const char* objectName) {
  auto* button = new QPushButton(CCenteridPage::tr(caption), parent);
  button->setObjectName(QString::fromLatin1(objectName));
  return button;
}

QCheckBox* Check(QWidget* parent, const char* caption, const char* objectName) {
  auto* box = new QCheckBox(CCenteridPage::tr(caption), parent);
  box->setObjectName(QString::fromLatin1(objectName));
  return box;
}

}  // namespace

CCenteridPage::CCenteridPage(CGlobalData& store, IPrompt& prompt, QWidget* parent)
    : CSettingPage(store, prompt, parent) {
  // The list and capacity box on the left take the spare width (stretch 1); the form and apply
  // button on the right keep their own width.
  auto* outer = new QHBoxLayout(this);

  auto* left = new QVBoxLayout;
  m_pCapacity = new QLineEdit(this);
  m_pCapacity->setObjectName(QStringLiteral("capacityLabel"));
  m_pCapacity->setReadOnly(true);
  m_pCapacity->setAlignment(Qt::AlignCenter);
  left->addWidget(m_pCapacity);

  m_pList = new QTreeWidget(this);
  m_pList->setObjectName(QStringLiteral("viewIdList"));
  m_pList->setRootIsDecorated(false);
  m_pList->setUniformRowHeights(true);
  m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
  m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_pList->setAllColumnsShowFocus(true);
  m_pList->setStyleSheet(QStringLiteral("QTreeView::item { height: 15px; }"));
  QStringList headings;
  for (const Column& c : kColumns) headings << tr(c.heading);
  m_pList->setHeaderLabels(headings);
  for (int i = 0; i < 4; ++i)
    m_pList->headerItem()->setToolTip(kFirstProhibitionColumn + i, tr(kProhibitionTips[i]));
#ifdef _WIN32
  // The header's own minimum there is the widest glyph of the UI font (a
  // Korean font's is wider than the narrowest column), which would silently
  // widen the number column; the narrowest designed width is the floor.
  int narrowest = kColumns[0].width;
  // With the designed widths this loop finds 50, the width of the number column.
  for (const Column& c : kColumns)
    if (c.width < narrowest) narrowest = c.width;
  m_pList->header()->setMinimumSectionSize(narrowest);
#endif
  // A heading longer in the language shown than the column's width widens it.
  const QFontMetrics headingFont = m_pList->header()->fontMetrics();
  // Each column gets its designed width or its heading plus 12 pixels, whichever is larger: a
  // 70-pixel heading in a 62-pixel column gives 82.
  for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i)
    m_pList->setColumnWidth(i, std::max(kColumns[i].width, headingFont.horizontalAdvance(headings[i]) + 12));
  // The last column keeps its computed width instead of filling the rest of the view.
  m_pList->header()->setStretchLastSection(false);
  m_pList->setMinimumWidth(540);
  left->addWidget(m_pList, 1);
  outer->addLayout(left, 1);

  auto* right = new QVBoxLayout;
  auto* fields = new QGroupBox(this);
  auto* form = new QFormLayout(fields);
  m_pId = new QLineEdit(fields);
  m_pId->setObjectName(QStringLiteral("idEdit"));
  m_pPassword = new QLineEdit(fields);
  m_pPassword->setObjectName(QStringLiteral("passwordEdit"));
  m_pPassword->setEchoMode(QLineEdit::Password);
  m_pName = new QLineEdit(fields);
  m_pName->setObjectName(QStringLiteral("nameEdit"));
  m_pGroup = new QComboBox(fields);
  m_pGroup->setObjectName(QStringLiteral("groupCombo"));
  // Items run from 0 to kViewIdGroupCount - 1 in order, so an item's index equals its group
  // number; ShowRecord and Inputs rely on this.
  for (int g = 0; g < kViewIdGroupCount; ++g) m_pGroup->addItem(QString::number(g));
  m_pGroup->setMaxVisibleItems(15);
  m_pSuperUser = Check(fields, QT_TR_NOOP("Super User"), "superUserCheck");
  form->addRow(tr("ID"), m_pId);
  form->addRow(tr("Password"), m_pPassword);
  form->addRow(tr("Name"), m_pName);
  form->addRow(tr("Group"), m_pGroup);
  form->addRow(m_pSuperUser);
  auto* prohibitions = new QGridLayout;
  m_pNoFileTransfer = Check(fields, QT_TR_NOOP("파일전송금지"), "noFileTransferCheck");
  m_pNoLogDelete = Check(fields, QT_TR_NOOP("로그삭제금지"), "noLogDeleteCheck");
  m_pNoServerControl = Check(fields, QT_TR_NOOP("서버조작금지"), "noServerControlCheck");
  m_pNoRemoteControl = Check(fields, QT_TR_NOOP("원격제어금지"), "noRemoteControlCheck");
  prohibitions->addWidget(m_pNoFileTransfer, 0, 0);
  prohibitions->addWidget(m_pNoLogDelete, 0, 1);
  prohibitions->addWidget(m_pNoServerControl, 1, 0);
  prohibitions->addWidget(m_pNoRemoteControl, 1, 1);
  form->addRow(prohibitions);
  auto* buttons = new QHBoxLayout;
  QPushButton* add = Button(fields, QT_TR_NOOP("추가"), "addButton");
  QPushButton* modify = Button(fields, QT_TR_NOOP("수정"), "modifyButton");
  QPushButton* remove = Button(fields, QT_TR_NOOP("삭제"), "deleteButton");
  buttons->addWidget(add);
  buttons->addWidget(modify);
  buttons->addWidget(remove);
  form->addRow(buttons);
  right->addWidget(fields);
  right->addStretch(1);
  QPushButton* apply = Button(this, QT_TR_NOOP("적 용 하 기"), "applyButton");
  apply->setMinimumHeight(32);
  right->addWidget(apply);
  outer->addLayout(right);

  connect(m_pList, &QTreeWidget::itemSelectionChanged, this, &CCenteridPage::OnItemChanged);
  connect(add, &QPushButton::clicked, this, &CCenteridPage::OnAdd);
  connect(modify, &QPushButton::clicked, this, &CCenteridPage::OnModify);
  connect(remove, &QPushButton::clicked, this, &CCenteridPage::OnDelete);
  connect(apply, &QPushButton::clicked, this, &CCenteridPage::OnApply);

  // The page starts with empty fields, no group chosen, and the label built from the capacity the
  // store holds.
  ClearInputs();
  SetCapacityText(ViewIdCapacityLabel(m_store.m_nViewIdCapacity));
}

void CCenteridPage::OnTabShown() {
  // The table is asked for again each time the tab is shown; it arrives later as a notification
  // handled by OnReply.
  if (CMySocket* connection = OpenConnection()) connection->RequestViewIdList();
}

void CCenteridPage::OnReply(const Notification& n) {
  if (n.code == kNotifyViewIdTable) {
    // The device's table replaced the store's copy.
    SetEdited(false);
    ReloadList();
  } else if (n.code == kNotifyViewIdWritten && n.value == kDeviceAccepted) {
    SetEdited(false);
  } else if (n.code == kNotifyDeviceNotice) {
    // Only the label changes here; a notice that carries no capacity leaves the label as it is.
    if (const std::optional<std::int32_t> capacity = DeviceNoticeCapacity(n.value))
      SetCapacityText(ViewIdCapacityLabel(*capacity));
  }
}

// The list's signals are blocked while it is rebuilt, so clear() and the new rows never reach
// OnItemChanged; m_nSelected is then reset to -1 to match the empty selection.
void CCenteridPage::ReloadList() {
  {
    // A rebuilt list has no selection; that is not the administrator's choice
    // of a row, so the fields keep what they hold.
    const QSignalBlocker quiet(m_pList);
    m_pList->clear();
    for (const ViewIdRow& row : ListViewIds(m_store)) {
      auto* item = new QTreeWidgetItem(m_pList);
      item->setText(0, QString::number(row.number));
      item->setText(1, row.id);
      // The password column always shows the mask, never a stored password.
      item->setText(2, QString::fromLatin1(kViewIdPasswordMask));
      item->setText(3, row.name);
      item->setText(4, QString::number(row.group));
      item->setText(5, QString::number(row.superUser));
      const bool prohibited[] = {row.noFileTransfer, row.noLogDelete, row.noServerControl, row.noRemoteControl};
      for (int i = 0; i < 4; ++i) {
        // Allowed actions leave the cell empty, so only prohibitions show.
        item->setText(kFirstProhibitionColumn + i, prohibited[i] ? tr(kProhibited) : QString());
        item->setTextAlignment(kFirstProhibitionColumn + i, Qt::AlignCenter);
      }
    }
  }
  // After this, a modify or delete gets -1 until a row is chosen again.
  m_nSelected = -1;
  SetCapacityText(ViewIdCapacityLabel(m_store.m_nViewIdCapacity));
}

void CCenteridPage::SetCapacityText(const QString& text) { m_pCapacity->setText(text); }

void CCenteridPage::OnItemChanged() {
  const QList<QTreeWidgetItem*> selected = m_pList->selectedItems();
  // Clearing the selection sets -1 but leaves the fields as they are; only selecting a row refills
  // them.
  m_nSelected = selected.isEmpty() ? -1 : m_pList->indexOfTopLevelItem(selected.front());
  if (m_nSelected >= 0) ShowRecord();
}

void CCenteridPage::ShowRecord() {
  if (m_nSelected < 0 || m_nSelected >= ViewIdCountOf(m_store)) return;
  const ViewIdInput in = ViewIdInputOf(m_store, m_nSelected);
  m_pId->setText(in.id);
  m_pName->setText(in.name);
  // The password field is emptied, not filled; the list never shows the password either.
  m_pPassword->clear();
  m_pSuperUser->setChecked(in.superUser);
  m_pNoFileTransfer->setChecked(in.noFileTransfer);
  m_pNoLogDelete->setChecked(in.noLogDelete);
  m_pNoServerControl->setChecked(in.noServerControl);
  m_pNoRemoteControl->setChecked(in.noRemoteControl);
  // The combo's item index equals the group number, so the record's group selects its own item.
  m_pGroup->setCurrentIndex(in.group);
}

void CCenteridPage::ClearInputs() {
  m_pId->clear();
  m_pPassword->clear();
  m_pName->clear();
  for (QCheckBox* box : {m_pSuperUser, m_pNoFileTransfer, m_pNoLogDelete, m_pNoServerControl, m_pNoRemoteControl})
    box->setChecked(false);
  m_pGroup->setCurrentIndex(-1);
}

// A snapshot of the form as typed, handed to the viewid_logic edits.
ViewIdInput CCenteridPage::Inputs() const {
  ViewIdInput in;
  in.id = m_pId->text();
  in.password = m_pPassword->text();
  in.name = m_pName->text();
  in.group = m_pGroup->currentIndex();
  in.superUser = m_pSuperUser->isChecked();
  in.noFileTransfer = m_pNoFileTransfer->isChecked();
  in.noLogDelete = m_pNoLogDelete->isChecked();
  in.noServerControl = m_pNoServerControl->isChecked();
  in.noRemoteControl = m_pNoRemoteControl->isChecked();
  return in;
}

void CCenteridPage::OnAdd() {
  const ViewIdEdit edit = AddViewId(m_store, Inputs());
  // When nothing changed, the rule's message is shown (or nothing, if it has none), and the store
  // and list stay as they were.
  if (!edit.changed) {
    if (!edit.message.isEmpty()) m_prompt.Message(this, edit.message);
    return;
  }
  SetEdited(true);
  ReloadList();
  // The fields are emptied after an add and after a delete, but a modify keeps them.
  ClearInputs();
}

void CCenteridPage::OnModify() {
  const ViewIdEdit edit = ModifyViewId(m_store, m_nSelected, Inputs());
  if (!edit.changed) {
    if (!edit.message.isEmpty()) m_prompt.Message(this, edit.message);
    return;
  }
  SetEdited(true);
  ReloadList();
}

void CCenteridPage::OnDelete() {
  const ViewIdEdit edit = DeleteViewId(m_store, m_nSelected);
  if (!edit.changed) {
    if (!edit.message.isEmpty()) m_prompt.Message(this, edit.message);
    return;
  }
  SetEdited(true);
  ReloadList();
  ClearInputs();
}

void CCenteridPage::OnApply() {
  // Sends the whole table from the store, pending edits included; the edited mark is cleared only
  // when the device's accepting reply reaches OnReply.
  if (CMySocket* connection = OpenConnection())
    connection->SendViewIdList(m_store.m_nViewIdCount, m_store.m_pViewIdTable.get());
}

}  // namespace kolmara
