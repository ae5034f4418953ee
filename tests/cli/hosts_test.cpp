// --hosts: one command on many devices, each bounded by its own --timeout,
// with one result per device and the highest exit status overall.
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/hosts.h"
#include "cli_test_support.h"
#include "connection/records.h"
#include "device/sim_device.h"

namespace kolmara::cli::test {
namespace {

constexpr char kPassword[] = "s3cret!";

std::vector<QJsonObject> JsonLines(const std::string& text) {
  std::vector<QJsonObject> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line));
    EXPECT_TRUE(doc.isObject()) << line;
    lines.push_back(doc.object());
  }
  return lines;
}

std::unique_ptr<device::SimDevice> StartDevice(const std::string& password = kPassword, const std::string& id = "admin") {
  device::SimConfig config;
  config.adminId = id;
  config.adminPassword = password;
  config.loginDelayMs = 50;
  auto d = std::make_unique<device::SimDevice>(config);
  std::string error;
  EXPECT_TRUE(d->Start(&error)) << error;
  return d;
}

std::string HostOf(const device::SimDevice& d) { return "127.0.0.1:" + std::to_string(d.Port()); }

class Hosts : public ::testing::Test {
 protected:
  std::string WriteHosts(const std::string& text) {
    const std::string path = m_dir.filePath("hosts").toStdString();
    std::ofstream(path) << text;
    return path;
  }
  RunResult Run(std::vector<std::string> args, ITerminal* terminal = nullptr,
                std::map<std::string, std::string> env = {{"KOLMARA_PASSWORD", kPassword}}) {
    return RunInProcess(args, env, terminal);
  }
  QTemporaryDir m_dir;
};

TEST(HostsFile, LinesCommentsAndErrors) {
  const HostsParse ok = ParseHostsText(
      "# the office\n"
      "\n"
      "10.0.0.5\n"
      "  10.0.0.6:9600   boss   # the lab\n"
      "box#1 admin\n"
      "\r\n");
  ASSERT_TRUE(ok.ok) << ok.error;
  ASSERT_EQ(ok.hosts.size(), 3u);
  EXPECT_EQ(ok.hosts[0].address, "10.0.0.5");
  EXPECT_FALSE(ok.hosts[0].id);
  EXPECT_EQ(ok.hosts[0].line, 3);
  EXPECT_EQ(ok.hosts[1].address, "10.0.0.6:9600");
  EXPECT_EQ(ok.hosts[1].id, "boss");
  // '#' inside a word is part of it.
  EXPECT_EQ(ok.hosts[2].address, "box#1");

  struct Bad {
    const char* text;
    const char* error;
  };
  for (const Bad& b : {Bad{"", "--hosts lists no device"}, Bad{"# only\n\n", "--hosts lists no device"},
                       Bad{"10.0.0.5\n10.0.0.6 admin extra\n", "line 2 of --hosts has more than ADDR[:PORT] and ID"},
                       Bad{"10.0.0.5 \xff\n", "line 1 of --hosts is not valid UTF-8"}}) {
    const HostsParse r = ParseHostsText(b.text);
    EXPECT_FALSE(r.ok) << b.text;
    EXPECT_EQ(r.error, b.error);
  }
}

TEST(HostsFile, RetryPausesGrowAndStayBounded) {
  EXPECT_EQ(RetryPause(1), std::chrono::milliseconds(500));
  EXPECT_EQ(RetryPause(2), std::chrono::milliseconds(1000));
  EXPECT_EQ(RetryPause(3), std::chrono::milliseconds(2000));
  EXPECT_EQ(RetryPause(10), std::chrono::milliseconds(8000));
}

