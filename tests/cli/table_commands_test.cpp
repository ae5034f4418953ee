// The client's view-ID and Wake-on-LAN edits against the substitute device:
// each reads the table, applies one edit with the page's checks and
// messages and writes the table back; and against a scripted peer where the
// exact frames or a refusing device matter.
#include <QJsonArray>
#include <QJsonDocument>
#include <QDir>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli_test_support.h"
#include "connection/conversions.h"
#include "connection/records.h"
#include "device/sim_device.h"
#include "pages/account_logic.h"
#include "pages/viewid_logic.h"
#include "pages/wol_logic.h"
#include "tests/support/not_a_file.h"

namespace kolmara::cli::test {
namespace {

constexpr char kPassword[] = "adm1n";

// Parses a command's stdout as JSON; when the text is not a JSON object the failure is recorded
// with the text, and an empty object is returned so the later lookups read defaults instead of
// stopping the test.
QJsonObject ParseJson(const std::string& text) {
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text));
  EXPECT_TRUE(doc.isObject()) << text;
  return doc.object();
}

// A folder of this run's own: process numbers repeat (under Wine, from one
// run to the next), and a file an earlier run left must not be taken for
// one of this run's.
const std::string& RunFolder() {
  // Created on the first call and kept until the program ends; QTemporaryDir replaces the trailing
  // XXXXXX with unique characters, so each run gets a folder of its own.
  static const QTemporaryDir dir(QString::fromStdString(::testing::TempDir()) + "kolmara-cli-test-XXXXXX");
  // The trailing separator lets TempPath join a bare file name onto the folder.
  static const std::string path = QDir::toNativeSeparators(dir.path() + "/").toStdString();
  return path;
}
// Only builds the path; nothing is created, so a test can use it for a file that must not exist.
std::string TempPath(const std::string& name) { return RunFolder() + name; }
std::string WriteTempFile(const std::string& name, const std::string& contents) {
  const std::string path = TempPath(name);
  // Binary mode keeps CR LF pairs and NUL bytes exactly as given. The temporary stream is closed
  // at the end of the statement, so the contents are on disk before the path is returned.
  std::ofstream(path, std::ios::binary) << contents;
  return path;
}
// Returns the whole file as raw bytes, with no line-end translation, so exported CR LF lines can
// be compared byte for byte.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test gets a fresh simulated device holding two view-ID records and two Wake-on-LAN entries,
// and an admin password that Run supplies on every call.
class TableCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    device::SimConfig config;
    config.adminPassword = kPassword;
    // With two records preset, a capacity of 4 leaves room for exactly two adds, which
    // ViewIdAddStopsAtTheCapacity relies on.
    config.viewIdCapacity = 4;
    m_device = std::make_unique<device::SimDevice>(config);
    std::string error;
    ASSERT_TRUE(m_device->Start(&error)) << error;
    // The state is copied, edited through AddRecord and AddEntry, then written back whole with
    // SetState.
    device::DeviceState s = m_device->State();
    AddRecord(s, "oper1", "김철수", 7, "pw1");
    // Group 150 lies outside 0..100, so a later modify of this record without --group is refused
    // with the select-group message.
    AddRecord(s, "oper2", "", 150, "pw2");
    // The two MAC spellings (lower case with colons, upper case with dashes) are what the export
    // test expects back unchanged.
    AddEntry(s, "사무실PC", "ab:39:22:44:12:aa");
    AddEntry(s, "PC2", "AB-39-22-44-12-AB");
    m_device->SetState(s);
  }

  // Serializes one record into the next free slot, at byte offset viewIdCount * kViewIdRecordSize,
  // and then increments the count. NoLogDelete is set so the modify test can show that an
  // untouched flag is kept.
  static void AddRecord(device::DeviceState& s, const char* id, const char* name, std::int32_t group,
                        const char* password) {
    ViewIdRecord r;
    r.SetId(id);
    r.SetName(name);
    r.SetGroupNumber(group);
    r.SetPassword(password);
    // The stored hash is the digest of the same password, so tests can compare it with
    // ViewIdPasswordDigest of the expected text.
    r.SetPasswordHash(ViewIdPasswordDigest(password));
    r.SetNoLogDelete(true);
    r.CopyTo(s.viewIdTable.data() + s.viewIdCount++ * kViewIdRecordSize);
  }
  // Same scheme as AddRecord for the WOL table: the slot at wolCount * kWolEntrySize, then the
  // count grows by one.
  static void AddEntry(device::DeviceState& s, const char* name, const char* mac) {
    WolEntry e;
    e.SetName(name);
    e.SetMacText(mac);
    e.CopyTo(s.wolTable.data() + s.wolCount++ * kWolEntrySize);
  }
  // Index i is zero-based and read from the device's current state; the commands number records
  // from 1, so "modify 4" is Record(3).
  ViewIdRecord Record(int i) const {
    return ViewIdRecord::FromBytes(m_device->State().viewIdTable.data() + i * kViewIdRecordSize);
  }
  WolEntry Entry(int i) const { return WolEntry::FromBytes(m_device->State().wolTable.data() + i * kWolEntrySize); }

  // Puts the host, login ID and timeout options before the test's words, so the words' own --id
  // comes after the command and belongs to it.
  RunResult Run(std::vector<std::string> words, std::map<std::string, std::string> env = {},
                ITerminal* terminal = nullptr) {
    std::vector<std::string> args{"--host", "127.0.0.1:" + std::to_string(m_device->Port()), "--id", "admin",
                                  "--timeout", "5"};
    args.insert(args.end(), words.begin(), words.end());
    // emplace leaves a KOLMARA_PASSWORD that the caller gave unchanged and adds the fixture's
    // password only when none is given.
    env.emplace("KOLMARA_PASSWORD", kPassword);
    return RunInProcess(args, env, terminal);
  }

  std::unique_ptr<device::SimDevice> m_device;
};

