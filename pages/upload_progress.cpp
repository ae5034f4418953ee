#include "pages/upload_progress.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>
#include <thread>

#include "connection/my_socket.h"
#include "pages/prompt.h"

namespace kolmara {
namespace {

// Set on the window's thread only, for the whole of an upload.
bool g_bUploadRunning = false;

// The bar counts kibibytes, so a 128 MiB file stays within its int range.
int BarValue(std::int64_t bytes) { return static_cast<int>(bytes / 1024); }

}  // namespace

CUploadProgressDlg::CUploadProgressDlg(const QString& path, std::int64_t total, const std::atomic<std::int64_t>& sent,
                                       const std::atomic<bool>& finished, QWidget* parent)
    : QDialog(parent), m_sent(sent), m_finished(finished), m_nTotal(total) {
  setObjectName(QStringLiteral("uploadProgressDialog"));
  setWindowTitle(QString::fromUtf8(kProgramName));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* file = new QLabel(tr("업로드 중입니다...\n") + QDir::toNativeSeparators(path), this);
  file->setObjectName(QStringLiteral("uploadFileLabel"));
  m_pBar = new QProgressBar(this);
  m_pBar->setObjectName(QStringLiteral("uploadProgressBar"));
  m_pBar->setRange(0, std::max(1, BarValue(total)));
  m_pBar->setMinimumWidth(360);
  m_pCount = new QLabel(this);
  m_pCount->setObjectName(QStringLiteral("uploadCountLabel"));
  layout->addWidget(file);
  layout->addWidget(m_pBar);
  layout->addWidget(m_pCount);
  m_nStartMs = QDateTime::currentMSecsSinceEpoch();
  m_pTimer = new QTimer(this);
  m_pTimer->setInterval(100);
  connect(m_pTimer, &QTimer::timeout, this, &CUploadProgressDlg::Refresh);
  m_pTimer->start();
  Refresh();
}

void CUploadProgressDlg::Refresh() {
  const std::int64_t sent = m_sent.load();
  const double seconds = static_cast<double>(QDateTime::currentMSecsSinceEpoch() - m_nStartMs) / 1000.0;
  m_pBar->setValue(BarValue(sent));
  m_pCount->setText(UploadProgressText(sent, m_nTotal, seconds));
  if (m_finished.load()) {
    m_pTimer->stop();
    accept();
  }
}

void CUploadProgressDlg::closeEvent(QCloseEvent* event) {
  if (!m_finished.load()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

UploadButtonLock::UploadButtonLock(QAbstractButton* button) {
  // Only the press that disabled the button enables it again.
  if (!button || !button->isEnabled()) return;
  m_button = button;
  m_button->setEnabled(false);
}

UploadButtonLock::~UploadButtonLock() {
  if (m_button) m_button->setEnabled(true);
}

bool UploadRunning() { return g_bUploadRunning; }

UploadOutcome RunRawUpload(QWidget* parent, IPrompt& prompt, CMySocket* connection, const QString& path,
                           const UploadRule& rule) {
  // The dialog is modal, but a press that reached the other page's button
  // (or one delivered past the modal block) must not start a second stream
  // into the same connection.
  if (g_bUploadRunning) return UploadOutcome::kNotConnected;
  g_bUploadRunning = true;
  const auto running = qScopeGuard([] { g_bUploadRunning = false; });
  CUploadFile::Opened opened = CUploadFile::Open(path, rule);
  if (!opened.file) {
    prompt.Message(parent, opened.message);
    return UploadOutcome::kNotConnected;
  }
  if (!connection || !connection->IsConnected()) return UploadOutcome::kNotConnected;

  std::atomic<std::int64_t> sent{0};
  std::atomic<bool> finished{false};
  UploadOutcome outcome = UploadOutcome::kNotConnected;
  CUploadProgressDlg dialog(path, opened.file->Length(), sent, finished, parent);
  // Shown before the worker starts, so the administrator sees the upload
  // from its first byte on.
  dialog.show();
  std::thread worker([&] {
    outcome = opened.file->Send(*connection, &sent);
    finished = true;
    QMetaObject::invokeMethod(&dialog, [&dialog] { dialog.Refresh(); }, Qt::QueuedConnection);
  });
  // The dialog's own loop keeps the window painting and the notices coming;
  // it ends itself once the worker has finished.
  dialog.exec();
  worker.join();
  if (outcome == UploadOutcome::kReadError) prompt.Message(parent, CannotReadMessage(path));
  return outcome;
}

}  // namespace kolmara
