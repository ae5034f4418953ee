// backup, diff and restore against the substitute device: the round trip to
// the device's own state file, the files that must be refused before
// anything reaches a device, and the refusals of restore.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "cli/backup_file.h"
#include "cli_test_support.h"
#include "connection/records.h"
#include "device/sim_device.h"

namespace kolmara::cli::test {
namespace {

// kPassword is the simulated device's admin password; kPassphrase seals and opens the backup files
// through the environment in Run.
constexpr char kPassword[] = "s3cret!";
constexpr char kPassphrase[] = "correct horse battery staple";

// EXPECT rather than ASSERT lets the test go on with an empty object and print the text that
// failed to parse.
QJsonObject JsonOf(const std::string& text) {
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text));
  EXPECT_TRUE(doc.isObject()) << text;
  return doc.object();
}

// An unreadable file gives an empty array. RoundTripPutsBothTablesBackByteForByte relies on this
// when it asserts the state file is not empty.
QByteArray ReadAll(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// Binary mode with truncation writes the bytes exactly; the "empty" case gives a zero-length file.
void WriteAll(const std::string& path, const QByteArray& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.constData(), bytes.size());
}

int CountCode(const std::vector<PeerFrame>& frames, std::uint8_t code) {
  return static_cast<int>(std::count_if(frames.begin(), frames.end(), [&](const auto& f) { return f.code == code; }));
}

// Every test starts with a sample device allowing 10 view IDs, whose state file lives in the
// test's own temporary directory.
class BackupOnDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_device = Start(10);
  }

  // A failed start is reported through EXPECT, so a device object is still returned. Without a
  // stateFile argument the device uses "state.json", which the round-trip test compares byte for
  // byte.
  std::unique_ptr<device::SimDevice> Start(int capacity, const std::string& stateFile = {}) {
    device::SimConfig config;
    config.adminPassword = kPassword;
    config.sampleData = true;
    config.viewIdCapacity = capacity;
    config.stateFile = stateFile.empty() ? Path("state.json") : stateFile;
    auto device = std::make_unique<device::SimDevice>(config);
    std::string error;
    EXPECT_TRUE(device->Start(&error)) << error;
    return device;
  }

  std::string Path(const std::string& name) const { return m_dir.filePath(QString::fromStdString(name)).toStdString(); }
  static std::string HostOf(const device::SimDevice& d) { return "127.0.0.1:" + std::to_string(d.Port()); }

  RunResult Run(const std::string& host, std::vector<std::string> words, std::map<std::string, std::string> env = {},
                ITerminal* terminal = nullptr) {
    std::vector<std::string> args{"--host", host, "--id", "admin", "--timeout", "5"};
    args.insert(args.end(), words.begin(), words.end());
    env.emplace("KOLMARA_PASSWORD", kPassword);
    env.emplace("KOLMARA_BACKUP_PASSPHRASE", kPassphrase);
    return RunInProcess(args, env, terminal);
  }
  RunResult Run(std::vector<std::string> words, std::map<std::string, std::string> env = {},
                ITerminal* terminal = nullptr) {
    return Run(HostOf(*m_device), std::move(words), std::move(env), terminal);
  }

  // One view ID's name and group and one Wake-on-LAN entry's address
  // changed with the client's own edit commands, between backup and restore.
  void ChangeOneViewIdAndOneWolEntry() {
    // The second record at offset kViewIdRecordSize is the one "viewid modify 2" edits, since the
    // command counts from 1. Likewise, offset 2 * kWolEntrySize is "wol modify 3". The WOL entry
    // keeps its name, so only its MAC differs.
    const device::DeviceState s = m_device->State();
    const ViewIdRecord second = ViewIdRecord::FromBytes(s.viewIdTable.data() + kViewIdRecordSize);
    m_changedId = std::string(second.Id());
    // If the group were already 42, the modify would not change the group and the diff would show
    // fewer fields.
    ASSERT_NE(second.GroupNumber(), 42);
    const RunResult id = Run({"viewid", "modify", "2", "--name", "Renamed", "--group", "42"});
    ASSERT_EQ(id.rc, kExitOk) << id.err;
    m_changedWol = std::string(WolEntry::FromBytes(s.wolTable.data() + 2 * kWolEntrySize).Name());
    const RunResult wol = Run({"wol", "modify", "3", m_changedWol, "aa:bb:cc:dd:ee:ff"});
    ASSERT_EQ(wol.rc, kExitOk) << wol.err;
  }

  QTemporaryDir m_dir;
  std::unique_ptr<device::SimDevice> m_device;
  std::string m_changedId, m_changedWol;
};