TEST_F(TableCommands, ViewIdAddWritesTheRecordWithThePasswordFromItsSources) {
  // The new record's password comes only from KOLMARA_NEW_PASSWORD. "deny" sets the
  // No-remote-control flag to 1 and "on" sets the super-user flag to 1.
  const RunResult r = Run({"--json", "viewid", "add", "--view-id", "newop", "--group", "12", "--name", "박영희",
                           "--remote-control", "deny", "--super-user", "on"},
                          {{"KOLMARA_NEW_PASSWORD", "op-secret"}});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  const QJsonObject o = ParseJson(r.out);
  EXPECT_TRUE(o["written"].toBool());
  // Count 3 is the two preset records plus this one, and the added record lands at the end, in
  // slot 2.
  EXPECT_EQ(o["count"].toInt(), 3);
  EXPECT_EQ(m_device->State().viewIdCount, 3);
  const ViewIdRecord added = Record(2);
  EXPECT_EQ(added.Id(), "newop");
  EXPECT_EQ(added.Name(), "박영희");
  EXPECT_EQ(added.GroupNumber(), 12);
  EXPECT_EQ(added.Password(), "op-secret");
  EXPECT_EQ(added.PasswordHash(), ViewIdPasswordDigest("op-secret"));
  EXPECT_EQ(added.SuperUser(), 1);
  EXPECT_EQ(added.NoRemoteControl(), 1);
  EXPECT_EQ(added.NoFileTransfer(), 0) << "omitted: allow";
  // Preset records carry NoLogDelete, but an add sets only what it is given, so this flag is 0.
  EXPECT_EQ(added.NoLogDelete(), 0);
  // The password is in the record but must not be echoed in the JSON output.
  EXPECT_EQ(r.out.find("op-secret"), std::string::npos);

  // Without --json: the window's message. The password from a file.
  const std::string file = WriteTempFile("viewid-pw", "filepw\nfilepw\n");
  // Group 0 is the lowest value accepted.
  const RunResult plain = Run({"viewid", "add", "--view-id", "op4", "--group", "0", "--new-password-file", file});
  ASSERT_EQ(plain.rc, kExitOk) << plain.err;
  EXPECT_EQ(plain.out, "센터아이디가 설정 되었습니다.\n");
  EXPECT_EQ(Record(3).Password(), "filepw");
  EXPECT_EQ(Record(3).SuperUser(), 0) << "omitted: off";
}

