#pragma once
// Offline firmware upload (tab 7): an image file chosen on the PC, its
// header's edition and versions shown and checked against the device, and
// the whole file sent by the raw upload on confirmation.
#include "connection/records.h"
#include "pages/setting_page.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kolmara {

class CFirmwarePage : public CSettingPage {
  Q_OBJECT

 public:
  CFirmwarePage(CGlobalData& store, IPrompt& prompt, QWidget* parent = nullptr);

  // The engine version the device reported, beside the title.
  void OnTabShown() override;

  // "찾 기": the file dialog (its first filter by the engine version), then
  // the file's kind, header fields and edition check.
  void OnBrowse();
  // The upload button: path given, the question, the image check, then the
  // raw upload (1024 bytes to 128 MiB - 1).
  void OnUpload();

  FirmwareImageKind ImageKind() const { return m_nImageKind; }

 private:
  void ShowHeaderFields(bool visible);

  FirmwareImageKind m_nImageKind = FirmwareImageKind::kBin;
  QLineEdit* m_pPath;
  QPushButton* m_pBrowse;
  QPushButton* m_pUpload;
  QLabel* m_pEngineVersion;
  QLabel* m_pLabels[6];
  QLineEdit* m_pFields[6];  // edition, server, firmware, KolmaraDesk, KolmaraCall, KolmaraCallLite
};

}  // namespace kolmara
