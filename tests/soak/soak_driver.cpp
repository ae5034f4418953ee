// The soak run: many concurrent clients against the substitute device, with
// faults. scripts/soak builds the programs and runs this driver.
//
//   soak_driver --sim PATH --cli PATH [--window PATH] [--client-bound SECONDS] [MINUTES]
//
// On loopback only. Starts the device with a state file and for MINUTES
// (default 10; a fraction such as 0.5 is allowed) runs:
//  - client workers, each running one command after another with --timeout,
//    half of them through a proxy that injects a fault into most connections:
//    the connection dropped after some bytes, delays, one-byte drips, the
//    device's answers held back past the client's time-out, or the client's
//    bytes no longer read after some (a device that stops reading);
//  - an uploading worker sending a web archive, through the proxy most of the
//    time: each upload must end (sent whole, or the connection given up)
//    within its bound, the send limit included;
//  - the device killed (SIGKILL) and restarted on the same port and state
//    file now and then, in the middle of sessions;
//  - with --window, the window (offscreen) logged in to the device, which is
//    then killed: the window must end on its own, with its message.
// Fails (exit status 1) on a crash (a signal), a client still running past
// its bound, an exit status other than the expected ones (0 done, 1 refused,
// 3 connection), a device that dies unasked or does not start again on its
// state file, a window that does not end, or device memory (resident set)
// growing more than kMemoryGrowthMb over what that device process used after
// its first sessions. Prints sessions, faults injected, kills and the
// device's peak memory. --client-bound shortens the clients' bound, to see
// the run fail; 2 is the usage status.
//
// Every child's wait is bounded, so the run ends within its minutes plus the
// longest bound (the upload's) however the programs under test behave.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "connection/net_platform.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;
using namespace std::chrono_literals;
namespace net = kolmara::net;

constexpr int kClientTimeout = 3;  // --timeout of every client
// A command waits for the connect, the login's answer and its own answer,
// each bounded by --timeout; the rest is process start and teardown.
constexpr int kClientBound = 3 * kClientTimeout + 2;
constexpr int kWorkers = 8;
constexpr long kMemoryGrowthMb = 64;
constexpr int kWindowEndSeconds = 15;    // the window must end this long after the device went
constexpr int kWindowLoginSeconds = 20;  // and log in within this, unless the device went meanwhile
constexpr int kWindowOwnLimit = 60;      // the window gives up by itself after this
// A device that has not said it listens by then hangs in its start.
constexpr int kDeviceStartSeconds = 20;
constexpr int kDeviceStopSeconds = 10;
const std::vector<std::vector<std::string>> kCommands = {
    {"info"}, {"time"}, {"network", "show"}, {"viewid", "list"}, {"wol", "list"},
    {"ntp", "set", "time.example.org"}, {"info", "--json"},
};

enum Fault { kNone, kDrop, kDelay, kDrip, kHold, kStall, kFaultKinds };
constexpr std::array<const char*, kFaultKinds> kFaultNames = {"none", "drop", "delay", "drip", "hold", "stall"};
constexpr std::array<int, kFaultKinds> kFaultWeights = {3, 2, 2, 2, 1, 1};

// The uploading worker: a web archive of this size, sent in 512 KiB pieces.
// Each piece may take the send limit (10 s without a byte taken) plus its
// length at 16 KB/s; the proxy ends a connection after 60 s, so a dripped
// upload ends there. The bound adds connect, login and the answer's wait.
constexpr std::size_t kUploadBytes = 1024 * 1024 + 17;
constexpr int kSendStallLimit = 10;
constexpr int kProxyLifetime = 60;
constexpr int kUploadBound = 3 * kClientTimeout + 2 + kSendStallLimit + kProxyLifetime;

constexpr std::size_t kFailuresKept = 50;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

std::mutex g_logLock;