TEST_F(TableCommands, ViewIdAddRefusalsShowThePageMessageAndWriteNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> words;
    int rc;
    const char* err;  // the whole of stderr for refusals; a part of it for usage errors
  } cases[] = {
      {"empty ID", {"--view-id", "", "--group", "1"}, kExitRefused, kMsgViewIdEmpty},
      {"Korean ID", {"--view-id", "관리자", "--group", "1"}, kExitRefused, kMsgViewIdCharacters},
      {"duplicate", {"--view-id", "oper1", "--group", "1"}, kExitRefused, kMsgViewIdDuplicate},
      {"long name", {"--view-id", "x1", "--group", "1", "--name", std::string(80, 'n')}, kExitRefused,
       kMsgViewIdNameTooLong},
      {"no group", {"--view-id", "x1"}, kExitUsage, "viewid add needs --group N"},
      {"group beyond 100", {"--view-id", "x1", "--group", "101"}, kExitUsage, "--group"},
      // After the command's words --id is the view ID, not the login's ID
      // (which would have been refused with exit 4).
      {"duplicate given as --id", {"--id", "oper1", "--group", "1"}, kExitRefused, kMsgViewIdDuplicate},
  };
  // A byte snapshot of the whole table proves that no refused case wrote anything, not just that
  // the count stayed at 2.
  const std::vector<std::uint8_t> before = m_device->State().viewIdTable;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> words{"viewid", "add"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    // A new password is always available, so each case fails on its own check and not for lack of
    // a password.
    const RunResult r = Run(words, {{"KOLMARA_NEW_PASSWORD", "pw"}});
    EXPECT_EQ(r.rc, c.rc) << r.err;
    // Refusals must print exactly the page's message; usage errors only need to contain the given
    // fragment.
    if (c.rc == kExitRefused)
      EXPECT_EQ(r.err, std::string(c.err) + "\n");
    else
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // No case prints anything on stdout.
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(m_device->State().viewIdCount, 2);
  EXPECT_EQ(m_device->State().viewIdTable, before);

  // The password is never an argument; with no source it is a usage error,
  // and a prompt asked twice must agree.
  EXPECT_EQ(Run({"viewid", "add", "--view-id", "x1", "--group", "1"}).rc, kExitUsage);
  // The fake terminal gives two different answers, so the prompt and its confirmation disagree.
  FakeTerminal terminal(true, {"one", "two"});
  const RunResult mismatch = Run({"viewid", "add", "--view-id", "x1", "--group", "1"}, {}, &terminal);
  EXPECT_EQ(mismatch.rc, kExitRefused);
  EXPECT_EQ(mismatch.err, std::string(kMsgAdminConfirmMismatch) + "\n");
  // Both prompts are asked before the mismatch is refused.
  EXPECT_EQ(terminal.prompts.size(), 2u);
}

TEST_F(TableCommands, ViewIdAddStopsAtTheCapacity) {
  // x3 and x4 take slots 3 and 4, filling the capacity of 4 that SetUp set.
  ASSERT_EQ(Run({"viewid", "add", "--view-id", "x3", "--group", "1"}, {{"KOLMARA_NEW_PASSWORD", "pw"}}).rc,
            kExitOk);
  ASSERT_EQ(Run({"viewid", "add", "--view-id", "x4", "--group", "1"}, {{"KOLMARA_NEW_PASSWORD", "pw"}}).rc,
            kExitOk);
  const RunResult full = Run({"viewid", "add", "--view-id", "x5", "--group", "1"}, {{"KOLMARA_NEW_PASSWORD", "pw"}});
  EXPECT_EQ(full.rc, kExitRefused);
  EXPECT_EQ(full.err, std::string(kMsgViewIdLimit) + "\n");
  // Modify still works at the capacity.
  EXPECT_EQ(Run({"viewid", "modify", "4", "--name", "four"}).rc, kExitOk);
  EXPECT_EQ(Record(3).Name(), "four");
}

TEST_F(TableCommands, ViewIdModifyKeepsWhatIsNotGiven) {
  // Only the name and the file-transfer flag are given; everything else must come through from the
  // stored record.
  const RunResult r = Run({"viewid", "modify", "1", "--name", "Kim", "--file-transfer", "deny"});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  EXPECT_EQ(r.out, "센터아이디가 설정 되었습니다.\n");
  const ViewIdRecord m = Record(0);
  EXPECT_EQ(m.Id(), "oper1");
  EXPECT_EQ(m.Name(), "Kim");
  EXPECT_EQ(m.GroupNumber(), 7);
  EXPECT_EQ(m.NoFileTransfer(), 1);
  EXPECT_EQ(m.NoLogDelete(), 1) << "kept";
  EXPECT_EQ(m.Password(), "pw1") << "kept without --change-password";
  EXPECT_EQ(m.PasswordHash(), ViewIdPasswordDigest("pw1"));

  // --change-password takes the new password from KOLMARA_NEW_PASSWORD and writes a matching hash,
  // while the name set by the earlier modify stays.
  ASSERT_EQ(Run({"viewid", "modify", "1", "--change-password"}, {{"KOLMARA_NEW_PASSWORD", "fresh"}}).rc, kExitOk);
  EXPECT_EQ(Record(0).Password(), "fresh");
  EXPECT_EQ(Record(0).PasswordHash(), ViewIdPasswordDigest("fresh"));
  EXPECT_EQ(Record(0).Name(), "Kim");
}

