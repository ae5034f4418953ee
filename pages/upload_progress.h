#pragma once
// The raw upload as the two upload pages run it: the file is streamed from
// disk on a worker thread while a modal dialog shows the bytes sent and the
// rate, and the window keeps repainting and taking the device's notices.
#include <QDialog>
#include <QPointer>
#include <QString>
#include <atomic>
#include <cstdint>

#include "pages/upload_logic.h"

class QAbstractButton;
class QLabel;
class QProgressBar;
class QTimer;

namespace kolmara {

class CMySocket;
class IPrompt;

// Bytes sent and the rate. It has no cancel button and cannot be closed
// while it runs: stopping midway would leave the device waiting for bytes
// that were announced.
class CUploadProgressDlg : public QDialog {
  Q_OBJECT

 public:
  CUploadProgressDlg(const QString& path, std::int64_t total, const std::atomic<std::int64_t>& sent,
                     const std::atomic<bool>& finished, QWidget* parent = nullptr);

  void reject() override {}  // Escape and the close box do nothing
  // Shows the count; closes the dialog once the upload has finished.
  void Refresh();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:

  const std::atomic<std::int64_t>& m_sent;
  const std::atomic<bool>& m_finished;
  std::int64_t m_nTotal;
  qint64 m_nStartMs;
  QLabel* m_pCount;
  QProgressBar* m_pBar;
  QTimer* m_pTimer;
};

// Keeps an upload button disabled from the press until the upload is over.
class UploadButtonLock {
 public:
  explicit UploadButtonLock(QAbstractButton* button);
  ~UploadButtonLock();
  UploadButtonLock(const UploadButtonLock&) = delete;
  UploadButtonLock& operator=(const UploadButtonLock&) = delete;

 private:
  QPointer<QAbstractButton> m_button;
};

// True while RunRawUpload sends a file.
bool UploadRunning();

// Opens and checks the file at `path` by `rule` (its message on a refusal),
// then, while `connection` is up, sends it with the progress dialog, which
// shows before the first byte goes out. One upload at a time: a call while
// one runs does nothing. A file
// that fails midway is reported by name; its connection is already closed.
UploadOutcome RunRawUpload(QWidget* parent, IPrompt& prompt, CMySocket* connection, const QString& path,
                           const UploadRule& rule);

}  // namespace kolmara
