/*
 * Holds the POSIX bodies of the reader, the streaming opener and the atomic writer. OpenChecked
 * opens the path without blocking and makes every check on the descriptor it already holds, so
 * both readers judge the very file they then read. ReadRegularFile fills a buffer sized at check
 * time, and OpenRegularFile hands its descriptor to a QFile. WriteFileAtomically fills a mkstemp
 * temporary beside the target, syncs it, then renames or links it into place, and removes the
 * temporary whenever it would outlive the call.
 */
#include "connection/file_io.h"

#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kolmara {

#ifndef _WIN32
namespace {

// The checks both readers make, on the opened handle: a descriptor of a
// regular file of at most `maxBytes`, or -1 with the reason set.
int OpenChecked(const std::string& path, qint64 maxBytes, std::string* error, ReadFailure* failure, qint64* size) {
  // Returns -1 so that each refusal doubles as the failed descriptor.
  auto refuse = [&](ReadFailure why, const std::string& text) {
    if (failure) *failure = why;
    if (error) *error = text;
    return -1;
  };
  // O_NONBLOCK: open() on a FIFO with no writer would otherwise wait for one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return refuse(ReadFailure::kCannotOpen, "cannot read " + path + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return refuse(ReadFailure::kNotRegular, path + " is not a regular file");
  }
  if (st.st_size > maxBytes) {
    ::close(fd);
    return refuse(ReadFailure::kTooLarge, path + " is too large (at most " + std::to_string(maxBytes) + " bytes)");
  }
  if (size) *size = st.st_size;
  return fd;
}

}  // namespace

std::optional<QByteArray> ReadRegularFile(const std::string& path, qint64 maxBytes, std::string* error,
                                          ReadFailure* failure) {
  auto refuse = [&](ReadFailure why, const std::string& text) -> std::optional<QByteArray> {
    if (failure) *failure = why;
    if (error) *error = text;
    return std::nullopt;
  };
  qint64 size = 0;
  const int fd = OpenChecked(path, maxBytes, error, failure, &size);
  if (fd < 0) return std::nullopt;
  // Sized from fstat: a file that grows after the check is read only up to this size, so
  // `maxBytes` still holds.
  QByteArray bytes(static_cast<qsizetype>(size), '\0');
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, static_cast<std::size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved because close may overwrite errno before strerror reads it.
      const int saved = errno;
      ::close(fd);
      return refuse(ReadFailure::kReadError, "cannot read " + path + ": " + std::strerror(saved));
    }
    if (n == 0) break;  // shrank meanwhile: what is there is what we have
    done += n;
  }
  ::close(fd);
  // Trims the buffer when the file shrank and the read ended early.
  bytes.resize(done);
  if (failure) *failure = ReadFailure::kNone;
  return bytes;
}

#endif

#ifndef _WIN32
std::unique_ptr<QFile> OpenRegularFile(const std::string& path, qint64 maxBytes, std::string* error,
                                       ReadFailure* failure) {
  auto refuse = [&](ReadFailure why, const std::string& text) -> std::unique_ptr<QFile> {
    if (failure) *failure = why;
    if (error) *error = text;
    return nullptr;
  };
  const int fd = OpenChecked(path, maxBytes, error, failure, nullptr);
  if (fd < 0) return nullptr;
  // A regular file never blocks, but the flag would travel with the handle.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  auto file = std::make_unique<QFile>(QString::fromStdString(path));
  // With AutoCloseHandle the QFile owns the descriptor once open succeeds; only a failed open
  // leaves it for the close below.
  if (!file->open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return refuse(ReadFailure::kCannotOpen, "cannot read " + path);
  }
  if (failure) *failure = ReadFailure::kNone;
  return file;
}
#endif

#ifndef _WIN32
bool WriteFileAtomically(const std::string& path, const QByteArray& bytes, bool replace, std::string* error) {
  const auto slash = path.find_last_of('/');
  // "a/b.bin" gives "a", "/b.bin" gives "/" (slash at 0 keeps one character), and "b.bin" gives
  // ".".
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  std::string temp = folder + "/.kolmara-backup-XXXXXX";
  auto fail = [&](const std::string& why) {
    if (error) *error = why + ": " + std::strerror(errno);
    return false;
  };
  // mkstemp creates the file 0600 whatever the umask.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail("cannot create a file in " + folder);
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 is taken as failure, so the loop cannot spin without progress.
    if (n <= 0) {
      const int saved = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      // Restored because fail reads errno, and close or unlink may have changed it.
      errno = saved;
      return fail("cannot write " + path);
    }
    done += n;
  }
  // Synced before the move so that the name never points at contents still only in memory; a
  // failing close is treated like a failing write.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return fail("cannot write " + path);
  }
  // link() refuses an existing name, so a file that appeared since the
  // check is never replaced without --force.
  const int moved = replace ? ::rename(temp.c_str(), path.c_str()) : ::link(temp.c_str(), path.c_str());
  const int saved = errno;
  // After a link both names share the file, so dropping the temporary leaves `path`; after a
  // rename the temporary name is already gone.
  if (!replace || moved != 0) ::unlink(temp.c_str());
  errno = saved;
  if (moved != 0)
    return fail(errno == EEXIST ? path + " exists (give --force to replace it)" : "cannot write " + path);
  return true;
}
#endif

}  // namespace kolmara
