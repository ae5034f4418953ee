#pragma once
// The main window: eight setting pages on a tab strip, and the reply
// dispatch, the one place where the device's answers reach the administrator.
#include <QDialog>
#include <QString>
#include <vector>

#include "app/dialog_resizer.h"
#include "connection/qt_notify.h"

class QTabWidget;
class QToolButton;

namespace kolmara {

class CGlobalData;
class IPrompt;
class CSettingPage;

// The number of tabs: the length of the page list in kolmara_setting_dlg.cpp,
// so a new page is one line there and nothing here.
extern const int kTabCount;

class CKolmaraSettingDlg : public QDialog {
  Q_OBJECT

 public:
  CKolmaraSettingDlg(CGlobalData& store, IPrompt& prompt, QWidget* parent = nullptr);
  ~CKolmaraSettingDlg() override;

  void OnTabSelChange(int index);
  void OnReplyNotification(const Notification& n);
  void ShowAbout();

  // The device's address as the administrator typed it, for the title.
  void SetDeviceAddress(const QString& address);

  // True once the dispatch has ended the window (each ending counts once).
  bool HasEnded() const { return m_bEnded; }
  QTabWidget* TabControl() const { return m_pTabs; }
  CSettingPage* Page(int index) const;
  DialogResizer& Resizer() { return m_resizer; }

 protected:
  void customEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 public:
  // Escape and the close box: asks first when a page holds edits not yet
  // applied, and stays open unless the administrator drops them.
  void reject() override;

 private:
  void ShowEditsMarker(int index, bool edited);
  // "KolmaraSetting - <device name> (<address>)" while connected.
  void UpdateTitle();
  bool AskToDropEdits();
  void CreatePages();
  void PlaceTabControl();
  void RequestEnd();

  CGlobalData& m_store;
  IPrompt& m_prompt;
  QtNotifyTarget m_target{this};
  DialogResizer m_resizer;
  QTabWidget* m_pTabs = nullptr;
  QToolButton* m_pAbout = nullptr;
  std::vector<CSettingPage*> m_pages;  // in tab order; owned by the tab strip
  bool m_bEnded = false;
  bool m_bEndRequested = false;
  bool m_bConnectionEnded = false;
  QString m_strDeviceAddress;
};

}  // namespace kolmara
