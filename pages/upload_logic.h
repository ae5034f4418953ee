#pragma once
// The raw file upload that the web page and the firmware page share, and
// the client with them: the size rule of each upload, the file opened once
// with its length, and the streaming of its bytes behind the frame header.
// No widgets here; the pages add the progress display.
#include <QFile>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>

#include "protocol/catalogue.h"

namespace kolmara {

class CMySocket;

inline constexpr char kMsgChooseFile[] = QT_TRANSLATE_NOOP("UploadLogic", "파일을 선택하세요.");
inline constexpr char kMsgWebArchiveTooLarge[] = QT_TRANSLATE_NOOP("UploadLogic", "압축파일 크기는 80MB 이하로 하십시오.");
inline constexpr char kMsgFirmwareSize[] = QT_TRANSLATE_NOOP("UploadLogic", "Invalid firmware file size.");
// A file that cannot be opened, or whose bytes cannot be read, is named in
// the message instead of ending the upload without a word.
inline constexpr char kMsgCannotOpenFile[] = QT_TRANSLATE_NOOP("UploadLogic", "파일을 열 수 없습니다.\n%1");
inline constexpr char kMsgCannotReadFile[] = QT_TRANSLATE_NOOP("UploadLogic", "파일을 읽는 중 오류가 발생했습니다. 업로드를 중단하고 서버 접속을 끊었습니다.\n%1");

struct UploadRule {
  std::uint8_t code;        // command code of the request
  std::int64_t minBytes;    // inclusive
  std::int64_t maxBytes;    // inclusive
  const char* sizeMessage;  // shown when the length is outside
};

// A web archive below 80 MiB, as short as it likes (an empty one is a bare header).
inline constexpr UploadRule kWebArchiveUpload{CMD_UPLOAD_WEB, 0, 83886080 - 1, kMsgWebArchiveTooLarge};
// A firmware image of 1024 bytes to 128 MiB - 1.
inline constexpr UploadRule kFirmwareUpload{CMD_UPLOAD_FIRMWARE, 1024, 134217728 - 1, kMsgFirmwareSize};

QString CannotOpenMessage(const QString& path);
// "12.5 MB / 128.0 MB (43.2 MB/s)"; no rate before any time has passed.
QString UploadProgressText(std::int64_t sent, std::int64_t total, double seconds);
QString CannotReadMessage(const QString& path);

enum class UploadOutcome {
  kSent,          // every byte handed to the socket
  kNotConnected,  // nothing sent: the connection was down
  kReadError,     // the file failed midway; the connection has been closed
  kSendError,     // the send failed; the connection has been closed
};

// A file opened for upload. Its length is taken once, from the open file:
// a file that grows or shrinks while it is sent is a read error, never a
// different count of bytes than the header announced.
class CUploadFile {
 public:
  struct Opened {
    std::unique_ptr<CUploadFile> file;  // set when every check passed
    QString message;                    // else the first failing check's message
  };
  // Opens `path` without blocking and checks its length against `rule`. Not
  // a regular file (a folder, a pipe, a device) counts as one that cannot be
  // opened: its length says nothing about what a read would bring, and an
  // open of a FIFO would wait for a writer. Every call opens a handle of its
  // own, so two runs on one path never share a position.
  static Opened Open(const QString& path, const UploadRule& rule);

  std::int64_t Length() const { return m_nLength; }
  const QString& Path() const { return m_strPath; }
  const UploadRule& Rule() const { return m_rule; }

  // Sends the header and the file's bytes through `connection` while it is
  // up. Blocks until the last byte is out; meant for a worker thread, with
  // `sent` (if given) counting the bytes handed over for a progress display.
  // Call it once.
  UploadOutcome Send(CMySocket& connection, std::atomic<std::int64_t>* sent = nullptr);

 private:
  CUploadFile(const QString& path, const UploadRule& rule, std::unique_ptr<QFile> file)
      : m_strPath(path), m_rule(rule), m_file(std::move(file)) {}
  bool ReadExactly(std::uint8_t* buffer, std::size_t length);

  QString m_strPath;
  UploadRule m_rule;
  std::unique_ptr<QFile> m_file;
  std::int64_t m_nLength = 0;
  std::int64_t m_nRead = 0;
};

}  // namespace kolmara