void Log(const std::string& line) {
  std::lock_guard<std::mutex> hold(g_logLock);
  std::printf("soak: %s\n", line.c_str());
  std::fflush(stdout);
}

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// At most `n` bytes, cut before a UTF-8 sequence rather than inside one (the
// client's messages are Korean).
std::string Head(const std::string& s, std::size_t n) {
  if (s.size() <= n) return s;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

std::string Join(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// Exit statuses as "0 x12, 3 x4"; a signal is its negative number.
std::string StatusList(const std::map<int, long>& byStatus) {
  std::string out;
  for (const auto& [status, count] : byStatus) out += Format("%s%d x%ld", out.empty() ? "" : ", ", status, count);
  return out;
}

double SecondsSince(Clock::time_point t) { return Seconds(Clock::now() - t).count(); }

void Nap(Clock::duration d) { std::this_thread::sleep_for(d); }

class Failures {
 public:
  void Add(const std::string& what) {
    std::size_t n;
    {
      std::lock_guard<std::mutex> hold(lock_);
      n = ++count_;
      if (items_.size() < kFailuresKept) items_.push_back(what);
    }
    // A fault that hits every session would print thousands of lines; the
    // first ones tell what it is.
    if (n <= kFailuresKept) Log("FAIL: " + what);
    if (n == kFailuresKept + 1) Log("FAIL: (more problems, not listed)");
  }
  bool Any() const {
    std::lock_guard<std::mutex> hold(lock_);
    return count_ > 0;
  }
  std::size_t Kept() const {
    std::lock_guard<std::mutex> hold(lock_);
    return items_.size();
  }
  std::string First() const {
    std::lock_guard<std::mutex> hold(lock_);
    return items_.empty() ? std::string() : items_.front();
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> items_;
  std::size_t count_ = 0;
};

// ---- Child processes --------------------------------------------------------

// Where a child's output goes.
struct Output {
  enum Kind { kDiscard, kPipe, kFile } kind = kDiscard;
  int fd = -1;       // kPipe: the pipe's write end
  std::string path;  // kFile: replaced at each start
};

// The current environment with `set` put in and `drop` taken out.
std::vector<std::string> Environment(const std::vector<std::pair<std::string, std::string>>& set,
                                     const std::vector<std::string>& drop = {}) {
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

// Starts a program with standard input from /dev/null, so that no child
// waits on the terminal; -1 when it could not start. posix_spawn, not fork,
// since other threads run meanwhile: every descriptor this driver opens is
// close-on-exec, so a child holds none of another child's pipes or of the
// proxy's sockets (which would keep a dropped connection open).
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const Output& out,
            const Output& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  for (const auto& [target, o] : {std::pair<int, const Output*>{1, &out}, {2, &err}}) {
    switch (o->kind) {
      case Output::kDiscard:
        posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
        break;
      case Output::kPipe:
        posix_spawn_file_actions_adddup2(&actions, o->fd, target);
        break;
      case Output::kFile:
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
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, args.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return pid;
}

// A status as a number: the exit status, or minus the signal that ended it.
int StatusOf(int waitStatus) { return WIFSIGNALED(waitStatus) ? -WTERMSIG(waitStatus) : WEXITSTATUS(waitStatus); }

// The child's status once it has ended (and is reaped), nothing while it runs.
std::optional<int> Reap(pid_t pid) {
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return StatusOf(status);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -SIGKILL;  // not ours any more: nothing left to wait for
    return std::nullopt;
  }
}

std::optional<int> WaitUntil(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    if (auto status = Reap(pid)) return status;
    if (Clock::now() >= deadline) return std::nullopt;
    Nap(10ms);
  }
}

int KillAndReap(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -SIGKILL;
  }
  return StatusOf(status);
}

bool MakePipe(int fds[2]) { return pipe2(fds, O_CLOEXEC) == 0; }

// What a child writes to a pipe, read as it arrives. Keeps at most `keep`
// bytes, so a chatty child cannot fill the driver's memory.
class PipeReader {
 public:
  PipeReader(int fd, std::size_t keep) : fd_(fd), keep_(keep) {}
  ~PipeReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  // Reads what arrives within `wait`; once every writer has closed it only
  // waits, so that callers may loop on it.
  void ReadFor(Clock::duration wait) {
    const int ms = static_cast<int>(std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()));
    if (!open_) {
      Nap(std::chrono::milliseconds(ms));
      return;
    }
    if (!net::WaitReadable(fd_, ms)) return;
    char buffer[4096];
    const long n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) {
      open_ = false;
      return;
    }
    text_.append(buffer, static_cast<std::size_t>(std::min<std::size_t>(n, keep_ - std::min(keep_, text_.size()))));
  }
  // Reads until every writer has closed the pipe or `deadline` has passed.
  void ReadToEnd(Clock::time_point deadline) {
    while (open_ && Clock::now() < deadline) ReadFor(std::min<Clock::duration>(200ms, deadline - Clock::now()));
  }
  bool Open() const { return open_; }
  const std::string& Text() const { return text_; }
  // The complete lines so far, each without its surrounding white space.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text_.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(Trim(text_.substr(start, end - start)));
    return lines;
  }

 private:
  int fd_;
  std::size_t keep_;
  bool open_ = true;
  std::string text_;
};

