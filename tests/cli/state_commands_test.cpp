// apply and facts against the substitute device with its sample tables:
// the tables a document declares, nothing written when nothing differs
// (counted on the device's own request counters), --check leaving the
// device's state file as it was, and a document with one refused entry
// writing nothing at all.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>

#include "cli/state_file.h"
#include "cli_test_support.h"
#include "connection/records.h"
#include "device/sim_device.h"
#include "pages/viewid_logic.h"
#include "pages/wol_logic.h"

namespace kolmara::cli::test {
namespace {

// The same admin password is set on the simulated device and passed to the client through
// KOLMARA_PASSWORD in Run.
constexpr char kPassword[] = "adm1n";

// When stdout is not a JSON object, the current test is marked failed, but an empty object is
// still returned, so the checks that follow fail instead of crashing.
QJsonObject ParseJson(const std::string& text) {
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text));
  EXPECT_TRUE(doc.isObject()) << text;
  return doc.object();
}

// Reads the whole file as bytes, so a state file can be compared before and after a run byte for
// byte.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The device's sample tables: view IDs manager, sales01, support, guest,
// ops7 (capacity 10); Wake-on-LAN entries "영업부 PC", 회의실, OfficePC,
// "개발팀 서버" (a dashed address), NAS.
class StateCommands : public ::testing::Test {
 protected:
  // Each test gets a fresh device with the sample tables, and its state file lives in this test's
  // temporary folder. Start must succeed before any Run.
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    device::SimConfig config;
    config.adminPassword = kPassword;
    config.sampleData = true;
    // The persisted state file lets tests prove that a run left the device's stored state
    // untouched.
    config.stateFile = Path("device.json");
    m_device = std::make_unique<device::SimDevice>(config);
    std::string error;
    ASSERT_TRUE(m_device->Start(&error)) << error;
  }

  std::string Path(const std::string& name) const { return m_dir.filePath(QString::fromStdString(name)).toStdString(); }
  // The temporary ofstream is destroyed at the end of the statement, which closes and flushes it,
  // so the file is complete before the path is returned.
  std::string Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
    return Path(name);
  }

  // Each run gets the device's host and port, the admin ID and a 10-second timeout ahead of the
  // caller's words. emplace adds the admin password without replacing a KOLMARA_PASSWORD the
  // caller already passed.
  RunResult Run(std::vector<std::string> words, std::map<std::string, std::string> env = {},
                ITerminal* terminal = nullptr) {
    std::vector<std::string> args{"--host", "127.0.0.1:" + std::to_string(m_device->Port()), "--id", "admin",
                                  "--timeout", "10"};
    args.insert(args.end(), words.begin(), words.end());
    env.emplace("KOLMARA_PASSWORD", kPassword);
    return RunInProcess(args, env, terminal);
  }

  // Every request that changes the device.
  std::uint64_t Writes() const {
    // Only the five set requests are counted; reads and login are not. An unchanged sum therefore
    // means the run sent nothing that alters the device.
    return m_device->RequestCount(CMD_SET_VIEWID_LIST) + m_device->RequestCount(CMD_SET_WOL_TABLE) +
           m_device->RequestCount(CMD_SET_NTP_SERVER) + m_device->RequestCount(CMD_SET_NETWORK) +
           m_device->RequestCount(CMD_SET_ADMIN);
  }

  std::vector<std::string> ViewIds() const {
    std::vector<std::string> ids;
    const device::DeviceState s = m_device->State();
    // Only the first viewIdCount records count as live, and the returned IDs keep table order.
    for (int i = 0; i < s.viewIdCount; ++i) ids.emplace_back(Record(s, i).Id());
    return ids;
  }
  static ViewIdRecord Record(const device::DeviceState& s, int i) {
    // Record i starts at byte i × kViewIdRecordSize of the device's table.
    return ViewIdRecord::FromBytes(s.viewIdTable.data() + i * kViewIdRecordSize);
  }
  std::vector<std::pair<std::string, std::string>> Wol() const {
    std::vector<std::pair<std::string, std::string>> entries;
    const device::DeviceState s = m_device->State();
    for (int i = 0; i < s.wolCount; ++i) {
      const WolEntry e = WolEntry::FromBytes(s.wolTable.data() + i * kWolEntrySize);
      entries.emplace_back(e.Name(), e.MacText());
    }
    return entries;
  }

  // m_dir is declared before m_device, so the device is destroyed first, before the folder holding
  // its state file is removed.
  QTemporaryDir m_dir;
  std::unique_ptr<device::SimDevice> m_device;
};

