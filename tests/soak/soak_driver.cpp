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
// longest bound (the upload's) however the programs under test behave:
// child_process.h starts, reads and reaps them, fault_proxy.h spoils the
// connections.
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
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

#include "tests/soak/child_process.h"
#include "tests/soak/fault_proxy.h"

namespace {

using namespace kolmara::soak;
using namespace std::chrono_literals;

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

// The uploading worker: a web archive of this size, sent in 512 KiB pieces.
// Each piece may take the send limit (10 s without a byte taken) plus its
// length at 16 KB/s; the proxy ends a connection after 60 s, so a dripped
// upload ends there. The bound adds connect, login and the answer's wait.
constexpr std::size_t kUploadBytes = 1024 * 1024 + 17;
constexpr int kSendStallLimit = 10;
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
  // The state file, the device's output and the archive go with the run,
  // however it ends.
  struct RemoveFolder {
    const std::filesystem::path& dir;
    ~RemoveFolder() {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  } removeFolder{dir};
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
    return 1;
  }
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
