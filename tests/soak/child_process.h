#pragma once
// Programs started, read and reaped within time bounds, for the soak driver:
// whatever a program under test does, the driver's waits on it end.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kolmara::soak {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

void Nap(Clock::duration d);
double SecondsSince(Clock::time_point t);
std::string Trim(const std::string& s);

// Where a child's output goes.
struct Output {
  enum Kind { kDiscard, kPipe, kFile } kind = kDiscard;
  int fd = -1;       // kPipe: the pipe's write end
  std::string path;  // kFile: created, or emptied, at the start
};

// The current environment with `set` put in and `drop` taken out.
std::vector<std::string> Environment(const std::vector<std::pair<std::string, std::string>>& set,
                                     const std::vector<std::string>& drop = {});

// Starts a program with standard input from /dev/null, so that no child
// waits on the terminal; -1 (and errno) when it could not start.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const Output& out,
            const Output& err);

// Statuses are exit statuses, or minus the signal that ended the child.
// Reap: the status once the child has ended (and is reaped), nothing while
// it runs.
std::optional<int> Reap(pid_t pid);
std::optional<int> WaitUntil(pid_t pid, Clock::time_point deadline);
int KillAndReap(pid_t pid);

// A pipe whose ends no other child inherits.
bool MakePipe(int fds[2]);

// What a child writes to a pipe, read as it arrives. Owns the read end.
// Keeps at most `keep` bytes, so a chatty child cannot fill the driver's
// memory.
class PipeReader {
 public:
  PipeReader(int fd, std::size_t keep) : fd_(fd), keep_(keep) {}
  ~PipeReader();
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  // Reads what arrives within `wait`; once every writer has closed the pipe
  // it only waits, so that callers may loop on it.
  void ReadFor(Clock::duration wait);
  // Reads until every writer has closed the pipe or `deadline` has passed.
  void ReadToEnd(Clock::time_point deadline);
  bool Open() const { return open_; }
  const std::string& Text() const { return text_; }
  // The complete lines so far, each without its surrounding white space.
  std::vector<std::string> Lines() const;

 private:
  int fd_;
  std::size_t keep_;
  bool open_ = true;
  std::string text_;
};

struct Run {
  int startError = 0;         // errno when it could not be started
  std::optional<int> status;  // nothing: killed at its bound, or not started
  double took = 0;            // seconds
  std::string err;            // its standard error, the first 64 KiB
};

// Runs a program to its end with its standard output discarded and its
// standard error read, killed when it outlives `bound`.
Run RunBounded(const std::vector<std::string>& argv, const std::vector<std::string>& env, Seconds bound);

}  // namespace kolmara::soak