// view_ids is exclusive, so sample IDs not listed are removed. sales01 changes, guest keeps its
// fields, and newop is new, with its password taken from NEWOP_PW. wol is not exclusive: NAS is
// already in the sample table and Lab PC is new. The NTP server changes too.
constexpr char kOfficeState[] = R"({
  "format": "kolmarasetting-state", "version": 1,
  "view_ids": {"exclusive": true, "entries": [
    {"id": "sales01", "group": 7, "name": "영업2팀"},
    {"id": "guest"},
    {"id": "newop", "group": 3, "name": "박영희", "password_env": "NEWOP_PW", "remote_control": "deny",
     "super_user": true}
  ]},
  "wol": {"exclusive": false, "entries": [
    {"name": "NAS", "mac": "d8-50-e6-7a-10-99"},
    {"name": "Lab PC", "mac": "00:11:22:33:44:55"}
  ]},
  "ntp_server": "kr.pool.ntp.org"
})";

TEST_F(StateCommands, ApplyGivesExactlyTheDeclaredTablesAndASecondRunWritesNothing) {
  const std::string file = Write("office.json", kOfficeState);
  // The new view ID's password reaches the client only through this environment variable.
  const RunResult r = Run({"--json", "apply", file}, {{"NEWOP_PW", "op-secret"}});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  const QJsonObject o = ParseJson(r.out);
  EXPECT_TRUE(o["changed"].toBool());
  // Written tables are reported in the order they were sent.
  EXPECT_EQ(o["written"].toArray(), (QJsonArray{"viewid", "wol", "ntp_server"}));

  // Existing view IDs keep their order, the deleted ones are gone, the new
  // one comes last.
  EXPECT_EQ(ViewIds(), (std::vector<std::string>{"sales01", "guest", "newop"}));
  const device::DeviceState s = m_device->State();
  EXPECT_EQ(Record(s, 0).GroupNumber(), 7);
  EXPECT_EQ(Record(s, 0).Name(), "영업2팀");
  // sales01 does not declare log_delete, so the sample device's value 1 is kept.
  EXPECT_EQ(Record(s, 0).NoLogDelete(), 1) << "left out: the device's value stays";
  // guest declares only its ID, so its group stays at the device's 100.
  EXPECT_EQ(Record(s, 1).GroupNumber(), 100);
  const ViewIdRecord added = Record(s, 2);
  EXPECT_EQ(added.Name(), "박영희");
  // A new record stores both the plain password and its digest.
  EXPECT_EQ(added.Password(), "op-secret");
  EXPECT_EQ(added.PasswordHash(), ViewIdPasswordDigest("op-secret"));
  EXPECT_EQ(added.SuperUser(), 1);
  EXPECT_EQ(added.NoRemoteControl(), 1);
  EXPECT_EQ(added.NoFileTransfer(), 0) << "left out on a new one: allow";
  // Not exclusive: the other entries stay; the page stores dashes as colons
  // and the name with its space as declared.
  EXPECT_EQ(Wol(), (std::vector<std::pair<std::string, std::string>>{{"영업부 PC", "00:1a:2b:3c:4d:01"},
                                                                     {"회의실", "3c:97:0e:12:ab:cd"},
                                                                     {"OfficePC", "AB:39:22:44:12:AA"},
                                                                     {"개발팀 서버", "00-11-32-ab-cd-ef"},
                                                                     {"NAS", "d8:50:e6:7a:10:99"},
                                                                     {"Lab PC", "00:11:22:33:44:55"}}));
  EXPECT_EQ(s.ntpServer, "kr.pool.ntp.org");
  // The change objects of diff, before and after.
  bool sawGroup = false;
  for (const QJsonValue& v : o["changes"].toArray()) {
    const QJsonObject c = v.toObject();
    if (c["section"] == "viewid" && c["id"] == "sales01") {
      EXPECT_EQ(c["change"], "changed");
      EXPECT_EQ(c["fields"].toObject()["group"].toObject(), (QJsonObject{{"before", 1}, {"after", 7}}));
      sawGroup = true;
    }
  }
  EXPECT_TRUE(sawGroup) << r.out;
  // The password text must never appear in the output, even with --json.
  EXPECT_EQ(r.out.find("op-secret"), std::string::npos);

  // Again: the device matches, so not one write request reaches it.
  const std::uint64_t writes = Writes();
  const std::string stateBefore = ReadAll(Path("device.json"));
  const RunResult again = Run({"apply", file}, {{"NEWOP_PW", "op-secret"}});
  ASSERT_EQ(again.rc, kExitOk) << again.err;
  // Without --json, the result is a single plain text line.
  EXPECT_EQ(again.out, "changed: false\n");
  EXPECT_EQ(Writes(), writes);
  EXPECT_EQ(ReadAll(Path("device.json")), stateBefore);
}

