#pragma once
// The one way the programs read a file that came from outside and the one
// way they write a file that must never be seen half written. A reader that
// blocks on a FIFO or a device node, or that swallows a 20 GB file, would hang
// the window's thread or the client past its time limit; a writer that
// truncates in place would lose the old copy on a crash.

#include <QByteArray>
#include <QFile>
#include <QtGlobal>
#include <memory>
#include <optional>
#include <string>

namespace kolmara {

enum class ReadFailure {
  kNone,
  kCannotOpen,   // missing, no permission, ...
  kNotRegular,   // a folder, FIFO, device node, socket
  kTooLarge,     // a regular file larger than the caller's bound
  kReadError,
};

// Opens `path` without blocking, checks on the opened handle that it is a
// regular file of at most `maxBytes`, and returns its bytes. On failure
// `error` gets a reason naming the path and `failure` says which check
// refused it, so callers can phrase their own message.
std::optional<QByteArray> ReadRegularFile(const std::string& path, qint64 maxBytes, std::string* error,
                                          ReadFailure* failure = nullptr);

// The same checks as ReadRegularFile, for a reader that streams the file:
// the opened handle is handed over (read-only, unbuffered, at position 0)
// instead of its bytes. Each call opens a handle of its own, so runs that
// share a path never share a position.
std::unique_ptr<QFile> OpenRegularFile(const std::string& path, qint64 maxBytes, std::string* error,
                                       ReadFailure* failure = nullptr);

// Writes `bytes` to `path` atomically: a temporary file in the same folder,
// created readable by its owner only, synced, then moved into place. Without
// `replace` an existing file is never touched (the move itself refuses, so a
// file that appears meanwhile is kept too). False with a reason otherwise; no
// temporary file is left behind.
bool WriteFileAtomically(const std::string& path, const QByteArray& bytes, bool replace, std::string* error);

#ifdef _WIN32
// Gives an existing file the descriptor WriteFileAtomically creates its files
// with: one entry for the current user, nothing inherited (chmod 0600 on
// Linux). False when the file's security cannot be changed.
bool RestrictToOwner(const std::string& path);
#endif

}  // namespace kolmara