struct Run {
  int startError = 0;         // errno when it could not be started
  std::optional<int> status;  // nothing: killed at its bound, or not started
  double took = 0;
  std::string err;
};

// Runs a program to its end with its standard error read, killed when it
// outlives `bound`.
Run RunBounded(const std::vector<std::string>& argv, const std::vector<std::string>& env, Seconds bound) {
  Run run;
  int fds[2];
  if (!MakePipe(fds)) {
    run.startError = errno;
    return run;
  }
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration_cast<Clock::duration>(bound);
  const pid_t pid = Spawn(argv, env, Output{}, Output{Output::kPipe, fds[1], {}});
  run.startError = pid < 0 ? errno : 0;
  ::close(fds[1]);
  PipeReader err(fds[0], 64 * 1024);
  if (pid < 0) return run;
  err.ReadToEnd(deadline);
  run.status = WaitUntil(pid, deadline);
  if (!run.status) KillAndReap(pid);
  run.took = SecondsSince(start);
  run.err = err.Text();
  return run;
}

// ---- The device -------------------------------------------------------------

// The substitute device process; killed and started again on one port. Used
// from the main loop only.
class Device {
 public:
  Device(std::string sim, const std::filesystem::path& dir, Failures& failures)
      : sim_(std::move(sim)),
        state_((dir / "state.json").string()),
        out_((dir / "device.out").string()),
        err_((dir / "device.err").string()),
        failures_(failures) {}

  // The first start takes a free port from the system (nothing can take it
  // between a probe and the device's bind); later ones use that port again.
  bool Start() {
    for (int attempt = 0; attempt < 50; ++attempt) {  // the port may still be held for a moment after a kill
      // Gone before the start, so that the last process's "listening on"
      // cannot pass for this one's.
      std::error_code ignored;
      std::filesystem::remove(out_, ignored);
      std::filesystem::remove(err_, ignored);
      const pid_t pid = Spawn({sim_, "--bind", "127.0.0.1", "--port", std::to_string(port_), "--state", state_,
                               "--update-step-ms", "20", "--login-timeout", "5", "--sample-data"},
                              Environment({}), Output{Output::kFile, -1, out_}, Output{Output::kFile, -1, err_});
      if (pid < 0) {
        failures_.Add(Format("device could not be started: %s", std::strerror(errno)));
        return false;
      }
      const auto deadline = Clock::now() + std::chrono::seconds(kDeviceStartSeconds);
      std::optional<int> ended;
      std::string line;
      bool said = false;
      while (!said && !ended) {
        const std::string out = ReadFile(out_);
        if (const auto end = out.find('\n'); end != std::string::npos) {
          line = out.substr(0, end);
          said = true;
        } else if (!(ended = Reap(pid))) {
          if (Clock::now() >= deadline) {
            KillAndReap(pid);
            failures_.Add(Format("device did not say it was listening within %d s", kDeviceStartSeconds));
            return false;
          }
          Nap(20ms);
        }
      }
      if (said && line.rfind("listening on", 0) == 0) {
        if (port_ == 0) {
          port_ = std::atoi(line.substr(line.rfind(':') + 1).c_str());
          if (port_ <= 0 || port_ > 65535) {
            KillAndReap(pid);
            failures_.Add("device said where it listens in a way not understood: " + line);
            return false;
          }
        }
        pid_ = pid;
        processPeakKb_ = 0;
        ++starts;
        return true;
      }
      if (!ended) ended = WaitUntil(pid, Clock::now() + std::chrono::seconds(kDeviceStopSeconds));
      if (!ended) KillAndReap(pid);
      const std::string err = ReadFile(err_);
      if (err.find("cannot listen") == std::string::npos || port_ == 0) {
        failures_.Add("device did not start on its state file: " + Trim(err.empty() ? line : err));
        return false;
      }
      Nap(100ms);
    }
    failures_.Add(Format("device could not listen again on port %d", port_));
    return false;
  }

  void Kill() {
    if (pid_ < 0) return;
    // One that had already gone would otherwise pass for killed.
    if (const auto status = Reap(pid_)) {
      failures_.Add(Format("device died unasked with status %d", *status));
    } else {
      KillAndReap(pid_);
      ++kills;
    }
    pid_ = -1;
  }