// A diff with differences exits with kExitRefused, and one without exits with kExitOk. Restoring
// both tables must also leave the device's state file byte-identical to how it was before the
// edits.
TEST_F(BackupOnDevice, RoundTripPutsBothTablesBackByteForByte) {
  const std::string file = Path("qx.kbak");
  const RunResult backup = Run({"backup", file});
  ASSERT_EQ(backup.rc, kExitOk) << backup.err;
  const device::DeviceState before = m_device->State();
  const QByteArray stateBefore = ReadAll(Path("state.json"));
  ASSERT_FALSE(stateBefore.isEmpty());

  ChangeOneViewIdAndOneWolEntry();
  const RunResult diff = Run({"--json", "diff", file});
  ASSERT_EQ(diff.rc, kExitRefused) << diff.err;
  const QJsonObject d = JsonOf(diff.out);
  EXPECT_FALSE(d["same"].toBool());
  ASSERT_EQ(d["viewid"].toArray().size(), 1) << diff.out;
  const QJsonObject idChange = d["viewid"].toArray()[0].toObject();
  EXPECT_EQ(idChange["change"].toString(), "changed");
  EXPECT_EQ(idChange["id"].toString().toStdString(), m_changedId);
  // QJsonObject returns its keys sorted, so the expected list is in alphabetical order.
  EXPECT_EQ(idChange["fields"].toObject().keys(), (QStringList{"group", "name"}));
  EXPECT_EQ(idChange["fields"]["name"]["device"].toString(), "Renamed");
  ASSERT_EQ(d["wol"].toArray().size(), 1) << diff.out;
  const QJsonObject wolChange = d["wol"].toArray()[0].toObject();
  EXPECT_EQ(wolChange["name"].toString().toStdString(), m_changedWol);
  EXPECT_EQ(wolChange["fields"]["mac"]["device"].toString(), "aa:bb:cc:dd:ee:ff");
  EXPECT_TRUE(d["network"].toArray().isEmpty());

  const RunResult restore = Run({"restore", file, "--only", "viewid,wol"});
  ASSERT_EQ(restore.rc, kExitOk) << restore.err;
  EXPECT_NE(restore.out.find("센터아이디가 설정 되었습니다."), std::string::npos) << restore.out;
  EXPECT_NE(restore.out.find("WOL이 설정 되었습니다."), std::string::npos) << restore.out;
  const device::DeviceState after = m_device->State();
  EXPECT_EQ(after.viewIdCount, before.viewIdCount);
  EXPECT_TRUE(after.viewIdTable == before.viewIdTable);
  EXPECT_EQ(after.wolCount, before.wolCount);
  EXPECT_TRUE(after.wolTable == before.wolTable);
  // The restored state is also written back to the state file exactly as before.
  EXPECT_EQ(ReadAll(Path("state.json")), stateBefore);

  const RunResult again = Run({"diff", file});
  EXPECT_EQ(again.rc, kExitOk) << again.out << again.err;
  EXPECT_EQ(again.out, "no differences\n");
}

// The mode check masks st_mode with 0777 so only the permission bits are compared.
TEST_F(BackupOnDevice, FileIsOwnerOnlyAndReplacedOnlyWithForce) {
  const std::string file = Path("qx.kbak");
  ASSERT_EQ(Run({"backup", file}).rc, kExitOk);
  // The Windows form of 0600, a protected owner-only DACL, is checked by
  // cli_backup_file_test.
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
  const QByteArray first = ReadAll(file);

  // Without --force an existing file is refused, the error mentions --force, and the file keeps
  // its bytes.
  const RunResult refused = Run({"backup", file});
  EXPECT_EQ(refused.rc, kExitRefused);
  EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadAll(file), first);

  ASSERT_EQ(Run({"backup", file, "--force"}).rc, kExitOk);
  EXPECT_NE(ReadAll(file), first);  // a fresh nonce: the new file is a new seal
  // Nothing but the backups and the device's own state is left behind.
  std::vector<std::string> names;
  // Listing the directory after the forced overwrite shows that no temporary or extra files are
  // left beside the two expected ones.
  for (const auto& e : std::filesystem::directory_iterator(m_dir.path().toStdString()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"qx.kbak", "state.json"}));

  const RunResult plain = Run({"backup", Path("plain.json"), "--no-encrypt"});
  ASSERT_EQ(plain.rc, kExitOk) << plain.err;
  EXPECT_NE(plain.err.find("passwords in plain text"), std::string::npos) << plain.err;
