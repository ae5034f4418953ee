// The client as its own program: the terminal prompt through a real pseudo
// terminal, and what a password leaves in output and arguments.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include <cstdlib>
#include <fstream>

#include "cli_test_support.h"
#include "device/sim_device.h"

// environ is the test process's own environment; ChildEnv copies it for each child, so the client
// inherits it apart from the variables it filters out.
extern char** environ;

namespace kolmara::cli::test {
namespace {

// The simulated device's admin password in every test that starts one, and the text each test
// searches for in output, arguments and terminal echo; a wrong-password file is made by appending
// "-wrong" to it.
constexpr char kPassword[] = "pty-S3cret";

// Handles of a spawned client: pid for Reap and kill, and the parent's read ends of its output
// pipes; a pty child's output comes back through the master instead.
struct Child {
  pid_t pid = -1;
  int out = -1;  // stdout (and stderr for a pty child)
  int err = -1;
};

// Points into the strings of args rather than copying them, and ends with the null entry execve
// needs, so args must stay alive and unchanged until the exec.
std::vector<char*> Argv(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// The environment of this process minus the client's own variables, plus `extra`.
std::vector<std::string> ChildEnv(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // Each variable the client reads is dropped, so a value exported in the shell running the
    // tests cannot change a case; rfind at position 0 only matches a prefix, e.g. "KOLMARA_ID=x"
    // is dropped but "MY_KOLMARA_ID=x" is kept.
    if (entry.rfind("KOLMARA_PASSWORD=", 0) == 0 || entry.rfind("KOLMARA_NEW_PASSWORD=", 0) == 0 ||
        entry.rfind("KOLMARA_HOST=", 0) == 0 || entry.rfind("KOLMARA_ID=", 0) == 0 || entry.rfind("KOLMARA_LANG=", 0) == 0)
      continue;
    env.push_back(entry);
  }
  // Appended after the filter, so a case's own KOLMARA_PASSWORD or KOLMARA_LANG is the only one
  // the child sees.
  for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
  return env;
}

// Reads until end of input or the deadline; true at end of input.
bool ReadAll(int fd, std::string& into, std::chrono::milliseconds wait, const std::string& until = {}) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // The marker is looked for in all of `into`, before each read; this lets a test stop and
    // answer a prompt while the client waits, and a marker already read by an earlier call ends
    // the call at once.
    if (!until.empty() && into.find(until) != std::string::npos) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // poll waits at most the time left; a timeout or poll error returns false, the same as the
    // deadline.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    const long n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return true;  // EOF, or EIO once the pty's other side has gone
    into.append(buffer, static_cast<std::size_t>(n));
  }
}