  // Checks that the device still runs (starting it again if not) and how
  // much memory it holds. False when it had died and would not start again.
  bool SampleMemory() {
    if (pid_ < 0) return true;
    if (const auto status = Reap(pid_)) {
      failures_.Add(Format("device died unasked with status %d", *status));
      pid_ = -1;
      return Start();
    }
    const std::string status = ReadFile(Format("/proc/%d/status", static_cast<int>(pid_)));
    const auto at = status.find("VmRSS:");
    if (at == std::string::npos) return true;
    const long kb = std::strtol(status.c_str() + at + 6, nullptr, 10);
    peakKb = std::max(peakKb, kb);
    processPeakKb_ = std::max(processPeakKb_, kb);
    if (baselineKb && kb - *baselineKb > kMemoryGrowthMb * 1024)
      failures_.Add(Format("device memory grew from %ld KB to %ld KB", *baselineKb, kb));
    return true;
  }

  // The growth is measured per process, from what this one used after its
  // first sessions, not from an earlier process's peak.
  void TakeBaseline() {
    if (!baselineKb && processPeakKb_ > 0) baselineKb = processPeakKb_;
  }

  void Stop() {
    if (pid_ < 0) return;
    const pid_t pid = pid_;
    pid_ = -1;
    if (const auto status = Reap(pid)) {
      failures_.Add(Format("device died unasked with status %d", *status));
      return;
    }
    kill(pid, SIGTERM);
    const auto status = WaitUntil(pid, Clock::now() + std::chrono::seconds(kDeviceStopSeconds));
    if (!status) {
      KillAndReap(pid);
      failures_.Add("device did not stop on SIGTERM");
    } else if (*status != 0) {
      failures_.Add(Format("device stopped with status %d", *status));
    }
  }

  int Port() const { return port_; }
  bool Running() const { return pid_ >= 0; }

  int kills = 0;
  int starts = 0;
  long peakKb = 0;
  std::optional<long> baselineKb;

 private:
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return Head(text.str(), 64 * 1024);
  }

  std::string sim_, state_, out_, err_;
  Failures& failures_;
  int port_ = 0;
  pid_t pid_ = -1;
  long processPeakKb_ = 0;
};

// ---- The fault proxy --------------------------------------------------------

struct FaultPlan {
  Fault fault = kNone;
  std::size_t dropAfter = 0;   // kDrop: bytes moved before the connection ends
  Seconds delay{0};            // kDelay: before every piece passed on
  std::size_t stallAfter = 0;  // kStall: client bytes read before reading stops
};

// A loopback proxy in front of the device that spoils most connections.
class FaultProxy {
 public:
  FaultProxy(int devicePort, const std::atomic<bool>& stop) : devicePort_(devicePort), stop_(stop) {}
  ~FaultProxy() {
    if (listen_ >= 0) net::Close(listen_);
  }

