// kolmara-qx-sim as a program: its first line, a login, a clean stop on
// SIGTERM, and its refusal of a corrupt state file.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "connection/conversions.h"
#include "tests/device/device_fixture.h"

// Passed to posix_spawn so the child runs with this test process's environment.
extern char** environ;

namespace kolmara::device::testing {
namespace {

// Returns an empty string when KOLMARA_SIM_EXE is unset; the fixture's SetUp fails the test in
// that case, so Child is never asked to spawn an empty path.
std::string SimPath() {
  const char* p = std::getenv("KOLMARA_SIM_EXE");
  return p ? p : "";
}

// A child with its stdout and stderr on pipes; killed if a test leaves it running.
class Child {
 public:
  // `launcher` runs before the device, e.g. prlimit with its limits.
  explicit Child(const std::vector<std::string>& args, const std::vector<std::string>& launcher = {}) {
    int out[2], err[2];
    // When a pipe cannot be made, m_pid stays -1, so started() reports false and the destructor
    // sends no signal.
    if (pipe(out) != 0 || pipe(err) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipes' write ends become the child's descriptors 1 and 2, and the child drops its copies
    // of the read ends, so the parent alone holds them.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    // argv is the launcher, then the device path, then the arguments; with {"/usr/bin/prlimit",
    // "--nofile=24"} the spawned program is prlimit, which starts the device. posix_spawn does no
    // PATH search, so argv[0] must be a path.
    std::vector<std::string> all = launcher;
    all.push_back(SimPath());
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The char pointers point into `all`, which outlives the posix_spawn call below.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The pid is reset on failure because posix_spawn leaves it unspecified when it fails.
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write ends so that, once the child exits, reads on the pipes return 0
    // and ReadRest can stop.
    close(out[1]);
    close(err[1]);
    m_out = out[0];
    m_err = err[0];
  }
  ~Child() {
    // Only a child that Wait has not reaped is killed and waited for, so a pid the system may
    // already have reused is never signalled.
    if (m_pid > 0 && !m_reaped) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) close(m_out);
    if (m_err >= 0) close(m_err);
  }

  bool started() const { return m_pid > 0; }
  pid_t pid() const { return m_pid; }
  void Signal(int s) { kill(m_pid, s); }

  // One line of stdout within the wait.
  std::optional<std::string> ReadLine(std::chrono::milliseconds wait = kWait) {
    // Bytes are read one at a time so nothing past the newline is consumed; it stays in the pipe
    // for a later ReadLine or ReadRest. The returned text has no '\n', and a partial line is
    // dropped on timeout, end of file or read error.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      // The remaining time is recomputed before each byte, so the wait bounds the whole line and
      // not each byte.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{m_out, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char c;
      if (read(m_out, &c, 1) != 1) return std::nullopt;
      if (c == '\n') return line;
      line += c;
    }
  }

  // Everything on stdout or stderr until the child closes it.
  std::string ReadRest(bool fromStderr) {
    // Stops at the first poll that times out, at end of file or on a read error; each poll gets
    // its own timeout, so the total time is unbounded while data keeps coming.
    std::string all;
    char buffer[512];
    for (;;) {
      pollfd p{fromStderr ? m_err : m_out, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(kWait.count() * 1000)) <= 0) break;
      const ssize_t n = read(p.fd, buffer, sizeof buffer);
      // A closed pipe makes poll report it ready and read return 0, which ends the loop.
      if (n <= 0) break;
      all.append(buffer, static_cast<std::size_t>(n));
    }
    return all;
  }

  // Exit status, or nullopt when the child did not end within the wait.
  std::optional<int> Wait(std::chrono::milliseconds wait = kWait) {
    // Polls waitpid without blocking every 10 ms until the deadline.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_reaped = true;
        // A normal exit gives its code; death by a signal gives 128 plus the signal number, e.g.
        // SIGKILL (9) gives 137 and an unhandled SIGTERM (15) gives 143. Tests expecting 0 after
        // SIGTERM therefore need the device to handle the signal and exit.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

 private:
  // -1 until a spawn succeeds.
  pid_t m_pid = -1;
  // Set by Wait once the exit is collected; the destructor then leaves the pid alone.
  bool m_reaped = false;
  int m_out = -1, m_err = -1;
};

class SimExecutable : public ::testing::Test {
 protected:
  // A fatal failure in SetUp stops gtest from running the test body.
  void SetUp() override { ASSERT_FALSE(SimPath().empty()) << "KOLMARA_SIM_EXE is not set"; }
};

// The tool's connection to the program on `port`, and what it receives.
struct Tool {
  // Only a Connect result of exactly 1 counts as connected.
  explicit Tool(std::uint16_t port) { connected = socket.Connect(&queue, "127.0.0.1", port, 5000ms) == 1; }
  // The login's answer, or nullopt when none came.
  std::optional<std::int32_t> LogIn(const std::string& id, const std::string& password) {
    // Returns nullopt when the send fails or no login notification arrives within kWait; otherwise
    // it returns that notification's value.
    if (!socket.SendLogin(id, password)) return std::nullopt;
    const auto login = queue.WaitFor(kNotifyLogin, kWait);
    return login ? std::optional<std::int32_t>(login->value) : std::nullopt;
  }

