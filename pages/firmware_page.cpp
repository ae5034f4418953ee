/*
 * Builds the firmware upload tab and drives its two buttons. The constructor lays out a title row
 * with the device's engine version, two instruction lines, and a group holding the read-only path,
 * the browse and upload buttons and six read-only header rows. OnBrowse asks the prompt for a
 * file, lets ChooseFirmwareFile classify it, and stores the image kind, the path and the header
 * texts in the widgets. OnUpload later reads exactly those back, so a file must be browsed before
 * an upload can pass. OnTabShown only refreshes the version label from the shared store.
 */
#include "pages/firmware_page.h"

#include <QCoreApplication>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "connection/global_data.h"
#include "pages/firmware_logic.h"
#include "pages/prompt.h"
#include "pages/upload_progress.h"

namespace kolmara {
namespace {

// One header row: the caption, translated in the page's context, and the object names its label
// and edit get.
struct HeaderField {
  const char* caption;
  const char* labelName;
  const char* editName;
};
// The order is the order of m_pFields and of the texts filled in OnBrowse; OnUpload reads the
// edition from index 0, so the first row must stay the edition.
constexpr HeaderField kHeaderFields[6] = {
    {QT_TRANSLATE_NOOP("kolmara::CFirmwarePage", "KolmaraQX Device"), "binEditionLabel", "binEditionEdit"},
    {QT_TRANSLATE_NOOP("kolmara::CFirmwarePage", "Server Ver."), "binServerLabel", "binServerEdit"},
    {QT_TRANSLATE_NOOP("kolmara::CFirmwarePage", "Firmware Ver."), "binFirmwareLabel", "binFirmwareEdit"},
    {QT_TRANSLATE_NOOP("kolmara::CFirmwarePage", "KolmaraDesk Ver."), "binDeskLabel", "binDeskEdit"},
    {QT_TRANSLATE_NOOP("kolmara::CFirmwarePage", "KolmaraCall Ver."), "binCallLabel", "binCallEdit"},
    {QT_TRANSLATE_NOOP("kolmara::CFirmwarePage", "KolmaraCallLite Ver."), "binCallLiteLabel", "binCallLiteEdit"},
};

}  // namespace

CFirmwarePage::CFirmwarePage(CGlobalData& store, IPrompt& prompt, QWidget* parent)
    : CSettingPage(store, prompt, parent) {
  auto* outer = new QVBoxLayout(this);
  auto* titleRow = new QHBoxLayout;
  auto* title = new QLabel(tr("KolmaraQx Firmware Upload"), this);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  // Holds the title text until OnTabShown puts the engine version there.
  m_pEngineVersion = new QLabel(QStringLiteral("KolmaraQx Firmware Upload"), this);
  m_pEngineVersion->setObjectName(QStringLiteral("engineVersionLabel"));
  titleRow->addWidget(title);
  titleRow->addSpacing(12);
  titleRow->addWidget(m_pEngineVersion);
  titleRow->addStretch(1);
  outer->addLayout(titleRow);
  for (const char* line : {QT_TR_NOOP("현재 서버 엔진 버전이 24.02.01 이전 버전은 bin파일 업데이트, 이후 버전은 flashbin파일 업데이트를 하십시오."),
                           QT_TR_NOOP("bin/flashbin파일은 홈페이지 기술지원 자료실에서 다운받으실 수 있습니다.")})
    outer->addWidget(new QLabel(tr(line), this));

  auto* group = new QGroupBox(tr("펌웨어파일 업로드"), this);
  auto* grid = new QGridLayout(group);
  grid->setHorizontalSpacing(16);
  m_pPath = new QLineEdit(group);
  m_pPath->setObjectName(QStringLiteral("firmwarePathEdit"));
  m_pPath->setReadOnly(true);
  m_pPath->setMinimumWidth(360);
  m_pBrowse = new QPushButton(tr("찾 기"), group);
  m_pBrowse->setObjectName(QStringLiteral("firmwareBrowseButton"));
  // Starts with the kBin caption, matching the default of m_nImageKind.
  m_pUpload = new QPushButton(UploadButtonCaption(FirmwareImageKind::kBin), group);
  m_pUpload->setObjectName(QStringLiteral("firmwareUploadButton"));
  m_pUpload->setMinimumWidth(150);
  grid->addWidget(m_pPath, 0, 0, 1, 2);
  grid->addWidget(m_pBrowse, 0, 2);
  grid->addWidget(m_pUpload, 0, 3);
  // Header rows go below the path row: row i + 1, caption in column 0, edit in column 1.
  for (int i = 0; i < 6; ++i) {
    m_pLabels[i] = new QLabel(tr(kHeaderFields[i].caption), group);
    m_pLabels[i]->setObjectName(QString::fromLatin1(kHeaderFields[i].labelName));
    m_pFields[i] = new QLineEdit(group);
    m_pFields[i]->setObjectName(QString::fromLatin1(kHeaderFields[i].editName));
    m_pFields[i]->setReadOnly(true);
    grid->addWidget(m_pLabels[i], i + 1, 0);
    grid->addWidget(m_pFields[i], i + 1, 1);
  }
  grid->setColumnStretch(1, 1);
  outer->addWidget(group, 0, Qt::AlignLeft);
  outer->addStretch(1);

  connect(m_pBrowse, &QPushButton::clicked, this, &CFirmwarePage::OnBrowse);
  connect(m_pUpload, &QPushButton::clicked, this, &CFirmwarePage::OnUpload);
}

// Read on every show, so a version the store learned after construction appears.
void CFirmwarePage::OnTabShown() { m_pEngineVersion->setText(CurrentEngineVersionText(m_store.m_strEngineVersion)); }

void CFirmwarePage::ShowHeaderFields(bool visible) {
  for (int i = 0; i < 6; ++i) {
    m_pLabels[i]->setVisible(visible);
    m_pFields[i]->setVisible(visible);
  }
}

void CFirmwarePage::OnBrowse() {
  // An empty optional means the dialog was cancelled; the page is left untouched.
  const std::optional<QString> path = m_prompt.OpenFile(this, FirmwareFileFilter(m_store.m_strEngineVersion));
  if (!path) return;
  m_pPath->setText(*path);
  const FirmwareChoice choice = ChooseFirmwareFile(*path, m_store.m_strDeviceName);
  if (!choice.readable) {
    // Nothing of the file is known: the upload button must not send it.
    m_pPath->clear();
    m_prompt.Message(this, choice.message);
    return;
  }
  // Stored for OnUpload, which passes it to CheckFirmwareBeforeUpload.
  m_nImageKind = choice.kind;
  // Header rows are shown only for a kBin image.
  ShowHeaderFields(choice.kind == FirmwareImageKind::kBin);
  m_pUpload->setText(UploadButtonCaption(choice.kind));
  // A cleared path makes OnUpload stop at the choose-file message.
  if (choice.clearPath) m_pPath->clear();
  if (choice.texts) {
    const FirmwareHeaderTexts& t = *choice.texts;
    const QString* texts[6] = {&t.edition, &t.server, &t.firmware, &t.desk, &t.call, &t.callLite};
    for (int i = 0; i < 6; ++i) m_pFields[i]->setText(*texts[i]);
  }
  // Shown after the fields are updated, so the message sits over the new state.
  if (!choice.message.isEmpty()) m_prompt.Message(this, choice.message);
}

void CFirmwarePage::OnUpload() {
  // Disabled before the question: a second press must not start a second
  // upload behind the first.
  if (UploadRunning()) return;
  // The lock lives until the function returns, so every early return below releases the button
  // too.
  const UploadButtonLock lock(m_pUpload);
  const QString path = m_pPath->text();
  if (path.isEmpty()) {
    m_prompt.Message(this, QCoreApplication::translate("UploadLogic", kMsgChooseFile));
    return;
  }
  if (!m_prompt.Question(this, QCoreApplication::translate("FirmwareLogic", kQuestionUploadFirmware))) return;
  // The check gets the stored kind, the edition text of the first header row and the device name
  // from the store.
  if (const std::optional<QString> refusal =
          CheckFirmwareBeforeUpload(path, m_nImageKind, m_pFields[0]->text(), m_store.m_strDeviceName)) {
    m_prompt.Message(this, *refusal);
    return;
  }
  RunRawUpload(this, m_prompt, OpenConnection(), path, kFirmwareUpload);
}

}  // namespace kolmara