  bool Listen() {
    // Not blocking: a connection reset between the poll and the accept must
    // not leave the acceptor waiting for the next one past the stop.
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_ < 0) return false;
    const int on = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = Loopback(0);
    socklen_t length = sizeof a;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 64) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
      return false;
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
    return true;
  }

  // After the stop: waits for the acceptor and every connection, each of
  // which sees the stop within a fraction of a second.
  void Finish() {
    if (acceptor_.joinable()) acceptor_.join();
    std::unique_lock<std::mutex> hold(lock_);
    ended_.wait(hold, [this] { return active_ == 0; });
  }

  int Port() const { return port_; }
  std::array<long, kFaultKinds> Counts() const {
    std::lock_guard<std::mutex> hold(lock_);
    return counts_;
  }

 private:
  static sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    return a;
  }

  void AcceptLoop() {
    std::mt19937 rng{std::random_device{}()};
    std::discrete_distribution<int> pick(kFaultWeights.begin(), kFaultWeights.end());
    while (!stop_) {
      if (!net::WaitReadable(listen_, 200)) continue;
      const int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) Nap(100ms);  // out of descriptors: later
        continue;
      }
      FaultPlan plan;
      plan.fault = static_cast<Fault>(pick(rng));
      if (plan.fault == kDrop) plan.dropAfter = std::uniform_int_distribution<std::size_t>(1, 600)(rng);
      if (plan.fault == kDelay) plan.delay = Seconds(std::uniform_real_distribution<double>(0.01, 0.3)(rng));
      if (plan.fault == kStall) plan.stallAfter = std::uniform_int_distribution<std::size_t>(8, 300000)(rng);
      {
        std::lock_guard<std::mutex> hold(lock_);
        ++counts_[plan.fault];
        ++active_;
      }
      try {
        std::thread([this, client, plan] { Serve(client, plan); }).detach();
      } catch (const std::system_error&) {  // no thread to be had: this connection fails
        net::Close(client);
        Ended();
      }
    }
  }

  void Ended() {
    std::lock_guard<std::mutex> hold(lock_);
    --active_;
    ended_.notify_all();
  }

  // Connects to the device within 2 s.
  int ConnectDevice() const {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) return -1;
    const sockaddr_in a = Loopback(devicePort_);
    if (connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
      pollfd p{s, POLLOUT, 0};
      int error = 0;
      socklen_t length = sizeof error;
      if (errno != EINPROGRESS || ::poll(&p, 1, 2000) != 1 ||
          getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        net::Close(s);
        return -1;
      }
    }
    fcntl(s, F_SETFL, fcntl(s, F_GETFL) & ~O_NONBLOCK);
    return s;
  }

  // Sends all bytes unless the stop or the connection's deadline comes
  // first: a peer that stops reading cannot hold this thread.
  bool SendAll(int s, const char* p, std::size_t n, Clock::time_point deadline) const {
    std::size_t done = 0;
    while (done < n) {
      if (stop_ || Clock::now() >= deadline) return false;
      const long r = net::SendSomeWithin(s, p + done, n - done, 200ms);
      if (r > 0) {
        done += static_cast<std::size_t>(r);
      } else if (r < 0 && !net::Interrupted(r) && !net::WouldBlock(r)) {
        return false;
      }
    }
    return true;
  }

  void Serve(int client, FaultPlan plan) {
    const int device = ConnectDevice();
    if (device >= 0) Pass(client, device, plan);
    net::Close(client);
    if (device >= 0) net::Close(device);
    Ended();
  }

  void Pass(int client, int device, FaultPlan plan) {
    const auto deadline = Clock::now() + std::chrono::seconds(kProxyLifetime);  // no proxy connection lives longer
    std::size_t moved = 0;
    std::size_t fromClient = 0;
    bool readClient = true;
    std::vector<char> buffer(65536);
    while (!stop_ && Clock::now() < deadline) {
      // A socket no longer read is left out, so its hang-up goes unseen too.
      pollfd fds[2] = {{readClient ? client : -1, POLLIN, 0}, {device, POLLIN, 0}};
      const int ready = ::poll(fds, 2, 200);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].revents == 0) continue;
        const int from = i == 0 ? client : device;
        const int to = i == 0 ? device : client;
        const long n = net::RecvSome(from, buffer.data(), buffer.size());
        if (n <= 0) return;
        if (plan.fault == kHold && from == device) continue;  // the device's answers never arrive
        if (plan.delay.count() > 0) Nap(std::chrono::duration_cast<Clock::duration>(plan.delay));
        if (plan.fault == kDrip) {
          for (long j = 0; j < n; ++j) {
            if (!SendAll(to, buffer.data() + j, 1, deadline)) return;
            if (j % 16 == 0) Nap(1ms);
          }
        } else if (!SendAll(to, buffer.data(), static_cast<std::size_t>(n), deadline)) {
          return;
        }
        moved += static_cast<std::size_t>(n);
        if (plan.dropAfter > 0 && moved >= plan.dropAfter) return;
        if (from == client) {
          fromClient += static_cast<std::size_t>(n);
          if (plan.stallAfter > 0 && fromClient >= plan.stallAfter) {
            // A device that stops reading: the client's bytes pile up in
            // the socket buffers while the device's answers still come
            // through.
            readClient = false;
            plan.stallAfter = 0;
          }
        }
      }
    }
  }

  const int devicePort_;
  const std::atomic<bool>& stop_;
  int listen_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex lock_;
  std::condition_variable ended_;
  std::array<long, kFaultKinds> counts_{};
  int active_ = 0;
};

// ---- The workers ------------------------------------------------------------

struct Tally {
  std::mutex lock;
  long runs = 0;
  std::map<int, long> byStatus;
  double longest = 0;

  void Count(int status, double took) {
    std::lock_guard<std::mutex> hold(lock);
    ++runs;
    ++byStatus[status];
    longest = std::max(longest, took);
  }
};