#ifndef _WIN32
  ASSERT_EQ(::stat(Path("plain.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
  // A plain file needs no passphrase, so diff works even with the passphrase variable set empty.
  EXPECT_EQ(Run({"diff", Path("plain.json")}, {{"KOLMARA_BACKUP_PASSPHRASE", ""}}).rc, kExitOk);
}

TEST_F(BackupOnDevice, PassphraseIsAskedTwiceAndNeverTakenFromAnArgument) {
  // Typed twice, differently: nothing is written and nothing connects.
  FakeTerminal typo(true, {"one", "two"});
  // RunInProcess is called directly so that no passphrase is present in the environment and the
  // terminal is asked instead.
  const RunResult r = RunInProcess({"--host", HostOf(*m_device), "--id", "admin", "backup", Path("t.kbak")},
                                   {{"KOLMARA_PASSWORD", kPassword}}, &typo);
  EXPECT_EQ(r.rc, kExitUsage);
  EXPECT_EQ(typo.prompts, (std::vector<std::string>{"Backup passphrase: ", "Backup passphrase again: "}));
  // A mismatch ends with a usage error before the file is created.
  EXPECT_FALSE(std::filesystem::exists(Path("t.kbak")));

  FakeTerminal same(true, {"typed pass", "typed pass"});
  ASSERT_EQ(RunInProcess({"--host", HostOf(*m_device), "--id", "admin", "backup", Path("t.kbak")},
                         {{"KOLMARA_PASSWORD", kPassword}}, &same)
                .rc,
            kExitOk);
  // diff asks once, and the typed passphrase opens the file.
  FakeTerminal once(true, {"typed pass"});
  const RunResult d = RunInProcess({"--host", HostOf(*m_device), "--id", "admin", "diff", Path("t.kbak")},
                                   {{"KOLMARA_PASSWORD", kPassword}}, &once);
  EXPECT_EQ(d.rc, kExitOk) << d.err;
  EXPECT_EQ(once.prompts.size(), 1u);

  // A passphrase given on the command line is refused as a usage error.
  EXPECT_EQ(Run({"backup", Path("u.kbak"), "--passphrase", "x"}).rc, kExitUsage);
}

// Each damaged file is refused with exit 1 before any connection: the peer
// sees nothing, for diff and for restore alike.
TEST_F(BackupOnDevice, DamagedFilesAndWrongPassphrasesReachNoDevice) {
  const std::string file = Path("qx.kbak");
  ASSERT_EQ(Run({"backup", file}).rc, kExitOk);
  const QByteArray good = ReadAll(file);
  // headerEnd is the first newline; bytes after it belong to the body.
  const qsizetype headerEnd = good.indexOf('\n');

  struct Case {
    const char* what;
    QByteArray bytes;
    const char* passphrase;
  };
  // Turning 'A' into 'B' and anything else into 'A' always changes the byte, whatever it was.
  auto flipped = [&](qsizetype at) {
    QByteArray b = good;
    b[at] = static_cast<char>(b[at] == 'A' ? 'B' : 'A');
    return b;
  };
  // The key text "salt":" is 8 characters, so +9 changes the value's second character; "nonce":"
  // is 9, so +10 does the same. The wrong passphrase differs only in its first letter's case.
  // good.chopped(1) drops the last byte, and size() - 2 is the byte before it.
  const Case cases[] = {
      {"wrong passphrase", good, "Correct horse battery staple"},
      {"cut in the body", good.left(good.size() / 2), kPassphrase},
      {"cut by its last line end", good.chopped(1), kPassphrase},
      {"cut after the header", good.left(headerEnd + 1), kPassphrase},
      {"empty", QByteArray(), kPassphrase},
      {"byte changed in the body", flipped(headerEnd + 1 + (good.size() - headerEnd) / 2), kPassphrase},
      {"byte changed at the body's end", flipped(good.size() - 2), kPassphrase},
      {"byte changed in the salt", flipped(good.indexOf("\"salt\":\"") + 9), kPassphrase},
      {"byte changed in the nonce", flipped(good.indexOf("\"nonce\":\"") + 10), kPassphrase},
      {"cost changed in the header", QByteArray(good).replace("\"opslimit\":2", "\"opslimit\":3"), kPassphrase},
      {"line added", good + "AAAA\n", kPassphrase},
  };
  // The peer answers a login and then sends nothing more.
  ScriptedPeer peer(ScriptedPeer::AnswerLoginThen(110, [](const PeerFrame&) { return std::vector<PeerReply>{}; }));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(Path("bad.kbak"), c.bytes);
    for (const char* command : {"diff", "restore"}) {
      const RunResult r = Run(peer.Host(), {command, Path("bad.kbak")}, {{"KOLMARA_BACKUP_PASSPHRASE", c.passphrase}});
      EXPECT_EQ(r.rc, kExitRefused) << command << ": " << r.err;
      EXPECT_FALSE(r.err.empty());
    }
  }
  // The peer records no frame at all, not even a login, across every case and both commands.
  EXPECT_TRUE(peer.Frames().empty());
}

TEST_F(BackupOnDevice, RestoreRefusesAnotherDeviceAndTooManyViewIdsBeforeWriting) {
  const std::string file = Path("qx.kbak");
  ASSERT_EQ(Run({"backup", file}).rc, kExitOk);

  // Another MAC address: refused unless asked for.
  auto other = Start(10, Path("other.json"));
  // The MAC changes and both counts are set to 0, so any write to this device would show in its
  // state.
  device::DeviceState s = other->State();
  s.mac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x99};
  s.viewIdCount = 0;
  s.wolCount = 0;
  other->SetState(s);
  const RunResult refused = Run(HostOf(*other), {"restore", file});
  EXPECT_EQ(refused.rc, kExitRefused);
  EXPECT_NE(refused.err.find("00:1A:2B:3C:4D:99"), std::string::npos) << refused.err;
  EXPECT_EQ(other->State().viewIdCount, 0);
  // A dry run allowed for another device reports removals but writes nothing; the real run then
  // copies both tables.
  const RunResult dry = Run(HostOf(*other), {"restore", file, "--other-device", "--dry-run"});
  EXPECT_EQ(dry.rc, kExitOk) << dry.err;
  EXPECT_NE(dry.out.find("removed"), std::string::npos) << dry.out;
  EXPECT_EQ(other->State().viewIdCount, 0);
  ASSERT_EQ(Run(HostOf(*other), {"restore", file, "--other-device"}).rc, kExitOk);
  EXPECT_EQ(other->State().viewIdCount, m_device->State().viewIdCount);
  EXPECT_TRUE(other->State().wolTable == m_device->State().wolTable);

  // A device that allows fewer view IDs than the backup holds: the page's
  // message, and neither table is written.
  auto small = Start(m_device->State().viewIdCount - 1, Path("small.json"));
  device::DeviceState before = small->State();
  // With the WOL count at 0, a WOL write would be visible, which proves that neither table was
  // written before the refusal.
  before.wolCount = 0;
  small->SetState(before);
  const RunResult full = Run(HostOf(*small), {"restore", file});
  EXPECT_EQ(full.rc, kExitRefused);
  EXPECT_EQ(full.err, "센터아이디 수의 제한입니다.\n");
  EXPECT_EQ(small->State().wolCount, 0);
  EXPECT_TRUE(small->State().viewIdTable == before.viewIdTable);
  // The Wake-on-LAN table alone still goes back.
  EXPECT_EQ(Run(HostOf(*small), {"restore", file, "--only", "wol"}).rc, kExitOk);
  EXPECT_EQ(small->State().wolCount, m_device->State().wolCount);
}