// Checks every 10 ms for up to 20 s, then SIGKILLs and reaps the child; the result is the exit
// code, or -1 for a timeout or a child ended by a signal.
int Reap(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(10ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The client with stdout and stderr on pipes and stdin on /dev/null.
Child SpawnWithPipes(std::vector<std::string> args, const std::map<std::string, std::string>& env) {
  // A failed pipe only marks the test as failed; it does not stop it.
  int out[2], err[2];
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::pipe(err), 0);
  std::vector<std::string> envText = ChildEnv(env);
  // argv[0] is the client binary's path, which execve uses both as the file to run and as the
  // program name.
  args.insert(args.begin(), KOLMARA_CLI_PATH);
  auto argv = Argv(args);
  auto envp = Argv(envText);
  Child c;
  c.pid = ::fork();
  if (c.pid == 0) {
    // In the child, stdin comes from /dev/null, so a prompt reads end of input instead of waiting
    // on the test's terminal; the output goes to the pipes' write ends, and 127 is the exit code
    // if exec fails.
    const int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  // The parent's copies of the write ends were closed just above; without that, ReadAll would
  // never see end of input after the client exits and would run to its deadline.
  c.out = out[0];
  c.err = err[0];
  return c;
}

// The client on a pseudo terminal, as an administrator would run it; the
// terminal's master side comes back in `master`.
pid_t SpawnOnTerminal(std::vector<std::string> args, int& master) {
  std::vector<std::string> envText = ChildEnv({});
  args.insert(args.begin(), KOLMARA_CLI_PATH);
  auto argv = Argv(args);
  auto envp = Argv(envText);
  // forkpty gives the child a new pseudo terminal with its stdin, stdout and stderr on the slave
  // side; whatever the client prints, and whatever the terminal echoes, comes back through master,
  // and bytes written to master arrive as typed input.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

// Reads stdout to end of input, then stderr, then closes both and reaps, so rc reflects how the
// client itself ended, or -1 if Reap had to kill it.
RunResult RunProgram(std::vector<std::string> args, const std::map<std::string, std::string>& env) {
  Child c = SpawnWithPipes(std::move(args), env);
  RunResult r;
  ReadAll(c.out, r.out, 20s);
  ReadAll(c.err, r.err, 20s);
  ::close(c.out);
  ::close(c.err);
  r.rc = Reap(c.pid);
  return r;
}

// Each test gets a fresh simulated device whose admin password is kPassword; a failed Start fails
// SetUp, and the test body is skipped.
class ProgramOnDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    device::SimConfig config;
    config.adminPassword = kPassword;
    m_device = std::make_unique<device::SimDevice>(config);
    std::string error;
    ASSERT_TRUE(m_device->Start(&error)) << error;
  }
  // The loopback address and the port the simulator reports once started, in the host:port form
  // --host takes.
  std::string Host() const { return "127.0.0.1:" + std::to_string(m_device->Port()); }
  std::unique_ptr<device::SimDevice> m_device;
};

TEST_F(ProgramOnDevice, PromptReadsThePasswordWithoutEcho) {
  int master = -1;
  const pid_t pid = SpawnOnTerminal({"--host", Host(), "--id", "admin", "--timeout", "10", "info"}, master);
  ASSERT_GE(pid, 0);
  std::string seen;
  // Waits for the prompt before typing, so the password is written only after the client has
  // turned echo off; written earlier, the terminal would echo it back.
  ReadAll(master, seen, 10s, "Password: ");
  ASSERT_NE(seen.find("Password: "), std::string::npos) << seen;
  const std::string line = std::string(kPassword) + "\n";
  ASSERT_EQ(::write(master, line.data(), line.size()), static_cast<long>(line.size()));
  // Reads until the client has gone and the master returns EIO; seen then holds everything the
  // terminal showed, so finding no kPassword there means it was neither echoed nor printed.
  ReadAll(master, seen, 15s);
  ::close(master);
  EXPECT_EQ(Reap(pid), kExitOk) << seen;
  EXPECT_NE(seen.find("Firmware Version"), std::string::npos) << seen;
  EXPECT_EQ(seen.find(kPassword), std::string::npos) << "the password was echoed: " << seen;
}

TEST_F(ProgramOnDevice, InterruptedPromptGivesTheTerminalItsEchoBack) {
  int master = -1;
  const pid_t pid = SpawnOnTerminal({"--host", Host(), "--id", "admin", "info"}, master);
  ASSERT_GE(pid, 0);
  std::string seen;
  ReadAll(master, seen, 10s, "Password: ");
  ASSERT_NE(seen.find("Password: "), std::string::npos) << seen;
  termios during{};
  // The master reports the settings of the terminal as a whole, so this shows what the client set
  // on its side while it waits.
  ASSERT_EQ(::tcgetattr(master, &during), 0);
  EXPECT_EQ(during.c_lflag & ECHO, 0u) << "echo is off while the prompt waits";
  // Writing the terminal's interrupt character makes its line discipline send SIGINT to the
  // foreground process, the client.
  const char interrupt = static_cast<char>(during.c_cc[VINTR]);  // Ctrl-C
  ASSERT_EQ(::write(master, &interrupt, 1), 1);
  int status = 0;
  pid_t ended = 0;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Polls without blocking for up to 10 s; the terminal settings are read afterwards, so they show
  // what the client left behind when it ended.
  while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  termios after{};
  ASSERT_EQ(::tcgetattr(master, &after), 0);
  ::close(master);
  // The client is killed only if it is still running, so the ASSERT below can report that it did
  // not end.
  if (ended == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ASSERT_EQ(ended, pid) << "Ctrl-C ends the prompt";
  // Normally the signal ends it; a sanitizer that defers signals turns it
  // into a failed read, which ends the client with a usage error instead.
  EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) || (WIFEXITED(status) && WEXITSTATUS(status) == kExitUsage))
      << status;
  EXPECT_NE(after.c_lflag & ECHO, 0u) << "echo restored";
}

