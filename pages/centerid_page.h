#pragma once
// View ID management page (tab 2): the view-ID table, edited locally (add,
// modify, delete) and written back whole by the apply button. The rules are
// in viewid_logic; the page wires its controls to them.
#include <QString>

#include "pages/setting_page.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace kolmara {

struct ViewIdInput;

class CCenteridPage : public CSettingPage {
  Q_OBJECT

 public:
  CCenteridPage(CGlobalData& store, IPrompt& prompt, QWidget* parent = nullptr);

  // Asks for the view-ID table.
  void OnTabShown() override;
  // A new table (notification 4) and a new capacity (notice 15, 1..99).
  void OnReply(const Notification& n) override;

  // Rebuilds the list from the store and rewrites the capacity label.
  void ReloadList();
  // The capacity label, rewritten when the device reports a new capacity.
  void SetCapacityText(const QString& text);
  // Fills the fields from the selected record; the password stays empty.
  void ShowRecord();
  void ClearInputs();

  void OnAdd();
  void OnModify();
  void OnDelete();
  // Sends the store's table while connected; nothing otherwise.
  void OnApply();

 private:
  void OnItemChanged();
  ViewIdInput Inputs() const;

  int m_nSelected = -1;
  QTreeWidget* m_pList;
  QLineEdit* m_pCapacity;
  QLineEdit* m_pId;
  QLineEdit* m_pPassword;
  QLineEdit* m_pName;
  QComboBox* m_pGroup;
  QCheckBox* m_pSuperUser;
  QCheckBox* m_pNoFileTransfer;
  QCheckBox* m_pNoLogDelete;
  QCheckBox* m_pNoServerControl;
  QCheckBox* m_pNoRemoteControl;
};

}  // namespace kolmara