TEST_F(BackupOnDevice, NetworkIsRestoredOnlyWhenNamedAndAfterTheQuestion) {
  const std::string file = Path("qx.kbak");
  ASSERT_EQ(Run({"backup", file}).rc, kExitOk);
  device::DeviceState s = m_device->State();
  const NetworkSettingsBlock original = s.network;
  s.network.SetRelayPort(9999);
  s.network.SetIpAddress({10, 1, 2, 3});
  m_device->SetState(s);

  const RunResult d = Run({"--json", "diff", file});
  EXPECT_EQ(d.rc, kExitRefused);
  QStringList fields;
  for (const QJsonValue& v : JsonOf(d.out)["network"].toArray()) fields << v["field"].toString();
  // The fields come in the order shown, "ip" before "relay_port".
  EXPECT_EQ(fields, (QStringList{"ip", "relay_port"}));

  // Not named: the tables go back, the network stays.
  ASSERT_EQ(Run({"restore", file}).rc, kExitOk);
  EXPECT_EQ(m_device->State().network.RelayPort(), 9999);
  // Named without a terminal and without --yes: a usage error, nothing sent.
  EXPECT_EQ(Run({"restore", file, "--only", "network"}).rc, kExitUsage);
  // Declined on the terminal.
  FakeTerminal no(true, {"n"});
  EXPECT_EQ(Run({"restore", file, "--only", "network"}, {}, &no).rc, kExitRefused);
  EXPECT_EQ(m_device->State().network.RelayPort(), 9999);

  // --yes answers the question. "written" then names only the network block.
  const RunResult r = Run({"--json", "restore", file, "--only", "network", "--yes"});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  EXPECT_EQ(m_device->State().network.RelayPort(), original.RelayPort());
  EXPECT_EQ(m_device->State().network.IpAddress(), original.IpAddress());
  EXPECT_EQ(JsonOf(r.out)["written"].toObject().keys(), QStringList{"network"}) << r.out;
  EXPECT_EQ(Run({"diff", file}).rc, kExitOk);

  // Only the NTP server differs: its own request, and no reboot.
  s = m_device->State();
  s.ntpServer = "kr.pool.ntp.org";
  m_device->SetState(s);
  const RunResult ntp = Run({"--json", "restore", file, "--only", "network", "--yes"});
  ASSERT_EQ(ntp.rc, kExitOk) << ntp.err;
  EXPECT_EQ(JsonOf(ntp.out)["written"].toObject().keys(), QStringList{"ntp_server"}) << ntp.out;
  EXPECT_NE(ntp.err.find("does not reboot"), std::string::npos) << ntp.err;
  // The backup's server value is written back.
  EXPECT_EQ(m_device->State().ntpServer, "pool.ntp.org");
}

