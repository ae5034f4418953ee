#pragma once
// Online update page (tab 5): one button makes the device fetch and install
// its firmware and server software by itself; its stage reports fill five
// rows, and at the last stage the page asks the device to flash.
#include <QString>

#include "pages/setting_page.h"
#include "pages/update_logic.h"

class QLabel;
class QPushButton;

namespace kolmara {

class CUpdatePage : public CSettingPage {
  Q_OBJECT

 public:
  CUpdatePage(CGlobalData& store, IPrompt& prompt, QWidget* parent = nullptr);

  // The stages of an online update (notification 12) and the end of the
  // firmware update (18): the rows, the start button, and at stage 8 the
  // request that makes the device flash, once per run.
  void OnReply(const Notification& n) override;

  // Button "업데이트 시작".
  void OnStartUpdate();

  // One of the five rows by control id (1040..1043, 1047); empty for others.
  QString StatusText(int controlId) const;

 private:
  void SetStatusText(int controlId, const QString& text);

  QLabel* m_rows[kUpdateStatusFields] = {};
  QPushButton* m_pStart;
  OnlineUpdateRun m_run;
};

}  // namespace kolmara
