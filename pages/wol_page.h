#pragma once
// Wake-on-LAN page (tab 3): the table of PCs the device can wake, edited
// locally (add, modify, delete, import from CSV), exported to CSV and written
// back whole by the apply button. The rules are in wol_logic; the page wires
// its controls to them.
#include "pages/setting_page.h"

class QLineEdit;
class QTreeWidget;

namespace kolmara {

class CWolPage : public CSettingPage {
  Q_OBJECT

 public:
  CWolPage(CGlobalData& store, IPrompt& prompt, QWidget* parent = nullptr);

  // Asks for the Wake-on-LAN table.
  void OnTabShown() override;
  // A new table (notification 6).
  void OnReply(const Notification& n) override;

  // Rebuilds the list from the store.
  void RefreshFromStore();

  void OnAdd();
  void OnModify();
  void OnDelete();
  // Sends the store's table while connected; nothing otherwise.
  void OnApply();
  void OnExport();
  void OnImport();

 private:
  void OnItemChanged();

  int m_nSelected = -1;
  QTreeWidget* m_pList;
  QLineEdit* m_pName;
  QLineEdit* m_pMac;
};

}  // namespace kolmara