TEST_F(BackupOnDevice, RestoreStopsAtTheFirstTableTheDeviceRefuses) {
  const std::string file = Path("qx.kbak");
  // The file is unencrypted, which keeps the scripted peer from needing any passphrase handling.
  ASSERT_EQ(Run({"backup", file, "--no-encrypt"}).rc, kExitOk);
  const device::DeviceState s = m_device->State();
  const DeviceInfoBlock info = device::BuildInfoBlock(s);
  const NetworkSettingsBlock net = device::BuildNetworkReply(s);
  // The peer answers the reads from the device's own state but gives an empty view ID list and a
  // zeroed WOL table, so both tables differ from the backup. It answers the view ID write with
  // value 0 and an empty body, which the client takes as refused. Any other code gets no reply.
  ScriptedPeer peer(ScriptedPeer::AnswerLoginThen(110, [&](const PeerFrame& f) -> std::optional<std::vector<PeerReply>> {
    switch (f.code) {
      case CMD_GET_INFO: return std::vector<PeerReply>{{CMD_GET_INFO, 0, {info.bytes.begin(), info.bytes.end()}}};
      case CMD_GET_NETWORK: return std::vector<PeerReply>{{CMD_GET_NETWORK, 0, {net.bytes.begin(), net.bytes.end()}}};
      case CMD_GET_VIEWID_LIST: return std::vector<PeerReply>{{CMD_GET_VIEWID_LIST, 0, {}}};
      case CMD_GET_WOL_TABLE:
        return std::vector<PeerReply>{{CMD_GET_WOL_TABLE, 0, std::vector<std::uint8_t>(kWolTableSize, 0)}};
      case CMD_SET_VIEWID_LIST: return std::vector<PeerReply>{{CMD_SET_VIEWID_LIST, 0, {}}};
      default: return std::vector<PeerReply>{};
    }
  }));
  const RunResult r = Run(peer.Host(), {"restore", file});
  EXPECT_EQ(r.rc, kExitRefused);
  EXPECT_EQ(r.err, "센터아이디 설정이 실패 하였습니다.\n");
  const auto frames = peer.Frames();
  // Exactly one view ID write is sent, and no WOL write follows it.
  ASSERT_EQ(CountCode(frames, CMD_SET_VIEWID_LIST), 1);
  EXPECT_EQ(CountCode(frames, CMD_SET_WOL_TABLE), 0);
  // The body sent is the backup's bytes, the free slots included.
  const auto sent = std::find_if(frames.begin(), frames.end(), [](const auto& f) { return f.code == CMD_SET_VIEWID_LIST; });
  // The frame's value is the backup's view ID count, and the body's length is ViewIdTableLength of
  // that count.
  EXPECT_EQ(sent->value, s.viewIdCount);
  EXPECT_TRUE(std::equal(sent->body.begin(), sent->body.end(), s.viewIdTable.begin()));
  EXPECT_EQ(sent->body.size(), ViewIdTableLength(s.viewIdCount));
}

}  // namespace
}  // namespace kolmara::cli::test