struct Setup {
  std::string sim, cli, window;
  int clientBound = kClientBound;
  double minutes = 10;
};

std::vector<std::string> ClientEnvironment() {
  return Environment({{"KOLMARA_ID", "admin"}, {"KOLMARA_PASSWORD", "admin"}}, {"KOLMARA_HOST"});
}

void ClientWorker(int index, const Setup& setup, int devicePort, int proxyPort, const std::atomic<bool>& stop,
                  Tally& tally, Failures& failures) {
  std::mt19937 rng(static_cast<unsigned>(index));
  std::uniform_real_distribution<double> coin(0, 1);
  std::uniform_int_distribution<std::size_t> which(0, kCommands.size() - 1);
  const auto env = ClientEnvironment();
  while (!stop) {
    const int port = coin(rng) < 0.5 ? proxyPort : devicePort;
    const auto& command = kCommands[which(rng)];
    std::vector<std::string> args = {setup.cli, "--host", Format("127.0.0.1:%d", port), "--timeout",
                                     std::to_string(kClientTimeout)};
    args.insert(args.end(), command.begin(), command.end());
    const Run run = RunBounded(args, env, Seconds(setup.clientBound));
    if (run.startError != 0) {
      failures.Add(Format("client could not be started: %s", std::strerror(run.startError)));
      return;
    }
    if (!run.status) {
      failures.Add(Format("client %s outlived its --timeout %d s (killed after %d s)", Join(command).c_str(),
                          kClientTimeout, setup.clientBound));
      continue;
    }
    tally.Count(*run.status, run.took);
    if (*run.status < 0) {
      failures.Add(Format("client %s died of signal %d", Join(command).c_str(), -*run.status));
    } else if (*run.status != 0 && *run.status != 1 && *run.status != 3) {
      failures.Add(Format("client %s exited %d: %s", Join(command).c_str(), *run.status,
                          Head(Trim(run.err), 200).c_str()));
    }
  }
}

// Sends a web archive again and again, through the proxy most of the time.
void UploadWorker(const Setup& setup, const std::string& archive, int devicePort, int proxyPort,
                  const std::atomic<bool>& stop, Tally& tally, Failures& failures) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> coin(0, 1);
  const auto env = ClientEnvironment();
  while (!stop) {
    const int port = coin(rng) < 0.8 ? proxyPort : devicePort;
    const std::vector<std::string> args = {setup.cli, "--host", Format("127.0.0.1:%d", port), "--timeout",
                                           std::to_string(kClientTimeout), "upload", "web", archive};
    const Run run = RunBounded(args, env, Seconds(kUploadBound));
    if (run.startError != 0) {
      failures.Add(Format("upload could not be started: %s", std::strerror(run.startError)));
      return;
    }
    if (!run.status) {
      failures.Add(Format("upload outlived its bound of %d s", kUploadBound));
      continue;
    }
    tally.Count(*run.status, run.took);
    if (*run.status < 0) {
      failures.Add(Format("upload died of signal %d", -*run.status));
    } else if (*run.status != 0 && *run.status != 3) {
      failures.Add(Format("upload exited %d: %s", *run.status, Head(Trim(run.err), 200).c_str()));
    }
  }
}

// ---- The window -------------------------------------------------------------

struct WindowStats {
  int windows = 0;
  double endSeconds = 0;  // the longest time from the device's kill to the window's end
};