// Twenty devices: sixteen that work, two that refuse the login, one that
// never answers and one that hangs up after the login.
TEST_F(Hosts, TwentyDevicesEachWithItsOwnResultAndTimeout) {
  std::vector<std::unique_ptr<device::SimDevice>> devices;
  std::string list = "# twenty devices\n";
  std::map<std::string, int> expected;
  for (int i = 0; i < 16; ++i) {
    devices.push_back(StartDevice());
    list += HostOf(*devices.back()) + "\n";
    expected[HostOf(*devices.back())] = kExitOk;
  }
  for (int i = 0; i < 2; ++i) {
    devices.push_back(StartDevice("another password"));
    list += HostOf(*devices.back()) + "\n";
    expected[HostOf(*devices.back())] = kExitLoginRefused;
  }
  devices.push_back(StartDevice());
  devices.back()->SetSilent(true);
  const std::string silent = HostOf(*devices.back());
  list += silent + "\n";
  expected[silent] = kExitConnection;
  ScriptedPeer hangsUp(ScriptedPeer::AnswerLoginThen(110, [](const PeerFrame&) { return std::nullopt; }));
  list += hangsUp.Host() + "\n";
  expected[hangsUp.Host()] = kExitConnection;
  const std::string hosts = WriteHosts(list);

  const auto start = std::chrono::steady_clock::now();
  const RunResult r = Run({"--hosts", hosts, "--id", "admin", "--timeout", "1", "--parallel", "8", "--json", "info"});
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  EXPECT_EQ(r.rc, kExitLoginRefused) << r.out << r.err;
  const std::vector<QJsonObject> rows = JsonLines(r.out);
  ASSERT_EQ(rows.size(), 20u) << r.out;
  for (const QJsonObject& row : rows) {
    const std::string host = row["host"].toString().toStdString();
    SCOPED_TRACE(host);
    ASSERT_TRUE(expected.count(host));
    EXPECT_EQ(row["exit"].toInt(), expected[host]) << row["message"].toString().toStdString();
    // Each within its own second of --timeout, with room for a busy machine.
    EXPECT_LE(row["seconds"].toDouble(), 2.0);
    if (expected[host] == kExitOk)
      EXPECT_EQ(row["result"]["firmware_version"].toString(), "3.2.7");
    else
      EXPECT_FALSE(row["message"].toString().isEmpty());
  }
  // The rows come in the order of the file.
  EXPECT_EQ(rows[18]["host"].toString().toStdString(), silent);
  // The silent device holds one worker for its second; the others go on.
  EXPECT_GE(rows[18]["seconds"].toDouble(), 1.0);
  EXPECT_LT(elapsed, 6.0);
}

TEST_F(Hosts, TableRowsAndPerLineIds) {
  auto plain = StartDevice();
  auto boss = StartDevice(kPassword, "boss");
  const std::string hosts = WriteHosts(HostOf(*plain) + "\n" + HostOf(*boss) + " boss\n");
  const RunResult r = Run({"--hosts", hosts, "--id", "admin", "time"});
  EXPECT_EQ(r.rc, kExitOk) << r.out << r.err;
  std::istringstream out(r.out);
  std::string heading, first, second;
  std::getline(out, heading);
  std::getline(out, first);
  std::getline(out, second);
  EXPECT_EQ(heading.rfind("Host", 0), 0u) << r.out;
  EXPECT_NE(heading.find("Exit  Result"), std::string::npos);
  EXPECT_EQ(first.rfind(HostOf(*plain), 0), 0u) << r.out;
  EXPECT_NE(first.find("0     현재 서버의 시간은"), std::string::npos) << r.out;
  EXPECT_EQ(second.rfind(HostOf(*boss), 0), 0u) << r.out;

  // Without --id, a line without its own ID is an error before anything runs.
  EXPECT_EQ(Run({"--hosts", hosts, "time"}).rc, kExitUsage);
}

TEST_F(Hosts, PasswordIsAskedOnceAndQuestionsNeedYes) {
  auto a = StartDevice(), b = StartDevice();
  const std::string hosts = WriteHosts(HostOf(*a) + "\n" + HostOf(*b) + "\n");
  FakeTerminal terminal(true, {kPassword});
  const RunResult r = Run({"--hosts", hosts, "--id", "admin", "info"}, &terminal, {});
  EXPECT_EQ(r.rc, kExitOk) << r.err;
  EXPECT_EQ(terminal.prompts, std::vector<std::string>{"Password: "});

  // A question would stand for every device unseen: refused before any
  // connection, even on a terminal.
  ScriptedPeer peer(ScriptedPeer::AnswerLoginThen(110, [](const PeerFrame&) { return std::vector<PeerReply>{}; }));
  const std::string one = WriteHosts(peer.Host() + "\n");
  FakeTerminal yes(true, {"y"});
  const RunResult q = Run({"--hosts", one, "--id", "admin", "network", "set", "--upnp", "on"}, &yes);
  EXPECT_EQ(q.rc, kExitUsage);
  EXPECT_NE(q.err.find("give --yes with --hosts"), std::string::npos) << q.err;
  EXPECT_TRUE(peer.Frames().empty());

  struct Bad {
    std::vector<std::string> args;
  };
  for (const Bad& bad : {Bad{{"--parallel", "2", "--host", "x", "--id", "a", "info"}},
                         Bad{{"--retry", "1", "--host", "x", "--id", "a", "info"}},
                         Bad{{"--hosts", hosts, "--host", "x", "--id", "a", "info"}},
                         Bad{{"--hosts", hosts, "--id", "a", "--parallel", "0", "info"}},
                         // A command on a local file has no devices to run on.
                         Bad{{"--hosts", hosts, "firmware", "inspect", "image.bin"}}})
    EXPECT_EQ(Run(bad.args).rc, kExitUsage) << bad.args[0];
}