// Every way the client can end, with the password in each of its sources:
// it never shows up in stdout or stderr.
TEST_F(ProgramOnDevice, PasswordNeverAppearsInOutput) {
  // The pid in the file name keeps parallel runs of this binary from sharing files.
  const std::string file = ::testing::TempDir() + std::to_string(::getpid()) + "-cli-pw.txt";
  std::ofstream(file) << kPassword << "\n";
  const std::string wrongFile = ::testing::TempDir() + std::to_string(::getpid()) + "-cli-wrong-pw.txt";
  std::ofstream(wrongFile) << kPassword << "-wrong\n";
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int rc;
  };
  // A loopback address that gives the connection-error case, exit kExitConnection.
  const std::string closed = "127.0.0.1:" + std::to_string(ClosedLoopbackPort());
  // The cases are: the password from the environment, from a file with --json, a wrong file, a new
  // password that contains kPassword and is 80 bytes longer, a closed port, and a missing --id;
  // each ends with its own exit code.
  const Case cases[] = {
      {{"--host", Host(), "--id", "admin", "info"}, {{"KOLMARA_PASSWORD", kPassword}}, kExitOk},
      {{"--host", Host(), "--id", "admin", "--password-file", file, "--json", "network", "show"}, {}, kExitOk},
      {{"--host", Host(), "--id", "admin", "--password-file", wrongFile, "info"}, {}, kExitLoginRefused},
      {{"--host", Host(), "--id", "admin", "admin", "set", "--new-id", "boss"},
       {{"KOLMARA_PASSWORD", kPassword}, {"KOLMARA_NEW_PASSWORD", std::string(kPassword) + std::string(80, 'x')}},
       kExitRefused},
      {{"--host", closed, "--id", "admin", "info"}, {{"KOLMARA_PASSWORD", kPassword}}, kExitConnection},
      {{"--host", Host(), "info"}, {{"KOLMARA_PASSWORD", kPassword}}, kExitUsage},
  };
  for (const Case& c : cases) {
    // Each case is labelled by its last argument in failure messages.
    SCOPED_TRACE(c.args.back());
    const RunResult r = RunProgram(c.args, c.env);
    EXPECT_EQ(r.rc, c.rc) << r.err;
    EXPECT_EQ(r.out.find(kPassword), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(kPassword), std::string::npos) << r.err;
  }
}

