/*
 * Builds the web upload tab: two lines of explanation, a group of notes, and a row with a
 * read-only path field, a browse button and an upload button. Browse fills the path from the
 * prompt's file dialog. Upload hands that path to RunRawUpload with the web archive rule, which
 * checks the size, streams the file and shows the progress. The upload button stays disabled until
 * that call returns.
 */
#include "pages/web_page.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "pages/prompt.h"
#include "pages/upload_progress.h"

namespace kolmara {

// Marked under the class's own context, so the tr() call in OnBrowse finds its translation.
inline constexpr char kWebArchiveFilter[] = QT_TRANSLATE_NOOP("kolmara::CWebPage", "zip파일 (*.zip);;모든파일(*.*) (*.*)");

CWebPage::CWebPage(CGlobalData& store, IPrompt& prompt, QWidget* parent) : CSettingPage(store, prompt, parent) {
  auto* outer = new QVBoxLayout(this);
  // QT_TR_NOOP only marks each line for translation; tr(line) translates it when the label is
  // built.
  for (const char* line : {QT_TR_NOOP("웹페이지용 파일들을 모아 압축하신 후  zip 파일로 업로드하시면 자신만의 웹페이지를"),
                           QT_TR_NOOP("만드실 수 있습니다. 자체 홈페이지가 있거나 번거롭다면 설정할 필요가 없습니다.")})
    outer->addWidget(new QLabel(tr(line), this));

  auto* notes = new QGroupBox(this);
  auto* notesLayout = new QVBoxLayout(notes);
  for (const char* line : {QT_TR_NOOP("- 디폴트 페이지는 index.html이어야 합니다."),
                           QT_TR_NOOP("- html, jpg, png, gif, exe파일, 서브폴더 등을 모아 압축한 zip 파일을 업로드하십시오."),
                           QT_TR_NOOP("- html 파일은 UTF-8 인코딩을 적용하신 후 저장하십시오."),
                           QT_TR_NOOP("- html, jpg 등의 파일명은 반드시 영문으로 하십시오."),
                           QT_TR_NOOP("- zip 파일의 용량은 한번에 80MB까지 업로드 할 수 있습니다."),
                           QT_TR_NOOP("- zip 파일을 업로드하면 서버에서 압축이 풀려 개별 파일로 저장됩니다."),
                           QT_TR_NOOP("- 개별 파일명이 중복되면 덮어쓰기 됩니다.")})
    notesLayout->addWidget(new QLabel(tr(line), notes));
  outer->addWidget(notes, 0, Qt::AlignLeft);

  auto* row = new QHBoxLayout;
  m_pPath = new QLineEdit(this);
  m_pPath->setObjectName(QStringLiteral("webPathEdit"));
  // Read-only, so a path only ever comes from OnBrowse.
  m_pPath->setReadOnly(true);
  m_pPath->setMinimumWidth(380);
  m_pBrowse = new QPushButton(tr("찾 기"), this);
  m_pBrowse->setObjectName(QStringLiteral("webBrowseButton"));
  m_pUpload = new QPushButton(tr("zip 파일 업로드"), this);
  m_pUpload->setObjectName(QStringLiteral("webUploadButton"));
  row->addWidget(m_pPath, 1);
  row->addWidget(m_pBrowse);
  row->addWidget(m_pUpload);
  row->addStretch(0);
  outer->addSpacing(8);
  outer->addLayout(row);
  outer->addStretch(1);

  connect(m_pBrowse, &QPushButton::clicked, this, &CWebPage::OnBrowse);
  connect(m_pUpload, &QPushButton::clicked, this, &CWebPage::OnUpload);
}

// A cancelled dialog gives no value, and the previous path stays.
void CWebPage::OnBrowse() {
  if (const std::optional<QString> path = m_prompt.OpenFile(this, tr(kWebArchiveFilter)))
    m_pPath->setText(*path);
}

void CWebPage::OnUpload() {
  // Disabled before anything else runs: a second press while the file goes
  // out would send it again behind the first.
  if (UploadRunning()) return;
  // If the button was already disabled, the lock leaves it alone. Otherwise the lock enables it
  // again on every return below, including the one for an empty path.
  const UploadButtonLock lock(m_pUpload);
  const QString path = m_pPath->text();
  if (path.isEmpty()) {
    m_prompt.Message(this, QCoreApplication::translate("UploadLogic", kMsgChooseFile));
    return;
  }
  // The outcome is not needed here: RunRawUpload shows its own refusals and read errors, and it
  // treats a null connection as not connected.
  RunRawUpload(this, m_prompt, OpenConnection(), path, kWebArchiveUpload);
}

}  // namespace kolmara