TEST_F(StateCommands, CheckReportsTheChangesAndLeavesTheDeviceAsItWas) {
  const std::string file = Write("office.json", kOfficeState);
  const std::string before = ReadAll(Path("device.json"));
  ASSERT_FALSE(before.empty());
  const RunResult r = Run({"apply", file, "--check", "--diff"}, {{"NEWOP_PW", "op-secret"}});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  // rfind with a start of 0 is a prefix test: the check line must open the output.
  EXPECT_EQ(r.out.rfind("changed: true (check: nothing was sent)\n", 0), 0u) << r.out;
  // diff's table, the device now against the device once applied.
  EXPECT_NE(r.out.find("Section  Change   Entry"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Before"), std::string::npos);
  // manager is removed because view_ids is exclusive and does not list it. The NTP row shows the
  // device's current value. The rows include their column padding, so a change in spacing fails
  // the check.
  for (const char* row : {"viewid   removed  manager", "viewid   added    newop", "wol      added    Lab PC",
                          "ntp_server  pool.ntp.org"})
    EXPECT_NE(r.out.find(row), std::string::npos) << row << "\n" << r.out;
  // Writes is compared with 0 outright because the fixture's device is new for this test.
  EXPECT_EQ(Writes(), 0u);
  EXPECT_EQ(ReadAll(Path("device.json")), before);
}

// Entries are numbered from 1, and the valid sales01 entry is entry 1, so the first added entry is
// entry 2.
TEST_F(StateCommands, OneRefusedEntryRefusesTheWholeDocumentBeforeAnyWrite) {
  // Each document also changes the NTP server and sales01's group, which
  // must not be written either.
  const std::string valid = R"({"id": "sales01", "group": 9})";
  // Builds a document with the NTP change and sales01 first, then the given view IDs and, if any,
  // a wol section.
  auto doc = [&](const std::string& viewIds, const std::string& wol = "") {
    return std::string(R"({"format": "kolmarasetting-state", "version": 1, "ntp_server": "time.example.org",)") +
           R"("view_ids": {"entries": [)" + valid + (viewIds.empty() ? "" : ", " + viewIds) + "]}" +
           (wol.empty() ? "" : R"(, "wol": {"entries": [)" + wol + "]}") + "}";
  };
  // Six new IDs, extra0 to extra5, each with a group and a password, so capacity is the only
  // fault. Five sample IDs plus extra0..extra4 fill the ten slots, and extra5 (entry 7) would be
  // the eleventh.
  std::string tooMany;
  for (int i = 0; i < 6; ++i)
    tooMany += (i ? ", " : "") + std::string(R"({"id": "extra)") + std::to_string(i) +
               R"(", "group": 1, "password_env": "PW"})";
  struct Case {
    const char* what;
    std::string document;
    std::string message;  // the page's message
    const char* entry;    // and the entry it names
  } cases[] = {
      {"duplicate ID", doc(R"({"id": "op5", "group": 1, "password_env": "PW"}, {"id": "op5", "group": 2})"),
       kMsgViewIdDuplicate, "view_ids entry 3 (op5)"},
      {"name too long", doc(R"({"id": "op5", "group": 1, "password_env": "PW", "name": ")" + std::string(80, 'n') +
                            "\"}"),
       kMsgViewIdNameTooLong, "view_ids entry 2 (op5)"},
      {"ID of Korean letters", doc(R"({"id": "관리자", "group": 1, "password_env": "PW"})"), kMsgViewIdCharacters,
       "view_ids entry 2 (관리자)"},
      {"new view ID without a password", doc(R"({"id": "op5", "group": 1})"), kMsgViewIdPasswordEmpty,
       "view_ids entry 2 (op5)"},
      {"group outside the list", doc(R"({"id": "op5", "group": 101, "password_env": "PW"})"), kMsgViewIdSelectGroup,
       "view_ids entry 2 (op5)"},
            // Five sample view IDs and a capacity of ten: the sixth new one.
      {"over capacity", doc(tooMany), kMsgViewIdLimit, "view_ids entry 7 (extra5)"},
      {"bad MAC", doc("", R"({"name": "PC9", "mac": "ab39224412aa"})"), kMsgWolMacFormat, "wol entry 1 (PC9)"},
  };
  // One snapshot serves every case, so a case that wrote anything would also fail each later
  // comparison.
  const std::string stateBefore = ReadAll(Path("device.json"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = Write("refused.json", c.document);
    // PW is set so password_env resolves and only the fault under test can refuse the document.
    const RunResult r = Run({"apply", file}, {{"PW", "pw"}});
    EXPECT_EQ(r.rc, kExitRefused) << r.out;
    // stderr is exactly the entry label, a colon, and the page's message.
    EXPECT_EQ(r.err, std::string(c.entry) + ": " + c.message + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Writes(), 0u);
    EXPECT_EQ(ReadAll(Path("device.json")), stateBefore);
  }
}