TEST_F(ProgramOnDevice, PasswordIsNotInTheRunningProcessArguments) {
  m_device->SetSilent(true);  // keeps the client waiting for its login answer
  Child c = SpawnWithPipes({"--host", Host(), "--id", "admin", "--timeout", "5", "info"},
                           {{"KOLMARA_PASSWORD", kPassword}});
  // Once the device counts a connection, the client is running and blocked on the login answer;
  // /proc/<pid>/cmdline then holds its argv, separated by NULs.
  std::string cmdline;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (m_device->ClientCount() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  {
    std::ifstream in("/proc/" + std::to_string(c.pid) + "/cmdline", std::ios::binary);
    cmdline.assign(std::istreambuf_iterator<char>(in), {});
  }
  ::kill(c.pid, SIGTERM);
  // Reaped only so no child is left behind; its exit status plays no part in the test.
  Reap(c.pid);
  ::close(c.out);
  ::close(c.err);
  // Finding "info" shows that cmdline was read while the process existed; a process already gone
  // would give an empty read, and the next check would then prove nothing.
  EXPECT_NE(cmdline.find("info"), std::string::npos) << "the process was read while running";
  EXPECT_EQ(cmdline.find(kPassword), std::string::npos);
}

// A script that follows an update sees each stage while the update runs,
// not all of them when the client ends.
TEST(Program, UpdateStagesAreFlushedAsTheyArrive) {
  device::SimConfig config;
  config.adminPassword = kPassword;
  // Stages 300 ms apart leave time to see the first one while the rest are still to come.
  config.updateStepMs = 300;
  device::SimDevice sim(config);
  ASSERT_TRUE(sim.Start());
  Child c = SpawnWithPipes(
      {"--host", "127.0.0.1:" + std::to_string(sim.Port()), "--id", "admin", "--json", "update", "online", "--yes"},
      {{"KOLMARA_PASSWORD", kPassword}});
  std::string out;
  // Waits only for the first stage; if the client is still running at the next check, that stage
  // reached the pipe while later ones were pending, not when the client exited.
  ReadAll(c.out, out, 10s, "\"stage\":1");
  EXPECT_NE(out.find("\"stage\":1"), std::string::npos) << out;
  int status = 0;
  EXPECT_EQ(::waitpid(c.pid, &status, WNOHANG), 0) << "the client had already ended";
  ReadAll(c.out, out, 20s);
  std::string err;
  ReadAll(c.err, err, 5s);
  ::close(c.out);
  ::close(c.err);
  EXPECT_EQ(Reap(c.pid), kExitOk) << err;
  // The whole run gives ten newline-ended lines; a lost or repeated stage line changes the count.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 10) << out;
}

// The question is answered on the terminal with echo; anything but y/yes
// sends nothing.
TEST_F(ProgramOnDevice, QuestionOnTheTerminal) {
  const std::string file = ::testing::TempDir() + std::to_string(::getpid()) + "-cli-question-pw.txt";
  std::ofstream(file) << kPassword << "\n";
  // The port before the run; comparing it at the end shows that answering "nope" changed nothing
  // on the device.
  const std::uint16_t before = m_device->State().network.TcpControlPort();
  int master = -1;
  const pid_t pid = SpawnOnTerminal({"--host", Host(), "--id", "admin", "--password-file", file, "network", "set",
                                     "--tcp-control-port", "9700"},
                                    master);
  ASSERT_GE(pid, 0);
  std::string seen;
  // Waits only for the ASCII tail of the question, then checks the full Korean text that came
  // before it.
  ReadAll(master, seen, 10s, "[y/N] ");
  ASSERT_NE(seen.find("계속하시겠습니까? [y/N] "), std::string::npos) << seen;
  const std::string line = "nope\n";
  ASSERT_EQ(::write(master, line.data(), line.size()), static_cast<long>(line.size()));
  ReadAll(master, seen, 10s);
  ::close(master);
  EXPECT_EQ(Reap(pid), kExitRefused) << seen;
  // Unlike the password prompt, this answer is echoed, so the typed "nope" shows up in what the
  // terminal showed.
  EXPECT_NE(seen.find("nope"), std::string::npos) << "the answer was not echoed: " << seen;
  EXPECT_EQ(m_device->State().network.TcpControlPort(), before);
}

TEST(Program, PasswordOnTheCommandLineIsRefused) {
  // A password given as an option is refused as a usage error before anything runs: nothing on
  // stdout, and the error does not repeat the value.
  const RunResult r = RunProgram({"--host", "127.0.0.1", "--id", "admin", "--password", kPassword, "info"}, {});
  EXPECT_EQ(r.rc, kExitUsage);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.find(kPassword), std::string::npos);
}

