#pragma once
// Names of things that are no regular file, for the tests of every reader
// of outside files: one that a reader opening it as a file would wait on
// for good (a FIFO without a writer on Linux, a named pipe without a client
// on Windows) and a device (/dev/zero, endless; NUL on Windows).
#include <string>

#ifdef _WIN32
#include "connection/windows_text.h"  // first: winsock2.h before windows.h
#else
#include <sys/stat.h>
#endif

namespace kolmara::test {

class NotAFile {
 public:
  // On Linux the FIFO is made at `path`; a Windows pipe lives in the pipe
  // namespace, named after the process and the last part of `path`.
  explicit NotAFile(const std::string& path) {
#ifdef _WIN32
    const std::string name = path.substr(path.find_last_of("/\\") + 1);
    m_waiting = "\\\\.\\pipe\\kolmara-test-" + std::to_string(GetCurrentProcessId()) + "-" + name;
    m_pipe = CreateNamedPipeW(Utf8ToWidePath(m_waiting).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                              PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
    m_made = m_pipe != INVALID_HANDLE_VALUE;
#else
    m_waiting = path;
    m_made = ::mkfifo(m_waiting.c_str(), 0600) == 0;
#endif
  }
  ~NotAFile() {
#ifdef _WIN32
    if (m_made) CloseHandle(m_pipe);
#endif
  }
  NotAFile(const NotAFile&) = delete;
  NotAFile& operator=(const NotAFile&) = delete;

  bool Made() const { return m_made; }
  // The FIFO or the pipe.
  const std::string& Waiting() const { return m_waiting; }
  static std::string Device() {
#ifdef _WIN32
    return "NUL";
#else
    return "/dev/zero";
#endif
  }

 private:
  std::string m_waiting;
  bool m_made = false;
#ifdef _WIN32
  HANDLE m_pipe = INVALID_HANDLE_VALUE;
#endif
};

}  // namespace kolmara::test