// The password comes from a file. The trailing newline is not part of it, since "ops7-pw\n"
// matches the stored password. A matching digest sends nothing; a new password produces one change
// that shows placeholders, never the text.
TEST_F(StateCommands, APasswordIsChangedOnlyWhenTheDigestDiffers) {
  // ops7's password on the sample device is "ops7-pw".
  const std::string file = Write("ops7.json", R"({"format": "kolmarasetting-state", "version": 1,
      "view_ids": {"entries": [{"id": "ops7", "password_file": "ops7.pw"}]}})");
  Write("ops7.pw", "ops7-pw\n");
  const RunResult same = Run({"--json", "apply", file});
  ASSERT_EQ(same.rc, kExitOk) << same.err;
  EXPECT_FALSE(ParseJson(same.out)["changed"].toBool()) << same.out;
  EXPECT_EQ(Writes(), 0u);

  const device::DeviceState before = m_device->State();
  Write("ops7.pw", "n3w-pass\n");
  const RunResult changed = Run({"--json", "apply", file});
  ASSERT_EQ(changed.rc, kExitOk) << changed.err;
  const QJsonObject o = ParseJson(changed.out);
  EXPECT_EQ(o["changes"].toArray(),
            (QJsonArray{QJsonObject{{"section", "viewid"},
                                    {"change", "changed"},
                                    {"id", "ops7"},
                                    {"fields", QJsonObject{{"password", QJsonObject{{"before", "(hidden)"},
                                                                                    {"after", "(changed)"}}}}}}}));
  EXPECT_EQ(changed.out.find("n3w-pass"), std::string::npos);
  const device::DeviceState after = m_device->State();
  ASSERT_EQ(after.viewIdCount, before.viewIdCount);
  // ops7 is the fifth sample ID, record index 4.
  EXPECT_EQ(Record(after, 4).Password(), "n3w-pass");
  EXPECT_EQ(Record(after, 4).PasswordHash(), ViewIdPasswordDigest("n3w-pass"));
  // Nothing but the two password fields of that one record moved.
  std::vector<std::uint8_t> a = after.viewIdTable, b = before.viewIdTable;
  const std::size_t at = 4 * kViewIdRecordSize;
  const ViewIdRecord old = Record(before, 4);
  ViewIdRecord patched = old;
  patched.SetPassword("n3w-pass");
  patched.SetPasswordHash(ViewIdPasswordDigest("n3w-pass"));
  patched.CopyTo(b.data() + at);
  EXPECT_EQ(a, b);
  EXPECT_EQ(after.wolTable, before.wolTable);
}

