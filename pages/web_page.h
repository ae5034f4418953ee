#pragma once
// Web page upload (tab 6): a zip archive of the customer's web site, sent
// unopened to the device by the raw upload.
#include "pages/setting_page.h"

class QLineEdit;
class QPushButton;

namespace kolmara {

class CWebPage : public CSettingPage {
  Q_OBJECT

 public:
  CWebPage(CGlobalData& store, IPrompt& prompt, QWidget* parent = nullptr);

  // "찾 기": a file dialog; a chosen path goes into the read-only edit.
  void OnBrowse();
  // "zip 파일 업로드": path given, then the raw upload (size below 80 MiB).
  void OnUpload();

 private:
  QLineEdit* m_pPath;
  QPushButton* m_pBrowse;
  QPushButton* m_pUpload;
};

}  // namespace kolmara