TEST_F(Hosts, ConnectionFailuresAreRetriedWithGrowingPauses) {
  auto ok = StartDevice();
  const std::string closed = "127.0.0.1:" + std::to_string(ClosedLoopbackPort());
  const std::string hosts = WriteHosts(HostOf(*ok) + "\n" + closed + "\n");
  const RunResult r = Run({"--hosts", hosts, "--id", "admin", "--retry", "2", "--json", "info"});
  EXPECT_EQ(r.rc, kExitConnection);
  const std::vector<QJsonObject> rows = JsonLines(r.out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["attempts"].toInt(), 1);
  EXPECT_EQ(rows[1]["attempts"].toInt(), 3);
  EXPECT_GE(rows[1]["seconds"].toDouble(), 1.5);  // 0.5 s, then 1 s
  EXPECT_EQ(rows[1]["message"].toString().toStdString(), "서버에 연결할 수 없습니다.");
  // Lost after the login, once the command's requests had begun: reported,
  // never repeated, since the device may have changed meanwhile.
  ScriptedPeer hangsUp(ScriptedPeer::AnswerLoginThen(110, [](const PeerFrame&) { return std::nullopt; }));
  const RunResult lost = Run({"--hosts", WriteHosts(hangsUp.Host() + "\n"), "--id", "admin", "--retry", "2",
                              "--json", "info"});
  EXPECT_EQ(lost.rc, kExitConnection);
  EXPECT_EQ(JsonLines(lost.out).at(0)["attempts"].toInt(), 1);
  EXPECT_EQ(hangsUp.Frames().size(), 2u);  // the login and the one request
  // A refused login is the device's answer, not a failure to reach it.
  auto refusing = StartDevice("other");
  const RunResult once = Run({"--hosts", WriteHosts(HostOf(*refusing) + "\n"), "--id", "admin", "--retry", "3",
                              "--json", "info"});
  EXPECT_EQ(once.rc, kExitLoginRefused);
  EXPECT_EQ(JsonLines(once.out).at(0)["attempts"].toInt(), 1);
}

TEST_F(Hosts, BackupWritesOneFilePerDevice) {
  auto a = StartDevice(), b = StartDevice();
  const std::string hosts = WriteHosts(HostOf(*a) + "\n" + HostOf(*b) + "\n");
  const std::string pattern = m_dir.filePath("qx-{host}.kbak").toStdString();
  const RunResult r = RunInProcess({"--hosts", hosts, "--id", "admin", "backup", pattern},
                                   {{"KOLMARA_PASSWORD", kPassword}, {"KOLMARA_BACKUP_PASSPHRASE", "pass"}});
  ASSERT_EQ(r.rc, kExitOk) << r.out << r.err;
  for (const auto* d : {a.get(), b.get()}) {
    const std::string file = m_dir.filePath(QString::fromStdString("qx-" + HostOf(*d) + ".kbak")).toStdString();
    EXPECT_TRUE(std::filesystem::exists(file)) << file;
  }
  // One file for all of them would keep only the last device.
  EXPECT_EQ(RunInProcess({"--hosts", hosts, "--id", "admin", "backup", m_dir.filePath("one.kbak").toStdString()},
                         {{"KOLMARA_PASSWORD", kPassword}, {"KOLMARA_BACKUP_PASSPHRASE", "pass"}})
                .rc,
            kExitUsage);
  // Each device is compared with its own file.
  const RunResult diff = RunInProcess({"--hosts", hosts, "--id", "admin", "diff", pattern},
                                      {{"KOLMARA_PASSWORD", kPassword}, {"KOLMARA_BACKUP_PASSPHRASE", "pass"}});
  EXPECT_EQ(diff.rc, kExitOk) << diff.out << diff.err;
}