TEST_F(StateCommands, FactsAsStateAppliedToTheSameDeviceChangesNothing) {
  // facts reports the device as JSON. The dashed MAC is kept as the device holds it, and passwords
  // and digests are left out.
  const RunResult facts = Run({"facts"});
  ASSERT_EQ(facts.rc, kExitOk) << facts.err;
  const QJsonObject f = ParseJson(facts.out);
  EXPECT_EQ(f["info"].toObject()["device_name"], "QXPB4K");
  EXPECT_EQ(f["network"].toObject()["ntp_server"], "pool.ntp.org");
  EXPECT_EQ(f["view_ids"].toArray().size(), 5);
  EXPECT_EQ(f["wol"].toArray().at(3).toObject()["mac"], "00-11-32-ab-cd-ef");
  // The output must contain neither a sample password nor a password digest.
  EXPECT_EQ(facts.out.find("Kolmara#2024"), std::string::npos) << "no passwords";
  EXPECT_EQ(facts.out.find(ViewIdPasswordDigest("guest")), std::string::npos) << "no digests";

  const RunResult state = Run({"facts", "--as-state"});
  ASSERT_EQ(state.rc, kExitOk) << state.err;
  // The --as-state output must parse as a state document.
  const StateParse parsed = ParseStateDocument(QByteArray::fromStdString(state.out));
  ASSERT_TRUE(parsed.state) << parsed.error;
  ASSERT_TRUE(parsed.state->viewIds);
  EXPECT_EQ(parsed.state->viewIds->size(), 5u);
  // It marks view_ids exclusive, so the document describes the table completely, and applying it
  // back must change nothing.
  EXPECT_TRUE(parsed.state->viewIdsExclusive);
  const RunResult applied = Run({"apply", Write("asis.json", state.out)});
  ASSERT_EQ(applied.rc, kExitOk) << applied.err;
  EXPECT_EQ(applied.out, "changed: false\n");
  EXPECT_EQ(Writes(), 0u);
}

// A network section requires confirmation. Without a terminal and without --yes, the run exits
// with a usage error and sends nothing, including the Wake-on-LAN part. With --yes, network is
// written after wol.
TEST_F(StateCommands, NetworkSettingsGoLastAndOnlyWhenConfirmed) {
  const std::string file = Write("net.json", R"({"format": "kolmarasetting-state", "version": 1,
      "wol": {"entries": [{"name": "PC9", "mac": "00:11:22:33:44:99"}]},
      "network": {"upnp": true, "relay_port": 9601}})");
  // Without a terminal the page's question needs --yes; nothing is sent.
  const RunResult unconfirmed = Run({"apply", file});
  EXPECT_EQ(unconfirmed.rc, kExitUsage) << unconfirmed.err;
  EXPECT_EQ(Writes(), 0u);

  const RunResult r = Run({"--json", "apply", file, "--yes"});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  EXPECT_EQ(ParseJson(r.out)["written"].toArray(), (QJsonArray{"wol", "network"}));
  const NetworkSettingsBlock net = m_device->State().network;
  EXPECT_EQ(net.RelayPort(), 9601);
  EXPECT_TRUE(net.Upnp());
  // The device has rebooted into the declared settings: nothing is left to do.
  const RunResult again = Run({"apply", file});
  ASSERT_EQ(again.rc, kExitOk) << again.err;
  EXPECT_EQ(again.out, "changed: false\n");
  // Across all three runs, exactly one network write reached the device.
  EXPECT_EQ(m_device->RequestCount(CMD_SET_NETWORK), 1u);
}