// The same refusal in each language, chosen by --lang or KOLMARA_LANG: the
// words change, the exit status does not. The --json keys stay English and
// only its message follows the language.
TEST_F(ProgramOnDevice, RefusalsInEitherLanguageEndAlike) {
  const std::string wrongFile = ::testing::TempDir() + std::to_string(::getpid()) + "-cli-lang-pw.txt";
  // Appending "-wrong" gives a password the device refuses, for the login-refused case.
  std::ofstream(wrongFile) << kPassword << "-wrong\n";
  const std::map<std::string, std::string> password{{"KOLMARA_PASSWORD", kPassword}};
  // 80 bytes is one more than the 79-byte limit given in the expected message.
  const std::map<std::string, std::string> longNew{{"KOLMARA_PASSWORD", kPassword},
                                                   {"KOLMARA_NEW_PASSWORD", std::string(80, 'x')}};
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int rc;
    const char* korean;   // on stderr without a choice, with --lang ko or KOLMARA_LANG=ko
    const char* english;  // with --lang en or KOLMARA_LANG=en
  };
  const Case cases[] = {
      {"login refused", {"--host", Host(), "--id", "admin", "--password-file", wrongFile, "info"}, {},
       kExitLoginRefused, "로그인 실패입니다. 관리자 아이디 및 비밀번호를 확인하세요.",
       "Login failed. Check the administrator ID and password."},
      {"page check", {"--host", Host(), "--id", "admin", "admin", "set", "--new-id", "boss"}, longNew, kExitRefused,
       "비밀번호가 너무 깁니다. 79바이트(한글 39자) 이내로 입력하세요.",
       "The password is too long. Enter at most 79 bytes (39 Korean characters)."},
      {"no device", {"--host", "127.0.0.1:" + std::to_string(ClosedLoopbackPort()), "--id", "admin", "info"}, password,
       kExitConnection, "서버에 연결할 수 없습니다.", "Cannot connect to the device."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto withLang = [&](const std::string& lang) {
      std::vector<std::string> args = {"--lang", lang};
      args.insert(args.end(), c.args.begin(), c.args.end());
      return args;
    };
    auto withEnv = [&](const std::string& lang) {
      std::map<std::string, std::string> env = c.env;
      env["KOLMARA_LANG"] = lang;
      return env;
    };
    // Each row pairs a run expected in Korean with one expected in English: first the default
    // against --lang en, then --lang ko over KOLMARA_LANG=en (the option wins over the variable)
    // against KOLMARA_LANG=en alone.
    const RunResult runs[][2] = {
        {RunProgram(c.args, c.env), RunProgram(withLang("en"), c.env)},
        {RunProgram(withLang("ko"), withEnv("en")), RunProgram(c.args, withEnv("en"))},
    };
    for (const auto& pair : runs) {
      const RunResult& korean = pair[0];
      const RunResult& english = pair[1];
      EXPECT_EQ(korean.rc, c.rc) << korean.err;
      EXPECT_EQ(english.rc, c.rc) << english.err;
      EXPECT_NE(korean.err.find(c.korean), std::string::npos) << korean.err;
      EXPECT_NE(english.err.find(c.english), std::string::npos) << english.err;
      // The English run must not also carry the Korean text, so printing the message in both
      // languages fails.
      EXPECT_EQ(english.err.find(c.korean), std::string::npos) << english.err;
    }
  }
}

TEST_F(ProgramOnDevice, JsonKeysStayEnglishAndItsMessageFollowsTheLanguage) {
  const std::map<std::string, std::string> password{{"KOLMARA_PASSWORD", kPassword}};
  const std::vector<std::string> args = {"--host", Host(), "--id", "admin", "--json", "ntp", "set", "pool.ntp.org"};
  const RunResult korean = RunProgram(args, password);
  std::vector<std::string> english = args;
  // Inserted at the front, so --lang comes before --host.
  english.insert(english.begin(), {"--lang", "en"});
  const RunResult inEnglish = RunProgram(english, password);
  ASSERT_EQ(korean.rc, kExitOk) << korean.err;
  ASSERT_EQ(inEnglish.rc, kExitOk) << inEnglish.err;
  EXPECT_NE(korean.out.find("\"message\":\"NTP Server가 설정되었습니다.\""), std::string::npos) << korean.out;
  EXPECT_NE(inEnglish.out.find("\"message\":\"The NTP server has been set.\""), std::string::npos) << inEnglish.out;
  // "value" is the same English key in the English run; only the message text is translated.
  EXPECT_NE(inEnglish.out.find("\"value\":"), std::string::npos) << inEnglish.out;
}

TEST(Program, UnknownLanguageIsAUsageError) {
  // The language is checked even when only --help is asked for, and the error names --lang.
  const RunResult r = RunProgram({"--lang", "de", "--help"}, {});
  EXPECT_EQ(r.rc, kExitUsage);
  EXPECT_NE(r.err.find("--lang"), std::string::npos) << r.err;
}

TEST(Program, HelpNeedsNoDevice) {
  // Help needs neither --host nor --id, nor a password; stderr stays empty.
  const RunResult r = RunProgram({"--help"}, {});
  EXPECT_EQ(r.rc, kExitOk);
  EXPECT_NE(r.out.find("Usage: kolmarasetting-cli"), std::string::npos);
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace kolmara::cli::test