  // Declared before `socket`, so both are constructed before the socket gets their addresses and
  // are destroyed after it.
  CGlobalData store;
  NotificationQueue queue;
  CMySocket socket{&store};
  bool connected = false;
};

std::uint16_t PortOf(const std::string& line) {
  return static_cast<std::uint16_t>(std::stoi(line.substr(line.rfind(':') + 1)));
}

// Processor time the process has used, in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold spaces or ')', so parsing starts after the last ')'
  // plus ") "; the first token there is field 3, which makes utime field 14 and stime field 15.
  std::istringstream rest(all.substr(all.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

// prlimit caps the device at 24 descriptors, and 24 idle clients push it past that limit. It must
// then use less than a quarter second of processor time per idle second, e.g. fewer than 25 ticks
// at 100 ticks per second. Once the clients are gone, a new client must be able to log in.
TEST_F(SimExecutable, OutOfDescriptorsItWaitsInsteadOfSpinningAndRecovers) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  // A sanitizer's runtime spends CPU and descriptors of its own, so neither
  // the CPU bound nor the descriptor limit means what it does in a plain run.
  GTEST_SKIP() << "CPU and descriptor figures are not comparable under sanitizers";
#endif
  Child sim({"--port", "0"}, {"/usr/bin/prlimit", "--nofile=24"});
  ASSERT_TRUE(sim.started());
  const auto line = sim.ReadLine();
  ASSERT_TRUE(line.has_value());
  const std::uint16_t port = PortOf(*line);
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 24; ++i) idle.push_back(std::make_unique<RawClient>(port));
  // The pause lets the device reach its descriptor limit before the measurement starts.
  std::this_thread::sleep_for(300ms);
  const long before = CpuTicks(sim.pid());
  std::this_thread::sleep_for(1s);
  const long used = CpuTicks(sim.pid()) - before;
  EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 4) << "ticks of processor time in one idle second";
  // Destroying the clients closes their connections, which frees the device's descriptors again.
  idle.clear();
  RawClient later(port);
  EXPECT_TRUE(later.Login());
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 0);
}

long VmSizeKb(pid_t pid) {
  // Scans the key tokens of /proc/<pid>/status and skips the rest of each line; VmSize is in kB.
  // Returns 0 when the key is absent or the file cannot be read.
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "VmSize:" && in >> value) return value;
    in.ignore(4096, '\n');
  }
  return 0;
}

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
// GCC signals sanitizers with these macros, Clang through __has_feature.
#define KOLMARA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define KOLMARA_SANITIZED 1
#endif
#endif

// Thread stacks of 1 GB and an address space with room for none more: every
// client's thread fails to start, and the device must refuse just that
// connection instead of dying.
TEST_F(SimExecutable, AClientThreadThatCannotStartClosesItsConnectionOnly) {
#ifdef KOLMARA_SANITIZED
  GTEST_SKIP() << "sanitizers reserve more address space than the limit allows";
#else
  const std::string stack = "--stack=1073741824";
  long vm = 0;
  {
    Child probe({"--port", "0"}, {"/usr/bin/prlimit", stack});
    ASSERT_TRUE(probe.ReadLine().has_value());
    vm = VmSizeKb(probe.pid());
  }
  ASSERT_GT(vm, 0);
  // kB plus 512 MiB, converted to bytes: a VmSize of 200000 kB gives (200000 + 524288) * 1024 =
  // 741670912. That room is smaller than one 1 GB stack.
  const std::string room = "--as=" + std::to_string((vm + 512 * 1024) * 1024L);
  Child sim({"--port", "0"}, {"/usr/bin/prlimit", stack, room});
  const auto line = sim.ReadLine();
  ASSERT_TRUE(line.has_value());
  const std::uint16_t port = PortOf(*line);
  for (int i = 0; i < 3; ++i) {
    RawClient c(port);
    ASSERT_TRUE(c.connected());
    EXPECT_TRUE(c.ClosedByPeer(2000ms)) << "connection " << i;
  }
  // Still running after 200 ms means the refused clients did not end the device.
  EXPECT_FALSE(sim.Wait(200ms).has_value()) << "the device ended";
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 0);
#endif
}