// Every fault is found while the file is read, before any connection. Each case checks the exit
// code and one piece of stderr. A password must come by reference, 1e300 is refused as a group
// rather than overflowing, and ports are limited to 0 through 65535.
TEST_F(StateCommands, DocumentFaultsAreRefusedBeforeConnecting) {
  struct Case {
    const char* what;
    const char* document;
    const char* error;  // a part of stderr
  } cases[] = {
      {"not JSON", "{", "not a JSON object"},
      {"other format", R"({"format": "kolmarasetting-backup", "version": 1})", "format must be"},
      {"newer version", R"({"format": "kolmarasetting-state", "version": 2})", "version 2 is not supported"},
      {"unknown section", R"({"format": "kolmarasetting-state", "version": 1, "viewids": {}})",
       "unknown key 'viewids'"},
      {"inline password",
       R"({"format": "kolmarasetting-state", "version": 1, "view_ids": {"entries": [{"id": "a", "password": "x"}]}})",
       "view_ids entry 1 (a): a password goes in by reference only"},
      {"missing environment variable",
       R"({"format": "kolmarasetting-state", "version": 1,
           "view_ids": {"entries": [{"id": "a", "password_env": "KOLMARA_TEST_UNSET"}]}})",
       "KOLMARA_TEST_UNSET is not set"},
      {"prohibition word", R"({"format": "kolmarasetting-state", "version": 1,
           "view_ids": {"entries": [{"id": "a", "log_delete": "yes"}]}})",
       "log_delete must be \"allow\" or \"deny\""},
      {"MAC address of the device", R"({"format": "kolmarasetting-state", "version": 1,
           "network": {"mac_address": "00:1A:2B:3C:4D:5E"}})",
       "mac_address cannot be set"},
      {"addresses under DHCP", R"({"format": "kolmarasetting-state", "version": 1,
           "network": {"dhcp": true, "ip": "10.0.0.5"}})",
       "with dhcp true"},
      {"group far beyond any integer", R"({"format": "kolmarasetting-state", "version": 1,
           "view_ids": {"entries": [{"id": "a", "group": 1e300}]}})",
       "group must be a whole number"},
      {"fractional port", R"({"format": "kolmarasetting-state", "version": 1,
           "network": {"relay_port": 9501.5}})",
       "relay_port must be a whole number"},
      {"port beyond 65535", R"({"format": "kolmarasetting-state", "version": 1,
           "network": {"relay_port": 70000}})",
       "relay_port must be a whole number from 0 to 65535"},
      {"Wake-on-LAN name twice", R"({"format": "kolmarasetting-state", "version": 1,
           "wol": {"entries": [{"name": "A", "mac": "00:11:22:33:44:55"}, {"name": "A", "mac": "00:11:22:33:44:56"}]}})",
       "wol entry 2 (A): the name is declared twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = Run({"apply", Write("bad.json", c.document)});
    EXPECT_EQ(r.rc, kExitRefused);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
  // A folder (or a FIFO) named by mistake is refused unread.
  const RunResult folder = Run({"apply", m_dir.path().toStdString()});
  EXPECT_EQ(folder.rc, kExitRefused);
  EXPECT_NE(folder.err.find("not a regular file"), std::string::npos) << folder.err;
  // The same device served every case above, so a login count of 0 covers them all.
  EXPECT_EQ(m_device->RequestCount(CMD_LOGIN), 0u) << "refused before connecting";
}

// The second device has no state file. A --hosts file lists both devices, and --json prints one
// JSON line per device with its own result.
TEST_F(StateCommands, ApplyOverHostsConvergesEveryDevice) {
  device::SimConfig config;
  config.adminPassword = kPassword;
  config.sampleData = true;
  device::SimDevice second(config);
  ASSERT_TRUE(second.Start());
  const std::string hosts = Write("hosts", "127.0.0.1:" + std::to_string(m_device->Port()) + "\n127.0.0.1:" +
                                               std::to_string(second.Port()) + "\n");
  const std::string file = Write("ntp.json", R"({"format": "kolmarasetting-state", "version": 1,
      "ntp_server": "kr.pool.ntp.org"})");
  const std::vector<std::string> args{"--hosts", hosts, "--id", "admin", "--json", "apply", file};
  const RunResult r = RunInProcess(args, {{"KOLMARA_PASSWORD", kPassword}});
  ASSERT_EQ(r.rc, kExitOk) << r.err << r.out;
  std::istringstream lines(r.out);
  int devices = 0;
  // ++devices runs once per line read, so the count equals the number of JSON lines printed.
  for (std::string line; std::getline(lines, line); ++devices)
    EXPECT_TRUE(ParseJson(line)["result"].toObject()["changed"].toBool()) << line;
  EXPECT_EQ(devices, 2);
  EXPECT_EQ(m_device->State().ntpServer, "kr.pool.ntp.org");
  EXPECT_EQ(second.State().ntpServer, "kr.pool.ntp.org");
  const RunResult again = RunInProcess(args, {{"KOLMARA_PASSWORD", kPassword}});
  ASSERT_EQ(again.rc, kExitOk);
  // On the second run no device reports a change, and there is still one NTP write per device in
  // total.
  EXPECT_EQ(again.out.find("\"changed\":true"), std::string::npos) << again.out;
  EXPECT_EQ(m_device->RequestCount(CMD_SET_NTP_SERVER) + second.RequestCount(CMD_SET_NTP_SERVER), 2u);
}

