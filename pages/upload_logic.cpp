#include "pages/upload_logic.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "connection/file_io.h"
#include "connection/my_socket.h"

namespace kolmara {

QString CannotOpenMessage(const QString& path) {
  return QCoreApplication::translate("UploadLogic", kMsgCannotOpenFile).arg(QDir::toNativeSeparators(path));
}

QString CannotReadMessage(const QString& path) {
  return QCoreApplication::translate("UploadLogic", kMsgCannotReadFile).arg(QDir::toNativeSeparators(path));
}

namespace {
QString Megabytes(std::int64_t bytes) { return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 1); }
}  // namespace

QString UploadProgressText(std::int64_t sent, std::int64_t total, double seconds) {
  QString text = Megabytes(sent) + QStringLiteral(" MB / ") + Megabytes(total) + QStringLiteral(" MB");
  if (seconds > 0.0)
    text += QStringLiteral(" (") + Megabytes(static_cast<std::int64_t>(static_cast<double>(sent) / seconds)) +
            QStringLiteral(" MB/s)");
  return text;
}

CUploadFile::Opened CUploadFile::Open(const QString& path, const UploadRule& rule) {
  Opened result;
  // Unbuffered: the bytes go from the system straight into the send chunk,
  // with no second copy held by the file object.
  ReadFailure why = ReadFailure::kNone;
  std::unique_ptr<QFile> opened = OpenRegularFile(path.toStdString(), rule.maxBytes, nullptr, &why);
  if (why == ReadFailure::kTooLarge) {
    result.message = QString::fromUtf8(rule.sizeMessage);
    return result;
  }
  if (!opened) {
    result.message = CannotOpenMessage(path);
    return result;
  }
  std::unique_ptr<CUploadFile> f(new CUploadFile(path, rule, std::move(opened)));
  f->m_nLength = f->m_file->size();
  if (f->m_nLength < rule.minBytes || f->m_nLength > rule.maxBytes) {
    result.message = QCoreApplication::translate("UploadLogic", rule.sizeMessage);
    return result;
  }
  result.file = std::move(f);
  return result;
}

bool CUploadFile::ReadExactly(std::uint8_t* buffer, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const qint64 r = m_file->read(reinterpret_cast<char*>(buffer) + done, static_cast<qint64>(length - done));
    if (r <= 0) return false;  // an error, or the file has become shorter
    done += static_cast<std::size_t>(r);
  }
  m_nRead += static_cast<std::int64_t>(length);
  if (m_nRead == m_nLength) {
    // Probed before the last piece goes out, so a file that has grown is
    // refused while the device still misses bytes and will not take it.
    char extra;
    if (m_file->read(&extra, 1) != 0) return false;
  }
  return true;
}

UploadOutcome CUploadFile::Send(CMySocket& connection, std::atomic<std::int64_t>* sent) {
  if (!connection.IsConnected()) return UploadOutcome::kNotConnected;
  bool readFailed = false;
  const bool ok = connection.SendRawStream(
      m_rule.code, static_cast<std::int32_t>(m_nLength),
      [&](std::uint8_t* buffer, std::size_t length) {
        if (ReadExactly(buffer, length)) return true;
        readFailed = true;
        return false;
      },
      [sent](std::uint64_t count) {
        if (sent) sent->store(static_cast<std::int64_t>(count));
      });
  m_file->close();
  if (ok) return UploadOutcome::kSent;
  if (readFailed) return UploadOutcome::kReadError;
  // Down before the header went out counts as not connected: nothing was sent.
  return UploadOutcome::kSendError;
}

}  // namespace kolmara