// What the command's check settles is handed to every device's run: an open
// file there would be read to its end by the first device, and the others
// would write back an empty table or get a short upload.
TEST_F(Hosts, EveryDeviceGetsTheWholeFileOfAnImportAndAnUpload) {
  std::vector<std::unique_ptr<device::SimDevice>> devices;
  std::string list;
  for (int i = 0; i < 3; ++i) {
    devices.push_back(StartDevice());
    list += HostOf(*devices.back()) + "\n";
  }
  const std::string hosts = WriteHosts(list);
  std::string csv;
  for (int i = 0; i < 40; ++i) csv += "PC" + std::to_string(i) + ", 00:11:22:33:44:" + std::to_string(10 + i) + "\r\n";
  const QString csvPath = m_dir.filePath("wol.csv");
  {
    QFile f(csvPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(csv.data(), static_cast<qint64>(csv.size()));
  }
  // Eight devices would mean eight readers of one handle with --parallel.
  const RunResult imported =
      Run({"--hosts", hosts, "--id", "admin", "--parallel", "3", "wol", "import", csvPath.toStdString()});
  EXPECT_EQ(imported.rc, kExitOk) << imported.out << imported.err;
  for (const auto& d : devices) {
    SCOPED_TRACE(HostOf(*d));
    const device::DeviceState s = d->State();
    ASSERT_EQ(s.wolCount, 40);
    EXPECT_EQ(WolEntry::FromBytes(s.wolTable.data() + 39 * kWolEntrySize).Name(), "PC39");
  }

  const QString archive = m_dir.filePath("site.zip");
  QByteArray bytes(5 * 1024 * 1024 + 3, '\0');
  for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) >> 7);
  {
    QFile f(archive);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  const std::string sha = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
  const RunResult uploaded =
      Run({"--hosts", hosts, "--id", "admin", "--parallel", "3", "upload", "web", archive.toStdString()});
  EXPECT_EQ(uploaded.rc, kExitOk) << uploaded.out << uploaded.err;
  for (const auto& d : devices) {
    SCOPED_TRACE(HostOf(*d));
    const device::DeviceState s = d->State();
    EXPECT_EQ(s.lastUploadLength, static_cast<std::uint64_t>(bytes.size()));
    EXPECT_EQ(s.lastUploadSha256, sha);
  }
}

// One file for every device would mix their lines; {host} gives each its own.
TEST_F(Hosts, WolExportNeedsAFileOfItsOwnPerDevice) {
  auto a = StartDevice(), b = StartDevice();
  device::DeviceState s = b->State();
  WolEntry e;
  e.SetName("OnlyOnB");
  e.SetMacText("00:11:22:33:44:55");
  e.CopyTo(s.wolTable.data());
  s.wolCount = 1;
  b->SetState(s);
  s.wolCount = 1;
  e.SetName("OnlyOnA");
  e.CopyTo(s.wolTable.data());
  a->SetState(s);
  const std::string hosts = WriteHosts(HostOf(*a) + "\n" + HostOf(*b) + "\n");
  EXPECT_EQ(Run({"--hosts", hosts, "--id", "admin", "wol", "export", m_dir.filePath("one.csv").toStdString()}).rc,
            kExitUsage);
  EXPECT_FALSE(QFile::exists(m_dir.filePath("one.csv")));
  EXPECT_EQ(Run({"--hosts", hosts, "--id", "admin", "wol", "export", "-"}).rc, kExitUsage);
  const RunResult r =
      Run({"--hosts", hosts, "--id", "admin", "wol", "export", m_dir.filePath("wol-{host}.csv").toStdString()});
  ASSERT_EQ(r.rc, kExitOk) << r.out << r.err;
  for (const auto& [d, name] : {std::pair{a.get(), "OnlyOnA"}, std::pair{b.get(), "OnlyOnB"}}) {
    QFile f(m_dir.filePath(QString::fromStdString("wol-" + HostOf(*d) + ".csv")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
    EXPECT_EQ(f.readAll(), QByteArray(name) + ", 00:11:22:33:44:55\r\n");
  }
}

// A host name with terminal controls reaches the table escaped.
TEST_F(Hosts, HostNamesInTheTableAreEscaped) {
  const std::string hosts = WriteHosts("evil\x1b]0;pwn\x07\n");
  const RunResult r = Run({"--hosts", hosts, "--id", "admin", "--timeout", "1", "info"});
  EXPECT_NE(r.rc, kExitOk);
  for (unsigned char c : r.out) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7F)) << int(c) << "\n" << r.out;
  EXPECT_NE(r.out.find("evil\\x1b]0;pwn\\x07"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace kolmara::cli::test