std::string LastLines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i)
    out += (out.empty() ? "'" : ", '") + lines[i] + "'";
  return "[" + out + "]";
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Logs the window in, kills the device under it, expects the window to end.
// False when the device would not start again afterwards.
bool RunWindow(const Setup& setup, Device& device, std::mt19937& rng, Failures& failures, WindowStats& stats) {
  int fds[2];
  if (!MakePipe(fds)) {
    failures.Add("no pipe for the window");
    return true;
  }
  const pid_t pid = Spawn({setup.window, Format("127.0.0.1:%d", device.Port()), std::to_string(kWindowOwnLimit)},
                          Environment({{"QT_QPA_PLATFORM", "offscreen"}}), Output{Output::kPipe, fds[1], {}},
                          Output{});
  ::close(fds[1]);
  PipeReader out(fds[0], 1024 * 1024);
  if (pid < 0) {
    failures.Add(Format("window could not be started: %s", std::strerror(errno)));
    return true;
  }
  std::optional<int> status;
  const auto loginBy = Clock::now() + std::chrono::seconds(kWindowLoginSeconds);
  while (!Has(out.Lines(), "logged in") && !status && Clock::now() < loginBy) {
    out.ReadFor(50ms);
    status = Reap(pid);
  }
  if (status) out.ReadToEnd(Clock::now() + 2s);  // what it said before it ended
  if (!Has(out.Lines(), "logged in")) {
    if (!status) status = KillAndReap(pid);
    // The device may have been killed by the other fault meanwhile: only a
    // window that crashed is a failure here.
    if (*status < 0 && *status != -SIGKILL) failures.Add(Format("window died of signal %d before its login", -*status));
    return true;
  }
  // The tabs ask for their data meanwhile.
  const auto wake = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                       Seconds(std::uniform_real_distribution<double>(0.3, 1.5)(rng)));
  while (Clock::now() < wake) out.ReadFor(std::min<Clock::duration>(50ms, wake - Clock::now()));
  device.Kill();
  const auto gone = Clock::now();
  const auto endBy = gone + std::chrono::seconds(kWindowEndSeconds);
  while (!status && Clock::now() < endBy) {
    out.ReadFor(std::min<Clock::duration>(50ms, endBy - Clock::now()));
    status = Reap(pid);
  }
  const double took = SecondsSince(gone);
  if (!status) {
    KillAndReap(pid);
    failures.Add(Format("window did not end within %d s of its device vanishing", kWindowEndSeconds));
  }
  out.ReadToEnd(Clock::now() + 2s);
  const bool restarted = device.Start();
  ++stats.windows;
  if (!status) return restarted;
  stats.endSeconds = std::max(stats.endSeconds, took);
  const auto lines = out.Lines();
  if (*status != 0) {
    failures.Add(Format("window exited %d after its device vanished: %s", *status, LastLines(lines).c_str()));
  } else if (std::none_of(lines.begin(), lines.end(), [](const std::string& l) {
               return l.rfind("message: ", 0) == 0 && l.find("서버접속이 해제") != std::string::npos;
             })) {
    failures.Add("window ended without its message: " + LastLines(lines));
  }
  return restarted;
}

// ---- The run ----------------------------------------------------------------

int Usage() {
  std::fprintf(stderr,
               "usage: scripts/soak [MINUTES > 0] [--client-bound SECONDS]\n"
               "       soak_driver --sim PATH --cli PATH [--window PATH] [--client-bound SECONDS] [MINUTES]\n");
  return 2;
}

// Ctrl-C or a SIGTERM ends the run as its time would, so that the device
// and the clients are not left running.
volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

bool ParseArguments(int argc, char** argv, Setup& setup) {
  bool minutesGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--sim" && hasValue) {
      setup.sim = argv[++i];
    } else if (a == "--cli" && hasValue) {
      setup.cli = argv[++i];
    } else if (a == "--window" && hasValue) {
      setup.window = argv[++i];
    } else if (a == "--client-bound" && hasValue) {
      char* end = nullptr;
      const long bound = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || end == argv[i] || bound < 0 || bound > kClientBound) return false;
      setup.clientBound = static_cast<int>(bound);
    } else if (!minutesGiven && !a.empty() && a[0] != '-') {
      char* end = nullptr;
      setup.minutes = std::strtod(a.c_str(), &end);
      if (*end != '\0' || !(setup.minutes > 0 && setup.minutes <= 24 * 60)) return false;
      minutesGiven = true;
    } else {
      return false;
    }
  }
  return !setup.sim.empty() && !setup.cli.empty();
}

bool WriteArchive(const std::string& path) {
  std::string bytes(kUploadBytes, '\0');
  for (std::size_t i = 0; i < kUploadBytes; ++i) bytes[i] = static_cast<char>((i * 131 >> 7) & 0xFF);
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

std::filesystem::path MakeTemporaryFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/kolmara-soak-XXXXXX";
  if (!mkdtemp(pattern.data())) return {};
  return pattern;
}