TEST_F(TableCommands, ViewIdModifyAndDeleteRefusals) {
  const std::vector<std::uint8_t> before = m_device->State().viewIdTable;
  struct Case {
    const char* what;
    std::vector<std::string> words;
    int rc;
    const char* err;
  } cases[] = {
      {"group outside 0..100 needs --group", {"viewid", "modify", "2"}, kExitRefused, kMsgViewIdSelectGroup},
      {"empty ID", {"viewid", "modify", "1", "--view-id", ""}, kExitRefused, kMsgViewIdEmpty},
      {"another's ID", {"viewid", "modify", "1", "--view-id", "oper2"}, kExitRefused, kMsgViewIdDuplicate},
      {"number beyond the list", {"viewid", "modify", "3", "--name", "x"}, kExitUsage, "not in the list"},
      {"number zero", {"viewid", "delete", "0"}, kExitUsage, "NUMBER"},
      {"not a number", {"viewid", "delete", "one"}, kExitUsage, "NUMBER"},
      {"a sign", {"viewid", "delete", "+1"}, kExitUsage, "NUMBER"},
      {"digits and more", {"viewid", "delete", "1x"}, kExitUsage, "NUMBER"},
      {"delete beyond the list", {"viewid", "delete", "3"}, kExitUsage, "not in the list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = Run(c.words);
    EXPECT_EQ(r.rc, c.rc) << r.err;
    if (c.rc == kExitRefused)
      EXPECT_EQ(r.err, std::string(c.err) + "\n");
    else
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  EXPECT_EQ(m_device->State().viewIdTable, before);
  EXPECT_EQ(m_device->State().viewIdCount, 2);

  // Giving --group 100, the upper bound, clears the out-of-range case that was refused above.
  ASSERT_EQ(Run({"viewid", "modify", "2", "--group", "100"}).rc, kExitOk);
  EXPECT_EQ(Record(1).GroupNumber(), 100);
  // Deleting record 1 moves oper2 up into slot 0 and leaves a count of 1.
  const RunResult del = Run({"--json", "viewid", "delete", "1"});
  ASSERT_EQ(del.rc, kExitOk) << del.err;
  EXPECT_EQ(ParseJson(del.out)["count"].toInt(), 1);
  EXPECT_EQ(Record(0).Id(), "oper2");
}

TEST_F(TableCommands, WolAddModifyDelete) {
  // On add, the space is dropped from the name and the dashes in the MAC become colons.
  RunResult r = Run({"wol", "add", "Office PC", "AB-39-22-44-12-AA"});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  EXPECT_EQ(r.out, "WOL이 설정 되었습니다.\n");
  EXPECT_EQ(Entry(2).Name(), "OfficePC");
  EXPECT_EQ(Entry(2).MacText(), "AB:39:22:44:12:AA");

  // Modify keeps the name's leading, inner and trailing spaces as given, unlike add above; the
  // count stays 3.
  r = Run({"--json", "wol", "modify", "2", " PC 2 ", "00-11-22-33-44-55"});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  EXPECT_EQ(ParseJson(r.out)["count"].toInt(), 3);
  EXPECT_EQ(Entry(1).Name(), " PC 2 ");
  EXPECT_EQ(Entry(1).MacText(), "00:11:22:33:44:55");

  // Deleting entry 1 removes the first preset entry, so the modified entry moves from slot 1 to
  // slot 0.
  r = Run({"wol", "delete", "1"});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  EXPECT_EQ(m_device->State().wolCount, 2);
  EXPECT_EQ(Entry(0).Name(), " PC 2 ");

  const std::vector<std::uint8_t> before = m_device->State().wolTable;
  struct Case {
    const char* what;
    std::vector<std::string> words;
    int rc;
    const char* err;
  } cases[] = {
      {"empty MAC", {"wol", "add", "PC", ""}, kExitRefused, kMsgWolMacEmpty},
      {"empty name", {"wol", "add", "", "0a:0b:0c:0d:0e:0f"}, kExitRefused, kMsgWolNameEmpty},
      {"six colons", {"wol", "add", "PC", "ab:39:22:44:12:aa:ff"}, kExitRefused, kMsgWolMacFormat},
      {"not hexadecimal", {"wol", "add", "PC", "zz:bb:cc:dd:ee:07"}, kExitRefused, kMsgWolMacFormat},
      {"modify: a word for a MAC", {"wol", "modify", "1", "PC", "hello"}, kExitRefused, kMsgWolMacFormat},
      {"long name", {"wol", "add", std::string(40, 'n'), "0a:0b:0c:0d:0e:0f"}, kExitRefused, kMsgWolNameTooLong},
      {"modify: empty name", {"wol", "modify", "1", "", ""}, kExitRefused, kMsgWolNameEmpty},
      {"modify beyond the list", {"wol", "modify", "3", "PC", "0a:0b:0c:0d:0e:0f"}, kExitUsage, "not in the list"},
      {"delete beyond the list", {"wol", "delete", "9"}, kExitUsage, "not in the list"},
      {"missing MAC", {"wol", "add", "PC"}, kExitUsage, "needs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult e = Run(c.words);
    EXPECT_EQ(e.rc, c.rc) << e.err;
    if (c.rc == kExitRefused)
      EXPECT_EQ(e.err, std::string(c.err) + "\n");
    else
      EXPECT_NE(e.err.find(c.err), std::string::npos) << e.err;
  }
  EXPECT_EQ(m_device->State().wolTable, before);
  EXPECT_EQ(m_device->State().wolCount, 2);
}

TEST_F(TableCommands, WolExportWritesThePageCsv) {
  // Each line is the name converted with WideToAnsiBytes, then ", ", then the MAC exactly as
  // stored, ending in CR LF.
  const std::string expected = WideToAnsiBytes(QString::fromUtf8("사무실PC")).toStdString() +
                               ", ab:39:22:44:12:aa\r\nPC2, AB-39-22-44-12-AB\r\n";
  const std::string path = TempPath("export.csv");
  RunResult r = Run({"wol", "export", path});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  EXPECT_EQ(ReadFile(path), expected);

  // "-" sends the same bytes to stdout instead of a file.
  r = Run({"wol", "export", "-"});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  EXPECT_EQ(r.out, expected);

  // The folder does not exist, so the file cannot be created; the message has the path put in its
  // placeholder.
  const std::string nowhere = TempPath("missing-dir/x.csv");
  r = Run({"wol", "export", nowhere});
  EXPECT_EQ(r.rc, kExitRefused);
  EXPECT_EQ(r.err, QString::fromUtf8(kMsgWolFileCreateFailed).arg(QString::fromStdString(nowhere)).toStdString() + "\n");

  device::DeviceState s = m_device->State();
  // With the count at zero, export is refused and prints nothing on stdout.
  s.wolCount = 0;
  m_device->SetState(s);
  r = Run({"wol", "export", "-"});
  EXPECT_EQ(r.rc, kExitRefused);
  EXPECT_EQ(r.err, std::string(kMsgWolExportEmpty) + "\n");
  EXPECT_EQ(r.out, "");
}

TEST_F(TableCommands, WolImportReplacesTheTable) {
  // Lines: 1 valid with dashes; 2 "short" with no MAC; 3 with no name; 4 a 45-character name; 5
  // valid, ended by LF alone; 6 a bad MAC. That gives 2 kept and 4 skipped, and CR LF and LF both
  // end a line.
  const std::string file = WriteTempFile("import.csv", "Lab1, 00-11-22-33-44-55\r\nshort\r\n,0a:0b:0c:0d:0e:0f\r\n" +
                                                           std::string(45, 'n') +
                                                           ",0a:0b:0c:0d:0e:0f\r\nLab2,0a:0b:0c:0d:0e:0f\nLab3,zz:bb:cc:dd:ee:07\n");
  RunResult r = Run({"wol", "import", file});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  // The page's summary, then the device's answer.
  EXPECT_EQ(r.out, "2개 항목을 불러왔습니다.\n건너뛴 줄 4개:\n2번째 줄: MAC 없음\n3번째 줄: 이름 없음\n"
                   "4번째 줄: 너무 긴 줄\n6번째 줄: MAC 형식 오류\nWOL이 설정 되었습니다.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(m_device->State().wolCount, 2);
  // Import stores the MAC as written in the file, unlike add, which turns dashes into colons.
  EXPECT_EQ(Entry(0).MacText(), "00-11-22-33-44-55") << "dashes kept on import";
  EXPECT_EQ(Entry(1).Name(), "Lab2");

  // The same file again, now with --json: the skips come back as one-based line numbers with
  // reason codes.
  r = Run({"--json", "wol", "import", file});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  const QJsonObject o = ParseJson(r.out);
  EXPECT_TRUE(o["written"].toBool());
  EXPECT_EQ(o["count"].toInt(), 2);
  EXPECT_EQ(o["skipped"].toInt(), 4);
  const QJsonArray lines = o["skipped_lines"].toArray();
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[0].toObject()["line"].toInt(), 2);
  EXPECT_EQ(lines[0].toObject()["reason"].toString(), "no_mac");
  EXPECT_EQ(lines[3].toObject()["line"].toInt(), 6);
  EXPECT_EQ(lines[3].toObject()["reason"].toString(), "bad_mac");

  // A UTF-8 file with Korean names is read as UTF-8.
  const std::string utf8 =
      WriteTempFile("utf8.csv", "\xEF\xBB\xBF사무실,ab:39:22:44:12:aa\r\nLab2,0a:0b:0c:0d:0e:0f\r\n");
  r = Run({"wol", "import", utf8});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  EXPECT_EQ(Entry(0).Name(), "사무실");

  // A file that cannot be opened leaves the device's table as it was and
  // costs no login.
  const std::vector<std::uint8_t> before = m_device->State().wolTable;
  const std::string missing = TempPath("absent.csv");
  r = Run({"wol", "import", missing});
  EXPECT_EQ(r.rc, kExitRefused);
  EXPECT_EQ(r.err, QString::fromUtf8(kMsgWolFileOpenFailed).arg(QString::fromStdString(missing)).toStdString() + "\n");
  EXPECT_EQ(m_device->State().wolCount, 2);
  EXPECT_EQ(m_device->State().wolTable, before);
}

// Files that are no CSV are refused by name before connecting, at once: a
// FIFO would block the open, /dev/zero and a sparse giant would be read for
// ever. The device's table stays as it was.
TEST_F(TableCommands, WolImportRefusesWhatIsNoCsvFileAtOnce) {
  // Removes anything an earlier attempt left at this path, so the special file can be made there.
  std::filesystem::remove(TempPath("import.fifo"));
  const kolmara::test::NotAFile notAFile(TempPath("import.fifo"));
  ASSERT_TRUE(notAFile.Made());
  const std::string fifo = notAFile.Waiting(), device = kolmara::test::NotAFile::Device();
  const std::string folder = TempPath("import-dir");
  std::filesystem::create_directories(folder);
  // One byte over 1 MiB is expected to be refused as too large.
  const std::string justOver = WriteTempFile("over.csv", std::string(1024 * 1024 + 1, 'a'));
  const std::string sparse = TempPath("sparse.csv");
  {
    std::ofstream(sparse, std::ios::binary) << "PC1, 00:11:22:33:44:55\r\n";
    // Extending to 20 GiB (20 << 30) leaves a sparse file: only the first line has data, the rest
    // reads as zeros.
    std::filesystem::resize_file(sparse, 20ull << 30);
  }
  const std::vector<std::uint8_t> before = m_device->State().wolTable;
  auto openFailed = [](const std::string& p) {
    return QString::fromUtf8(kMsgWolFileOpenFailed).arg(QString::fromStdString(p)).toStdString() + "\n";
  };
  auto tooLarge = [](const std::string& p) {
    return QString::fromUtf8(kMsgWolFileTooLarge).arg(QString::fromStdString(p)).toStdString() + "\n";
  };
  const struct {
    std::string path;
    std::string err;
  } cases[] = {
      {fifo, openFailed(fifo)},
      {device, openFailed(device)},
      {folder, openFailed(folder)},
      {justOver, tooLarge(justOver)},
      {sparse, tooLarge(sparse)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Each refusal must come within a second, which rules out blocking on the open or reading the
    // whole file.
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = Run({"wol", "import", c.path});
    // The limit is one second.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(r.rc, kExitRefused);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(m_device->State().wolCount, 2);
    EXPECT_EQ(m_device->State().wolTable, before);
  }
  // The FIFO and the 20 GiB sparse file are removed so they do not stay in the run folder.
  std::filesystem::remove(TempPath("import.fifo"));
  std::filesystem::remove(sparse);
}

// An import that finds no entry changes nothing and says so; what follows
// a region of NUL bytes (a zero-filled tail) is never read.
TEST_F(TableCommands, WolImportOfNothingUsableLeavesTheTable) {
  const std::vector<std::uint8_t> before = m_device->State().wolTable;
  std::string binary(4096, '\0');
  // Every seventh byte is NUL and the others run from 0x80 to 0xBB (0x80 + 59), so no line can
  // form a valid entry.
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i % 7 == 0 ? 0 : 0x80 + i % 60);
  const struct {
    const char* name;
    std::string contents;
  } cases[] = {
      {"empty.csv", ""},
      {"short-lines.csv", "a\r\nb\r\n"},
      {"binary.csv", binary},
      {"nul-first.csv", std::string(64, '\0') + "PC1, 00:11:22:33:44:55\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = Run({"wol", "import", WriteTempFile(c.name, c.contents)});
    EXPECT_EQ(r.rc, kExitRefused) << r.out;
    // Only the first 20 characters of the message, formatted with a count of 0, are compared,
    // because the skipped count differs from case to case.
    EXPECT_NE(r.err.find(QString::fromUtf8(kMsgWolImportNothing).arg(0).left(20).toStdString()), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(m_device->State().wolCount, 2);
    EXPECT_EQ(m_device->State().wolTable, before);
  }
  // The skipped count is in the message.
  EXPECT_EQ(Run({"wol", "import", WriteTempFile("two.csv", "a\r\nb\r\n")}).err,
            QString::fromUtf8(kMsgWolImportNothing).arg(2).toStdString() + "\n");

  // One valid line, 4096 NULs, then another valid line: only PC1 is imported, and the import
  // replaces the table, leaving a count of 1.
  const RunResult tail = Run({"wol", "import", WriteTempFile("tail.csv", "PC1, 00:11:22:33:44:55\r\n" +
                                                                           std::string(4096, '\0') +
                                                                           "PC2, 00:11:22:33:44:56\r\n")});
  ASSERT_EQ(tail.rc, kExitOk) << tail.err;
  EXPECT_EQ(m_device->State().wolCount, 1);
  EXPECT_EQ(Entry(0).Name(), "PC1");
}

// Export writes like backup: never through a link or onto a FIFO or an
// existing file without --force, and --force replaces the name itself.
// (Links and FIFOs on Linux only: a FIFO has no name among files on Windows,
// and a symbolic link needs a privilege there.)
TEST_F(TableCommands, WolExportNeverWritesThroughWhatIsThere) {
  const std::string existing = WriteTempFile("existing.csv", "old");
  // Starts with the existing regular file; on Linux the symbolic link and the FIFO go in front of
  // it.
  std::vector<std::string> paths{existing};
#ifndef _WIN32
  const std::string target = WriteTempFile("precious.txt", "keep me");
  const std::string link = TempPath("link.csv");
  ::unlink(link.c_str());
  // The link points at a file whose contents must survive every export.
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  const std::string fifo = TempPath("export.fifo");
  ::unlink(fifo.c_str());
  // A FIFO with no reader would block a plain open for writing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  paths.insert(paths.begin(), {link, fifo});
#endif
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = Run({"wol", "export", path});
    // Two seconds allows for the refusal but not for an open waiting on the FIFO.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(r.rc, kExitRefused);
    EXPECT_EQ(r.err, path + " exists; give --force to replace it\n");
  }
  EXPECT_EQ(ReadFile(existing), "old");
#ifndef _WIN32
  EXPECT_EQ(ReadFile(target), "keep me");
  struct stat st {};
  // lstat, not stat, so the FIFO itself is checked and not what an open would reach.
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
#endif

  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    // With --force each name, link and FIFO included, becomes a regular file holding the export.
    const RunResult r = Run({"wol", "export", "--force", path});
    ASSERT_EQ(r.rc, kExitOk) << r.err;
#ifndef _WIN32
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
#endif
    EXPECT_EQ(ReadFile(path), WideToAnsiBytes(QString::fromUtf8("사무실PC")).toStdString() +
                                  ", ab:39:22:44:12:aa\r\nPC2, AB-39-22-44-12-AB\r\n");
  }
#ifndef _WIN32
  // The link was replaced as a name, so the file it pointed to keeps its contents.
  EXPECT_EQ(ReadFile(target), "keep me") << "the link is replaced, never its target";
  // Added to the list so the cleanup below removes it too.
  paths.push_back(target);
#endif
  // Nothing is left behind in the folder but the files themselves.
  for (const auto& entry : std::filesystem::directory_iterator(RunFolder()))
    EXPECT_EQ(entry.path().filename().u8string().find(u8".kolmara-"), std::u8string::npos) << entry.path();
  for (const std::string& path : paths) std::filesystem::remove(path);
}

// "wol export -" on a terminal escapes the controls in the device's names;
// into a pipe the bytes go as they are.
TEST_F(TableCommands, WolExportToATerminalEscapesControls) {
  device::DeviceState s = m_device->State();
  // The count is cleared first, so AddEntry writes the one hostile name into slot 0.
  s.wolCount = 0;
  m_device->SetState(s);
  // The name carries an OSC sequence, ESC ] 0;pwn ended by BEL.
  AddEntry(s, "Evil\x1b]0;pwn\x07", "ab:39:22:44:12:aa");
  m_device->SetState(s);
  // Reports stdout as a terminal, which is the case where controls are escaped.
  class OutputTerminal : public FakeTerminal {
   public:
    bool OutputIsTerminal() override { return true; }
  } terminal;
  const RunResult shown = Run({"wol", "export", "-"}, {}, &terminal);
  ASSERT_EQ(shown.rc, kExitOk) << shown.err;
  // ESC and BEL come out as the literal texts \x1b and \x07.
  EXPECT_EQ(shown.out, "Evil\\x1b]0;pwn\\x07, ab:39:22:44:12:aa\r\n");
  const RunResult piped = Run({"wol", "export", "-"});
  // Into a pipe the raw control bytes go through unchanged.
  EXPECT_EQ(piped.out, "Evil\x1b]0;pwn\x07, ab:39:22:44:12:aa\r\n");
}

// A scripted device: the exact frames written, and a device that refuses.
struct Script {
  // The value the peer answers to every command that is not a table read, which is how writes are
  // answered.
  std::int32_t writeAnswer;
  std::int32_t viewIds;  // records the table read returns
};

// Answers the login with 110, then serves both table reads and answers anything else with its own
// code, writeAnswer and an empty body.
ScriptedPeer::Script TablePeer(Script script) {
  return ScriptedPeer::AnswerLoginThen(110, [script](const PeerFrame& f) -> std::optional<std::vector<PeerReply>> {
    switch (f.code) {
      case CMD_GET_VIEWID_LIST: {
        // Records are placed at i * kViewIdRecordSize in a zero-filled body of kViewIdWireMinimum
        // bytes; with no records the body is empty. The reply's value is the record count.
        std::vector<std::uint8_t> body(script.viewIds > 0 ? kViewIdWireMinimum : 0, 0);
        for (int i = 0; i < script.viewIds; ++i) {
          ViewIdRecord r;
          r.SetId("u" + std::to_string(i));
          r.SetGroupNumber(1);
          r.CopyTo(body.data() + i * kViewIdRecordSize);
        }
        return std::vector<PeerReply>{{CMD_GET_VIEWID_LIST, script.viewIds, body}};
      }
      case CMD_GET_WOL_TABLE:
        // The WOL table comes back as kWolTableSize zero bytes with value 0.
        return std::vector<PeerReply>{{CMD_GET_WOL_TABLE, 0, std::vector<std::uint8_t>(kWolTableSize, 0)}};
      default:
        return std::vector<PeerReply>{{f.code, script.writeAnswer, {}}};
    }
  });
}

// Logs in against the scripted peer; KOLMARA_NEW_PASSWORD is set so viewid add needs no prompt.
RunResult RunOn(const ScriptedPeer& peer, std::vector<std::string> words) {
  std::vector<std::string> args{"--host", peer.Host(), "--id", "admin", "--timeout", "5"};
  args.insert(args.end(), words.begin(), words.end());
  return RunInProcess(args, {{"KOLMARA_PASSWORD", "x"}, {"KOLMARA_NEW_PASSWORD", "y"}});
}

TEST(TableCommandsOnPeer, AFailedWriteIsARefusalWithTheWindowMessage) {
  {
    // The write is answered with 100, which the test expects to end as a refusal carrying the
    // window's failure message.
    ScriptedPeer peer(TablePeer({100, 1}));
    const RunResult r = RunOn(peer, {"viewid", "add", "--view-id", "new", "--group", "2"});
    EXPECT_EQ(r.rc, kExitRefused);
    EXPECT_EQ(r.err, "센터아이디 설정이 실패 하였습니다.\n");
    EXPECT_EQ(r.out, "");
  }
  {
    // Answered with 0, the WOL write is also refused, and even with --json nothing goes to stdout.
    ScriptedPeer peer(TablePeer({0, 0}));
    const RunResult r = RunOn(peer, {"--json", "wol", "add", "PC", "0a:0b:0c:0d:0e:0f"});
    EXPECT_EQ(r.rc, kExitRefused);
    EXPECT_EQ(r.err, "WOL이 설정이 실패하였습니다.\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST(TableCommandsOnPeer, DeletingTheLastViewIdSendsABareHeader) {
  // One record on the device and writes answered with 101, which the test expects to succeed.
  ScriptedPeer peer(TablePeer({101, 1}));
  const RunResult r = RunOn(peer, {"--json", "viewid", "delete", "1"});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  EXPECT_EQ(ParseJson(r.out)["count"].toInt(), 0);
  const std::vector<PeerFrame> frames = peer.Frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().code, CMD_SET_VIEWID_LIST);
  // With no record left, the write frame has value 0 and no body at all.
  EXPECT_EQ(frames.back().value, 0);
  EXPECT_TRUE(frames.back().body.empty());
}

}  // namespace
}  // namespace kolmara::cli::test
