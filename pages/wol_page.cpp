/*
 * Builds the Wake-on-LAN page and connects its list, edits and buttons to the store through the
 * wol_logic rules. The store's table is the single source: each edit, import or device reply
 * changes it first, and RefreshFromStore then rebuilds the list from it. m_nSelected is shared
 * state between the list and the buttons. OnItemChanged sets it from the selected row, modify and
 * delete pass it to the rules, and every rebuild resets it to -1. The edited flag is raised by
 * local changes and cleared when the device sends its table or accepts a write.
 */
#include "pages/wol_page.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "connection/file_io.h"
#include "connection/global_data.h"
#include "connection/my_socket.h"
#include "pages/prompt.h"
#include "pages/wol_logic.h"

namespace kolmara {
namespace {

constexpr const char* kHelpLines[] = {
    QT_TRANSLATE_NOOP("kolmara::CWolPage", "- Kolmara QX는 Local Network에 있는 PC들에게 WOL 메시지를 보내는 역할을 합니다."),
    QT_TRANSLATE_NOOP("kolmara::CWolPage", "- Wake On Lan은 Kolmara QX와 물리적으로 같은 허브나 공유기에 있는 PC를 원격지에서 "),
    QT_TRANSLATE_NOOP("kolmara::CWolPage", "Power On하는 기능입니다. 컴퓨터 이름은 임의로 원하시는 명칭으로 띄어쓰기 없이 "),
    QT_TRANSLATE_NOOP("kolmara::CWolPage", "입력하시고 해당 PC의 Mac Address를 등록하시면 됩니다."),
    QT_TRANSLATE_NOOP("kolmara::CWolPage", "- 해당 PC의 MAC을 확인하는 방법은 CMD 창에서 ipconfig /all 하시면 됩니다."),
};

// Each caption reaches here untranslated from a QT_TR_NOOP at the call site and is translated in
// CWolPage's context. The object name lets the button be found by name.
QPushButton* Button(QWidget* parent, const char* caption, const char* objectName) {
  auto* button = new QPushButton(CWolPage::tr(caption), parent);
  button->setObjectName(QString::fromLatin1(objectName));
  return button;
}

}  // namespace

CWolPage::CWolPage(CGlobalData& store, IPrompt& prompt, QWidget* parent) : CSettingPage(store, prompt, parent) {
  auto* outer = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;

  m_pList = new QTreeWidget(this);
  m_pList->setObjectName(QStringLiteral("wolList"));
  m_pList->setRootIsDecorated(false);
  m_pList->setUniformRowHeights(true);
  m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
  m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_pList->setAllColumnsShowFocus(true);
  m_pList->setStyleSheet(QStringLiteral("QTreeView::item { height: 15px; }"));
  m_pList->setHeaderLabels({tr("No."), tr("Name"), tr("Mac Address"), tr("etc")});
  m_pList->setColumnWidth(0, 60);
  m_pList->setColumnWidth(1, 130);
  m_pList->setColumnWidth(2, 140);
  m_pList->setColumnHidden(3, true);  // the "etc" column is zero pixels wide
  m_pList->setMinimumWidth(360);
  top->addWidget(m_pList, 1);

  auto* right = new QVBoxLayout;
  auto* fields = new QGroupBox(this);
  auto* form = new QFormLayout(fields);
  m_pName = new QLineEdit(fields);
  m_pName->setObjectName(QStringLiteral("wolNameEdit"));
  m_pMac = new QLineEdit(fields);
  m_pMac->setObjectName(QStringLiteral("wolMacEdit"));
  form->addRow(tr("Name"), m_pName);
  form->addRow(tr("MAC"), m_pMac);
  form->addRow(QString(), new QLabel(tr("ex) ab:39:22:44:12:aa"), fields));
  form->addRow(QString(), new QLabel(QStringLiteral("       ab-39-22-44-12-aa"), fields));
  auto* edits = new QHBoxLayout;
  QPushButton* add = Button(fields, QT_TR_NOOP("추가"), "addButton");
  QPushButton* modify = Button(fields, QT_TR_NOOP("수정"), "modifyButton");
  QPushButton* remove = Button(fields, QT_TR_NOOP("삭제"), "deleteButton");
  edits->addWidget(add);
  edits->addWidget(modify);
  edits->addWidget(remove);
  form->addRow(edits);
  right->addWidget(fields);
  auto* files = new QHBoxLayout;
  QPushButton* exportButton = Button(this, QT_TR_NOOP("내보내기"), "exportButton");
  QPushButton* importButton = Button(this, QT_TR_NOOP("불러오기"), "importButton");
  files->addWidget(exportButton);
  files->addWidget(importButton);
  right->addLayout(files);
  right->addStretch(1);
  QPushButton* apply = Button(this, QT_TR_NOOP("적 용 하 기"), "applyButton");
  apply->setMinimumHeight(32);
  right->addWidget(apply);
  top->addLayout(right);
  outer->addLayout(top, 1);

  auto* help = new QVBoxLayout;
  help->setSpacing(0);
  for (const char* line : kHelpLines) help->addWidget(new QLabel(tr(line), this));
  outer->addLayout(help);

  connect(m_pList, &QTreeWidget::itemSelectionChanged, this, &CWolPage::OnItemChanged);
  connect(add, &QPushButton::clicked, this, &CWolPage::OnAdd);
  connect(modify, &QPushButton::clicked, this, &CWolPage::OnModify);
  connect(remove, &QPushButton::clicked, this, &CWolPage::OnDelete);
  connect(apply, &QPushButton::clicked, this, &CWolPage::OnApply);
  connect(exportButton, &QPushButton::clicked, this, &CWolPage::OnExport);
  connect(importButton, &QPushButton::clicked, this, &CWolPage::OnImport);
}

void CWolPage::OnTabShown() {
  if (CMySocket* connection = OpenConnection()) connection->RequestWolTable();
}

// A table reply means the store now holds the device's copy, so local edits are gone and the list
// is rebuilt. A write reply clears the flag only when its value is kDeviceAccepted; any other
// value keeps the edits marked as unsent.
void CWolPage::OnReply(const Notification& n) {
  if (n.code == kNotifyWolTable) {
    // The device's table replaced the store's copy.
    SetEdited(false);
    RefreshFromStore();
  } else if (n.code == kNotifyWolWritten && n.value == kDeviceAccepted) {
    SetEdited(false);
  }
}

void CWolPage::RefreshFromStore() {
  {
    // A rebuilt list has no selection; the edits keep what they hold.
    const QSignalBlocker quiet(m_pList);
    m_pList->clear();
    for (const WolRow& row : ListWolEntries(m_store)) {
      auto* item = new QTreeWidgetItem(m_pList);
      item->setText(0, QString::number(row.number));
      item->setText(1, row.name);
      item->setText(2, row.mac);
    }
  }
  // The blocked signal never reaches OnItemChanged, so the index is reset here. Without this,
  // modify or delete could act on a row from the old list.
  m_nSelected = -1;
}

void CWolPage::OnItemChanged() {
  const QList<QTreeWidgetItem*> selected = m_pList->selectedItems();
  // Rows are built in table order, so the row index is the slot index: the row showing number 1 is
  // slot 0. With nothing selected, the edits keep their text.
  m_nSelected = selected.isEmpty() ? -1 : m_pList->indexOfTopLevelItem(selected.front());
  if (m_nSelected < 0) return;
  m_pName->setText(selected.front()->text(1));
  m_pMac->setText(selected.front()->text(2));
}

void CWolPage::OnAdd() {
  const WolEdit edit = AddWolEntry(m_store, m_pName->text(), m_pMac->text());
  // Unchanged with an empty message means there was nothing to do, so no prompt is shown. A
  // refusal leaves the edits filled so the user can correct them.
  if (!edit.changed) {
    if (!edit.message.isEmpty()) m_prompt.Message(this, edit.message);
    return;
  }
  // The list is rebuilt and the edits are cleared only after a change, so a refused entry is never
  // lost.
  SetEdited(true);
  RefreshFromStore();
  m_pName->clear();
  m_pMac->clear();
}

void CWolPage::OnModify() {
  const WolEdit edit = ModifyWolEntry(m_store, m_nSelected, m_pName->text(), m_pMac->text());
  if (!edit.changed) {
    if (!edit.message.isEmpty()) m_prompt.Message(this, edit.message);
    return;
  }
  // The rebuild drops the selection, so a second modify needs a new selection.
  SetEdited(true);
  RefreshFromStore();
  m_pName->clear();
  m_pMac->clear();
}

void CWolPage::OnDelete() {
  const WolEdit edit = DeleteWolEntry(m_store, m_nSelected);
  if (!edit.changed) {
    if (!edit.message.isEmpty()) m_prompt.Message(this, edit.message);
    return;
  }
  // Unlike add and modify, delete leaves the edits holding the removed row's texts.
  SetEdited(true);
  RefreshFromStore();
}

// No connection means nothing is sent and the edited flag stays raised. Otherwise the count,
// clamped to 0..101, goes with the whole table buffer, including the slots past the count.
void CWolPage::OnApply() {
  if (CMySocket* connection = OpenConnection())
    connection->SendWolTable(WolCountOf(m_store), m_store.m_WolTable.data());
}

void CWolPage::OnExport() {
  // The list is rebuilt after every change, so its row count matches the store's entry count.
  if (m_pList->topLevelItemCount() == 0) {
    m_prompt.Message(this, QCoreApplication::translate("WolLogic", kMsgWolExportEmpty));
    return;
  }
  const std::optional<QString> path =
      m_prompt.SaveFile(this, QCoreApplication::translate("WolLogic", kWolExportFilter), QString::fromUtf8(kWolExportName),
                        QString::fromUtf8(kWolExportSuffix));
  // No path means the dialog was cancelled.
  if (!path) return;
  // The dialog has asked before replacing; the writer never leaves half a
  // file, and replaces a link itself rather than what it points to.
  std::string error;
  if (!WriteFileAtomically(path->toStdString(), WolCsv(m_store), true, &error))
    m_prompt.Message(this, QCoreApplication::translate("WolLogic", kMsgWolFileCreateFailed).arg(*path));
}

void CWolPage::OnImport() {
  const std::optional<QString> path = m_prompt.OpenFile(this, QCoreApplication::translate("WolLogic", kWolImportFilter));
  if (!path) return;
  // Read before the table is touched and without blocking: a file that
  // cannot be read (a FIFO, a device, one too large) must not cost the
  // administrator the table, nor hold the window.
  const WolCsvFile file = ReadWolCsvFile(*path);
  if (!file.bytes) {
    m_prompt.Message(this, file.message);
    return;
  }
  const WolImportResult result = ImportWolCsvFile(m_store, *file.bytes);
  // When no entry is taken, the store is untouched, so the list and the edited flag stay as they
  // were. The message reports how many lines were left out.
  if (result.taken == 0) {
    m_prompt.Message(this, QCoreApplication::translate("WolLogic", kMsgWolImportNothing).arg(result.Skipped()));
    return;
  }
  // The list is rebuilt before the summary so that the dialog shows over the new entries.
  SetEdited(true);
  RefreshFromStore();
  m_prompt.Message(this, WolImportSummary(result));
}

}  // namespace kolmara