int Soak(const Setup& setup) {
  Failures failures;
  std::atomic<bool> stop{false};
  const std::filesystem::path dir = MakeTemporaryFolder();
  if (dir.empty()) {
    std::fprintf(stderr, "soak: no temporary folder: %s\n", std::strerror(errno));
    return 1;
  }
  Device device(setup.sim, dir, failures);
  if (!device.Start()) return 1;
  FaultProxy proxy(device.Port(), stop);
  if (!proxy.Listen()) {
    failures.Add(Format("the proxy could not listen: %s", std::strerror(errno)));
    device.Stop();
    return 1;
  }
  const std::string archive = (dir / "site.zip").string();
  if (!WriteArchive(archive)) {
    failures.Add("could not write the web archive " + archive);
    stop = true;
    proxy.Finish();
    device.Stop();
    return 1;
  }
  Tally clients, uploads;
  std::vector<std::thread> workers;
  for (int i = 0; i < kWorkers; ++i)
    workers.emplace_back(ClientWorker, i, std::cref(setup), device.Port(), proxy.Port(), std::cref(stop),
                         std::ref(clients), std::ref(failures));
  workers.emplace_back(UploadWorker, std::cref(setup), std::cref(archive), device.Port(), proxy.Port(),
                       std::cref(stop), std::ref(uploads), std::ref(failures));
  const bool withWindow = !setup.window.empty();
  Log(Format("%.1f minutes, device on port %d, proxy on %d, %d client workers, an uploading worker%s", setup.minutes,
             device.Port(), proxy.Port(), kWorkers, withWindow ? ", the window" : ""));

  WindowStats windows;
  std::mt19937 rng{std::random_device{}()};
  const double seconds = setup.minutes * 60;
  const auto after = [](double s) { return std::chrono::duration_cast<Clock::duration>(Seconds(s)); };
  const auto start = Clock::now();
  const auto end = start + after(seconds);
  // Faults on the device itself: a kill mid-session every so often and a
  // window whose device vanishes, each at least once in a short round.
  auto nextKill = start + after(std::min(20.0, seconds * 0.3));
  auto nextWindow = start + after(std::min(10.0, seconds * 0.15));
  auto baselineAt = start + after(std::min(15.0, seconds * 0.2));
  while (Clock::now() < end && !g_interrupted) {
    const auto now = Clock::now();
    if (!device.SampleMemory()) break;
    if (now >= baselineAt) device.TakeBaseline();
    if (now >= nextKill) {
      device.Kill();
      if (!device.Start()) break;
      device.baselineKb.reset();  // a new process: measure its own growth
      baselineAt = Clock::now() + 5s;
      nextKill = now + 25s;
    } else if (withWindow && now >= nextWindow) {
      const bool running = RunWindow(setup, device, rng, failures, windows);
      if (!running) break;
      device.baselineKb.reset();
      baselineAt = Clock::now() + 5s;
      nextWindow = Clock::now() + 40s;
    }
    Nap(250ms);
  }

  stop = true;
  for (auto& w : workers) w.join();  // each ends within its run's bound
  proxy.Finish();
  device.Stop();
  const auto counts = proxy.Counts();
  long faults = 0;
  std::string byFault;
  for (int f = 0; f < kFaultKinds; ++f) {
    if (f != kNone) faults += counts[f];
    byFault += Format("%s%s %ld", byFault.empty() ? "" : ", ", kFaultNames[f], counts[f]);
  }
  Log(Format("sessions %ld (exit status: %s), longest %.1f s", clients.runs, StatusList(clients.byStatus).c_str(),
             clients.longest));
  Log(Format("faults injected %ld (%s), device kills %d, device starts %d, windows %d (ended at most %.1f s "
             "after the device went)",
             faults, byFault.c_str(), device.kills, device.starts, windows.windows, windows.endSeconds));
  Log(Format("uploads %ld of %zu bytes (exit status: %s), longest %.1f s", uploads.runs, kUploadBytes,
             StatusList(uploads.byStatus).c_str(), uploads.longest));
  Log(Format("device peak memory %.1f MB", static_cast<double>(device.peakKb) / 1024.0));
  if (clients.runs == 0) failures.Add("no client session finished");
  if (g_interrupted) failures.Add("interrupted");
  if (failures.Any()) {
    Log(Format("FAILED: %zu problem(s), first: %s", failures.Kept(), failures.First().c_str()));
    Log("the device's state and output are kept in " + dir.string());
    return 1;
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  Log("ok");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Setup setup;
  if (!ParseArguments(argc, argv, setup)) return Usage();
  struct sigaction interrupt {};
  interrupt.sa_handler = OnInterrupt;
  sigemptyset(&interrupt.sa_mask);
  sigaction(SIGINT, &interrupt, nullptr);
  sigaction(SIGTERM, &interrupt, nullptr);
  return Soak(setup);
}
