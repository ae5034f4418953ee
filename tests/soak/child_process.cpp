/*
 * Starts, watches and ends child programs for the soak driver, so that every wait on a child ends
 * by a deadline. Spawn launches a program through posix_spawn with standard input from /dev/null
 * and each output discarded, sent to a pipe or sent to a file. Reap, WaitUntil and KillAndReap
 * collect its end as an exit status, or minus the signal. PipeReader drains a close-on-exec pipe
 * while keeping only a bounded prefix. RunBounded ties these together for one run: make the pipe,
 * spawn, close the parent's write end, read standard error until end of file or the deadline, then
 * wait, and kill if the child is still running.
 */
#include "tests/soak/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "connection/net_platform.h"

extern char** environ;

namespace kolmara::soak {

namespace net = kolmara::net;
using namespace std::chrono_literals;

void Nap(Clock::duration d) { std::this_thread::sleep_for(d); }

double SecondsSince(Clock::time_point t) { return Seconds(Clock::now() - t).count(); }

// A string of only white space gives an empty result. "  ab \r\n" gives "ab".
std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// An inherited entry whose name is in `set` is dropped, and the new value is appended after all
// inherited entries. A name in `set` that was never inherited is still added. An entry without '='
// has its whole text as its name.
std::vector<std::string> Environment(const std::vector<std::pair<std::string, std::string>>& set,
                                     const std::vector<std::string>& drop) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    const bool replaced = std::any_of(set.begin(), set.end(), [&](const auto& kv) { return kv.first == name; });
    if (!replaced && std::find(drop.begin(), drop.end(), name) == drop.end()) env.push_back(entry);
  }
  for (const auto& [name, value] : set) env.push_back(name + "=" + value);
  return env;
}

// posix_spawn, not fork, since other threads run meanwhile: every
// descriptor this driver opens is close-on-exec, so a child holds none of
// another child's pipes or of the proxy's sockets (which would keep a
// dropped connection open).
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const Output& out,
            const Output& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order added: standard input first, then the two outputs.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  for (const auto& [target, o] : {std::pair<int, const Output*>{1, &out}, {2, &err}}) {
    switch (o->kind) {
      case Output::kDiscard:
        posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
        break;
      case Output::kPipe:
        // The dup2 copy does not keep close-on-exec, so the child keeps the pipe as descriptor 1
        // or 2, while the original pipe descriptor closes at exec.
        posix_spawn_file_actions_adddup2(&actions, o->fd, target);
        break;
      case Output::kFile:
        // Mode 0600 applies only when the file is created. O_TRUNC empties an existing file.
        posix_spawn_file_actions_addopen(&actions, target, o->path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        break;
    }
  }
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 34)
  // Descriptors this driver inherited without close-on-exec stay here too.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  // Whatever the driver's own parent ignored or blocked, the programs under
  // test start as they would from a shell.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGXFSZ}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // The mask and default-signal attributes above take effect only with these flags set.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  // The pointers point into the caller's strings, which outlive the call. The arrays end with the
  // null entry that exec requires.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv[0] must be a path to the program, and argv must not
  // be empty.
  const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, args.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    // posix_spawn returns its error instead of setting errno, so it is copied there to meet the
    // header's promise.
    errno = rc;
    return -1;
  }
  return pid;
}

namespace {

// Exit 3 gives 3, and death by SIGKILL gives -9.
int StatusOf(int waitStatus) { return WIFSIGNALED(waitStatus) ? -WTERMSIG(waitStatus) : WEXITSTATUS(waitStatus); }

}  // namespace

std::optional<int> Reap(pid_t pid) {
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return StatusOf(status);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -SIGKILL;  // not ours any more: nothing left to wait for
    // waitpid returned 0: the child is still running.
    return std::nullopt;
  }
}

std::optional<int> WaitUntil(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    // The child is checked once more before the deadline test, so a deadline already passed still
    // returns the status of a child that has ended.
    if (auto status = Reap(pid)) return status;
    if (Clock::now() >= deadline) return std::nullopt;
    Nap(10ms);
  }
}

// Blocking waitpid after SIGKILL. Only EINTR retries, and any other error reports -SIGKILL as Reap
// does.
int KillAndReap(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -SIGKILL;
  }
  return StatusOf(status);
}

// Close-on-exec is set atomically with the pipe's creation, so a spawn on another thread cannot
// inherit the ends in between.
bool MakePipe(int fds[2]) { return pipe2(fds, O_CLOEXEC) == 0; }

PipeReader::~PipeReader() {
  if (fd_ >= 0) ::close(fd_);
}

void PipeReader::ReadFor(Clock::duration wait) {
  const int ms = static_cast<int>(
      std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()));
  if (!open_) {
    // Once the pipe is closed, it only sleeps, so a caller's loop still runs at its pace instead
    // of spinning.
    Nap(std::chrono::milliseconds(ms));
    return;
  }
  if (!net::WaitReadable(fd_, ms)) return;
  char buffer[4096];
  const long n = ::read(fd_, buffer, sizeof buffer);
  if (n < 0 && errno == EINTR) return;
  // End of file, or a read error other than EINTR, marks the pipe closed for good.
  if (n <= 0) {
    open_ = false;
    return;
  }
  // At most keep_ minus what is held is appended, with no underflow once full. With keep 65536 and
  // 65530 held, a 4096-byte read adds 6, and later reads add 0. The pipe is still drained, so the
  // child never blocks on a full pipe.
  text_.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), keep_ - std::min(keep_, text_.size())));
}

void PipeReader::ReadToEnd(Clock::time_point deadline) {
  while (open_ && Clock::now() < deadline) ReadFor(std::min<Clock::duration>(200ms, deadline - Clock::now()));
}

// Text after the last newline is not returned until its newline arrives.
std::vector<std::string> PipeReader::Lines() const {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text_.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(Trim(text_.substr(start, end - start)));
  return lines;
}

Run RunBounded(const std::vector<std::string>& argv, const std::vector<std::string>& env, Seconds bound) {
  Run run;
  int fds[2];
  if (!MakePipe(fds)) {
    // No child was started, so `status` stays empty.
    run.startError = errno;
    return run;
  }
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration_cast<Clock::duration>(bound);
  // The default Output discards standard output, and standard error goes into the pipe.
  const pid_t pid = Spawn(argv, env, Output{}, Output{Output::kPipe, fds[1], {}});
  // errno is taken before the close below can change it.
  run.startError = pid < 0 ? errno : 0;
  ::close(fds[1]);
  PipeReader err(fds[0], 64 * 1024);
  if (pid < 0) return run;
  // Reading comes before waiting, so a child writing much to standard error is not blocked on a
  // full pipe while the driver waits.
  err.ReadToEnd(deadline);
  run.status = WaitUntil(pid, deadline);
  // `status` stays empty for a child killed at its bound. The kill's own status is not kept.
  if (!run.status) KillAndReap(pid);
  run.took = SecondsSince(start);
  run.err = err.Text();
  return run;
}

}  // namespace kolmara::soak