// A device that holds one view ID "u0" and an empty Wake-on-LAN table, and
// answers every write with `writeAnswer`.
ScriptedPeer::Script RefusingPeer(std::int32_t writeAnswer) {
  // Reads are answered with tables: a view ID table holding only u0 in group 1, and an all-zero
  // Wake-on-LAN table. Every other request code, writes included, gets writeAnswer with an empty
  // body.
  return ScriptedPeer::AnswerLoginThen(110, [writeAnswer](const PeerFrame& f) -> std::optional<std::vector<PeerReply>> {
    switch (f.code) {
      case CMD_GET_VIEWID_LIST: {
        // The body is kViewIdWireMinimum zero bytes, with u0's record copied to the front.
        std::vector<std::uint8_t> body(kViewIdWireMinimum, 0);
        ViewIdRecord r;
        r.SetId("u0");
        r.SetGroupNumber(1);
        r.CopyTo(body.data());
        return std::vector<PeerReply>{{CMD_GET_VIEWID_LIST, 1, body}};
      }
      case CMD_GET_WOL_TABLE:
        return std::vector<PeerReply>{{CMD_GET_WOL_TABLE, 0, std::vector<std::uint8_t>(kWolTableSize, 0)}};
      default:
        return std::vector<PeerReply>{{f.code, writeAnswer, {}}};
    }
  });
}

// The document changes u0's group and adds a Wake-on-LAN entry, so both tables differ. The peer
// refuses the first write with 100.
TEST(StateCommandsOnPeer, ARefusedTableWriteStopsTheRunWithTheWindowMessage) {
  QTemporaryDir dir;
  const std::string file = dir.filePath("s.json").toStdString();
  std::ofstream(file) << R"({"format": "kolmarasetting-state", "version": 1,
      "view_ids": {"entries": [{"id": "u0", "group": 2}]},
      "wol": {"entries": [{"name": "PC", "mac": "00:11:22:33:44:55"}]}})";
  ScriptedPeer peer(RefusingPeer(100));
  const RunResult r = RunInProcess({"--host", peer.Host(), "--id", "admin", "--timeout", "5", "--json", "apply", file},
                                   {{"KOLMARA_PASSWORD", "x"}});
  EXPECT_EQ(r.rc, kExitRefused);
  // stderr carries the page's window message and nothing else.
  EXPECT_EQ(r.err, "센터아이디 설정이 실패 하였습니다.\n");
  const QJsonObject o = ParseJson(r.out);
  // changed is true because differences were found, even though nothing was written.
  EXPECT_TRUE(o["changed"].toBool());
  EXPECT_EQ(o["written"].toArray(), QJsonArray{}) << "the refused table is not reported as written";
  // The Wake-on-LAN table is not sent after the refusal.
  EXPECT_EQ(peer.Codes(), (std::vector<std::uint8_t>{CMD_LOGIN, CMD_GET_VIEWID_LIST, CMD_GET_WOL_TABLE,
                                                     CMD_SET_VIEWID_LIST}));
}

// The document matches the peer exactly: u0 in group 1 and an exclusive, empty Wake-on-LAN table.
// Only login and the two reads are sent, so the writeAnswer of 101 is never used.
TEST(StateCommandsOnPeer, AMatchingDeviceSeesOnlyTheReads) {
  QTemporaryDir dir;
  const std::string file = dir.filePath("s.json").toStdString();
  std::ofstream(file) << R"({"format": "kolmarasetting-state", "version": 1,
      "view_ids": {"exclusive": true, "entries": [{"id": "u0", "group": 1}]},
      "wol": {"exclusive": true, "entries": []}})";
  ScriptedPeer peer(RefusingPeer(101));
  const RunResult r = RunInProcess({"--host", peer.Host(), "--id", "admin", "--timeout", "5", "apply", file},
                                   {{"KOLMARA_PASSWORD", "x"}});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  EXPECT_EQ(r.out, "changed: false\n");
  EXPECT_EQ(peer.Codes(), (std::vector<std::uint8_t>{CMD_LOGIN, CMD_GET_VIEWID_LIST, CMD_GET_WOL_TABLE}));
}

}  // namespace
}  // namespace kolmara::cli::test