TEST_F(SimExecutable, AnnouncesItsPortServesALoginAndStopsCleanlyOnSigterm) {
  Child sim({"--port", "0", "--viewid-capacity", "25", "--admin-password", "pw"});
  ASSERT_TRUE(sim.started());
  const auto line = sim.ReadLine();
  ASSERT_TRUE(line.has_value());
  // rfind with position 0 only matches at the start, so this checks a prefix.
  ASSERT_EQ(line->rfind("listening on 127.0.0.1:", 0), 0u) << *line;
  const std::uint16_t port = PortOf(*line);
  EXPECT_NE(port, 0);

  Tool tool(port);
  ASSERT_TRUE(tool.connected);
  const auto login = tool.LogIn("admin", "pw");
  ASSERT_TRUE(login.has_value());
  EXPECT_EQ(*login, 125);

  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 0);
  // The device's end closes the tool's connection.
  EXPECT_TRUE(tool.queue.WaitFor(kNotifyConnectionEnded, kWait).has_value());
  // Reads what stdout held after the first line, up to the close that came with the exit.
  EXPECT_EQ(sim.ReadRest(false), "");  // exactly one line on stdout
}

// The tool sends the ID and password in the ANSI code page, whatever the
// terminal that started the device typed them in.
TEST_F(SimExecutable, KoreanCredentialsFromTheCommandLineAcceptTheToolsLogin) {
  const QString id = QString::fromUtf8("관리자"), password = QString::fromUtf8("비밀번호");
  // The credentials reach the device as UTF-8 command-line bytes, while the login below sends the
  // code-page bytes that WideToAnsiBytes produces.
  Child sim({"--port", "0", "--admin-id", id.toStdString(), "--admin-password", password.toStdString()});
  const auto line = sim.ReadLine();
  ASSERT_TRUE(line.has_value());
  Tool tool(PortOf(*line));
  ASSERT_TRUE(tool.connected);
  const auto login = tool.LogIn(WideToAnsiBytes(id).toStdString(), WideToAnsiBytes(password).toStdString());
  ASSERT_TRUE(login.has_value());
  EXPECT_EQ(*login, 110);
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 0);
}

TEST_F(SimExecutable, SampleDataFillsBothTables) {
  Child sim({"--port", "0", "--sample-data"});
  const auto line = sim.ReadLine();
  ASSERT_TRUE(line.has_value());
  Tool tool(PortOf(*line));
  ASSERT_TRUE(tool.connected);
  // The sample data is used with the credentials admin/admin.
  ASSERT_TRUE(tool.LogIn("admin", "admin").has_value());
  ASSERT_TRUE(tool.socket.RequestViewIdList());
  const auto viewIds = tool.queue.WaitFor(kNotifyViewIdTable, kWait);
  ASSERT_TRUE(viewIds.has_value());
  EXPECT_EQ(viewIds->value, 5);
  ASSERT_TRUE(tool.socket.RequestWolTable());
  const auto wol = tool.queue.WaitFor(kNotifyWolTable, kWait);
  ASSERT_TRUE(wol.has_value());
  EXPECT_EQ(wol->value, 5);
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 0);
}

TEST_F(SimExecutable, SigintStopsItToo) {
  Child sim({"--port", "0"});
  ASSERT_TRUE(sim.ReadLine().has_value());
  sim.Signal(SIGINT);
  EXPECT_EQ(sim.Wait(), 0);
}

TEST_F(SimExecutable, CorruptStateFileIsRefusedWithAMessage) {
  QTemporaryDir dir;
  const QString path = dir.filePath("state.json");
  const QByteArray junk = "{\"format\": 1, \"adminId\": [";
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(junk);
  }
  // stderr is drained before Wait, so a child blocked on a full pipe cannot stall the reaping.
  Child sim({"--port", "0", "--state", path.toStdString()});
  const std::string err = sim.ReadRest(true);
  const auto status = sim.Wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  EXPECT_NE(err.find("is corrupt"), std::string::npos) << err;
  EXPECT_EQ(sim.ReadRest(false), "");  // no "listening on" line
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The refused file must still hold exactly the bytes written.
  EXPECT_EQ(f.readAll(), junk);
}

TEST_F(SimExecutable, CommandLineMistakesAreRefused) {
  // Each case must exit with a nonzero status and print a message with the program-name prefix on
  // stderr.
  const std::vector<std::vector<std::string>> cases = {
      {"--port", "65536"}, {"--port"}, {"--viewid-capacity", "0"}, {"--update-step-ms", "-1"},
      {"--bogus", "1"},    {"--admin-id", ""}, {"--bind", "localhost", "--port", "0"},
  };
  for (const auto& args : cases) {
    Child sim(args);
    const std::string err = sim.ReadRest(true);
    const auto status = sim.Wait();
    ASSERT_TRUE(status.has_value()) << args[0];
    EXPECT_NE(*status, 0) << args[0];
    EXPECT_NE(err.find("kolmara-qx-sim: "), std::string::npos) << args[0];
  }
  // --help prints its usage on stdout and exits with 0.
  Child help({"--help"});
  const std::string usage = help.ReadRest(false);
  EXPECT_NE(usage.find("--update-step-ms"), std::string::npos);
  EXPECT_NE(usage.find("--sample-data"), std::string::npos);
  EXPECT_EQ(help.Wait(), 0);
}

}  // namespace
}  // namespace kolmara::device::testing
