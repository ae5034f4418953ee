// The backup file without a device: sealing and opening, the checks of
// every section, the atomic write, and the comparison diff and restore show.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <atomic>
#include <chrono>
#include <thread>

#include <QJsonDocument>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "cli/backup_diff.h"
#include "cli/backup_file.h"
#include "protocol/catalogue.h"
#include "tests/support/owner_only.h"

namespace kolmara::cli {
namespace {

// Exercises the backup file away from any device. Sample builds a document through TablesOf from a
// Fixture of view-ID records and Wake-on-LAN pairs; the tests seal it with a passphrase or write
// it plain, decode it back, and compare the result with ExpectSameTables. Other cases edit the
// JSON or the sealed header text to check that damaged sections, newer versions and oversized
// key-derivation limits are refused, and that key derivations run one at a time across threads.
// WriteFileAtomically is checked for keeping or replacing files privately. CompareTables and
// FormatDiff are checked through the rows that Rows flattens from each section.
ViewIdRecord MakeViewId(const char* id, const char* name, int group, const char* password) {
  ViewIdRecord r;
  r.SetId(id);
  r.SetName(name);
  r.SetGroupNumber(group);
  r.SetPassword(password);
  r.SetPasswordHash(ViewIdPasswordDigest(password));
  return r;
}

// Input for TablesOf: ids become consecutive view-ID records, and each wol pair is a name then a
// MAC text, written in order into the Wake-on-LAN table.
struct Fixture {
  std::vector<ViewIdRecord> ids;
  std::vector<std::pair<const char*, const char*>> wol;
};

// Builds DeviceTables with fixed info and network fields and a capacity of 10; only the two tables
// and their counts depend on the fixture.
DeviceTables TablesOf(const Fixture& f) {
  DeviceTables t;
  t.info.SetMacAddress({0, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
  t.info.SetFirmwareVersion("3.2.7");
  t.network.SetIpAddress({192, 168, 0, 50});
  t.network.SetRelayPort(9501);
  t.viewIdCapacity = 10;
  t.viewIdCount = static_cast<std::int32_t>(f.ids.size());
  // An empty fixture leaves the view-ID bytes empty. Otherwise the buffer is sized by
  // ViewIdTableLength for the count and zero-filled, and record i is copied at offset i times
  // kViewIdRecordSize.
  t.viewIdBytes = QByteArray(f.ids.empty() ? 0 : static_cast<qsizetype>(ViewIdTableLength(t.viewIdCount)), '\0');
  for (std::size_t i = 0; i < f.ids.size(); ++i)
    f.ids[i].CopyTo(reinterpret_cast<std::uint8_t*>(t.viewIdBytes.data()) + i * kViewIdRecordSize);
  t.wolCount = static_cast<std::int32_t>(f.wol.size());
  // Unlike the view-ID bytes, the Wake-on-LAN table is always the full kWolTableSize, zero-filled,
  // whatever the count, so unused entries stay zero.
  t.wolBytes = QByteArray(static_cast<qsizetype>(kWolTableSize), '\0');
  for (std::size_t i = 0; i < f.wol.size(); ++i) {
    WolEntry e;
    e.SetName(f.wol[i].first);
    e.SetMacText(f.wol[i].second);
    e.CopyTo(reinterpret_cast<std::uint8_t*>(t.wolBytes.data()) + i * kWolEntrySize);
  }
  return t;
}

// A document with two view IDs, one with an empty name, and two Wake-on-LAN entries; the
// round-trip, JSON and header tests all start from it.
BackupDocument Sample() {
  BackupDocument doc;
  doc.created = "2026-12-13T00:00:00Z";
  doc.address = "10.0.0.5";
  doc.tables = TablesOf({{MakeViewId("agent01", "영업", 1, "pw1"), MakeViewId("agent02", "", 2, "pw2")},
                         {{"영업부 PC", "00:1a:2b:3c:4d:01"}, {"NAS", "d8:50:e6:7a:10:02"}}});
  // Bytes the pages never show travel too.
  doc.tables.viewIdBytes[ViewIdRecord::kReserved305] = 0x5A;
  // A raw byte written after the entries were encoded; the round trip compares the whole table
  // byte for byte, so this byte must come back too.
  doc.tables.wolBytes[0] = 0x11;
  return doc;
}

// Equality is on raw bytes, counts and capacity, not on decoded fields, so any byte lost in
// encoding or decoding fails here.
void ExpectSameTables(const DeviceTables& a, const DeviceTables& b) {
  EXPECT_EQ(a.info.bytes, b.info.bytes);
  EXPECT_EQ(a.network.bytes, b.network.bytes);
  EXPECT_EQ(a.viewIdCount, b.viewIdCount);
  EXPECT_EQ(a.viewIdBytes, b.viewIdBytes);
  EXPECT_EQ(a.wolCount, b.wolCount);
  EXPECT_EQ(a.wolBytes, b.wolBytes);
  EXPECT_EQ(a.viewIdCapacity, b.viewIdCapacity);
}

TEST(BackupFile, SealedAndPlainFilesGiveBackEveryByte) {
  const BackupDocument doc = Sample();
  // A passphrase seals the file; with std::nullopt instead, the same call writes plain JSON, as
  // further down.
  const QByteArray sealed = EncodeBackupFile(doc, std::string("pass"));
  ASSERT_FALSE(sealed.isEmpty());
  EXPECT_TRUE(IsSealedBackup(sealed));
  // Nothing of the table shows through the seal.
  const QByteArray tableBase64 = doc.tables.viewIdBytes.toBase64();
  // The first 64 base64 characters of the view-ID table must not appear in the sealed output, so
  // the table is not stored there as readable base64.
  EXPECT_FALSE(sealed.contains(tableBase64.left(64)));
  const BackupRead opened = DecodeBackupFile(sealed, std::string("pass"));
  ASSERT_TRUE(opened.doc) << opened.error;
  EXPECT_TRUE(opened.sealed);
  ExpectSameTables(opened.doc->tables, doc.tables);
  EXPECT_EQ(opened.doc->address, doc.address);
  EXPECT_EQ(opened.doc->created, doc.created);

  // Without a passphrase a sealed file yields no document but sets needsPassphrase, so a caller
  // can ask for one and try again.
  const BackupRead locked = DecodeBackupFile(sealed, std::nullopt);
  EXPECT_FALSE(locked.doc);
  EXPECT_TRUE(locked.needsPassphrase);

  const QByteArray plain = EncodeBackupFile(doc, std::nullopt);
  EXPECT_FALSE(IsSealedBackup(plain));
  // A passphrase given for a plain file is ignored rather than refused.
  const BackupRead read = DecodeBackupFile(plain, std::string("ignored"));
  ASSERT_TRUE(read.doc) << read.error;
  ExpectSameTables(read.doc->tables, doc.tables);
  // The rows for people, beside the bytes.
  const QJsonObject json = QJsonDocument::fromJson(plain).object();
  // The plain file is itself the JSON object. Besides the base64 bytes, it carries decoded rows:
  // view-ID names, Wake-on-LAN MACs as stored, the network IP, and the device MAC in upper case.
  EXPECT_EQ(json["version"].toInt(), kBackupVersion);
  EXPECT_EQ(json["viewid"]["rows"][0]["name"].toString(), "영업");
  EXPECT_EQ(json["wol"]["rows"][1]["mac"].toString(), "d8:50:e6:7a:10:02");
  EXPECT_EQ(json["network"]["fields"]["ip"].toString(), "192.168.0.50");
  EXPECT_EQ(json["device"]["mac_address"].toString(), "00:1A:2B:3C:4D:5E");
}

// Each case edits one key of a good document's JSON and expects BackupFromJson to refuse it with
// the exact error naming the section. The untouched document must still parse, so no case passes
// by accident.
TEST(BackupFile, DocumentsThatDoNotAddUpAreRefused) {
  const QJsonObject good = BackupToJson(Sample());
  struct Case {
    const char* what;
    std::function<void(QJsonObject&)> change;
    const char* error;
  };
  // Builds a change that replaces one key inside one section. The section is copied out, edited
  // and written back because toObject returns a copy of the nested object.
  auto set = [](const char* section, const char* key, QJsonValue v) {
    return [=](QJsonObject& o) {
      QJsonObject s = o[section].toObject();
      s[key] = v;
      o[section] = s;
    };
  };
  // Counts must be whole, non-negative numbers that fit the bytes. A view-ID count of 102 exceeds
  // what two records' bytes hold, a Wake-on-LAN count of 102 is refused though the table is full
  // size, 100 bytes is shorter than the fixed table, and '%' is not base64.
  const Case cases[] = {
      {"another format", [](QJsonObject& o) { o["format"] = "something-else"; }, "not a kolmarasetting backup"},
      {"a newer version", [](QJsonObject& o) { o["version"] = kBackupVersion + 1; },
       "the backup was written by a newer version (format 2)"},
      {"view-ID count beyond the bytes", set("viewid", "count", 102), "the backup is damaged: view-ID section"},
      {"negative view-ID count", set("viewid", "count", -1), "the backup is damaged: view-ID section"},
      {"fractional count", set("viewid", "count", 1.5), "the backup is damaged: view-ID section"},
      {"Wake-on-LAN count above 101", set("wol", "count", 102), "the backup is damaged: Wake-on-LAN section"},
      {"Wake-on-LAN table cut", set("wol", "bytes", QString::fromLatin1(QByteArray(100, 'x').toBase64())),
       "the backup is damaged: Wake-on-LAN section"},
      {"bytes not base64", set("network", "bytes", "%%%%"), "the backup is damaged: network section"},
      {"device section missing", [](QJsonObject& o) { o.remove("device"); }, "the backup is damaged: device section"},
  };
  for (const Case& c : cases) {
    QJsonObject o = good;
    c.change(o);
    // Every failure must leave doc empty and set the error, and the message is compared exactly.
    const BackupParse p = BackupFromJson(o);
    EXPECT_FALSE(p.doc) << c.what;
    EXPECT_EQ(p.error, c.error) << c.what;
  }
  EXPECT_TRUE(BackupFromJson(good).doc);
}

TEST(BackupFile, HeaderCannotAskForUnboundedWork) {
  // The replacements below target the exact serialised key and value that backup writes: 64 MiB of
  // memory and 2 operations.
  QByteArray sealed = EncodeBackupFile(Sample(), std::string("pass"));
  // Refused from the header alone: no 4 GiB allocation, no hour of hashing.
  const QByteArray huge = QByteArray(sealed).replace("\"memlimit\":67108864", "\"memlimit\":4398046511104");
  // If the header text differed, replace would change nothing and the test would pass vacuously;
  // this check catches that.
  ASSERT_NE(huge, sealed);
  const BackupRead r = DecodeBackupFile(huge, std::string("pass"));
  EXPECT_FALSE(r.doc);
  const QByteArray slow = QByteArray(sealed).replace("\"opslimit\":2", "\"opslimit\":99999");
  EXPECT_FALSE(DecodeBackupFile(slow, std::string("pass")).doc);
  // 1 GiB per file, eight files over --hosts, was 8 GB at once: a header may
  // ask for four times what backup writes, no more.
  const QByteArray gib = QByteArray(sealed).replace("\"memlimit\":67108864", "\"memlimit\":1073741824");
  ASSERT_NE(gib, sealed);
  const auto start = std::chrono::steady_clock::now();
  const BackupRead refused = DecodeBackupFile(gib, std::string("pass"));
  EXPECT_FALSE(refused.doc);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "refused from the header alone";
  // Four times 67108864 plus 1024 bytes sits just past the ceiling, so the allowed bound ends at
  // four times the written limit.
  const QByteArray justOver =
      QByteArray(sealed).replace("\"memlimit\":67108864", "\"memlimit\":" + QByteArray::number(4 * 67108864 + 1024));
  EXPECT_FALSE(DecodeBackupFile(justOver, std::string("pass")).doc);
}

// Files with different salts need a key each; read on many threads at once
// (--hosts --parallel), their derivations take turns, so the memory they
// take is one derivation's. (A changed salt still costs the derivation; the
// file is then refused.)
TEST(BackupFile, KeysAreDerivedOneAtATime) {
  const QByteArray sealed = EncodeBackupFile(Sample(), std::string("turns"));
  // Finds the base64 salt value in the header text: at points just past the opening quote (8 is
  // the length of the matched prefix), and end at the closing quote.
  const qsizetype at = sealed.indexOf("\"salt\":\"") + 8;
  // indexOf gives -1 when the key is absent, which makes at 7, so this checks that the salt key
  // was found.
  ASSERT_GT(at, 8);
  const qsizetype end = sealed.indexOf('"', at);
  std::vector<QByteArray> files;
  for (char c : {'A', 'B', 'C', 'D'}) {
    // Sixteen identical bytes per file give four distinct salts, none the one the file was sealed
    // with. Every decode therefore derives a key and is then refused.
    QByteArray salt = QByteArray(16, c).toBase64();
    files.push_back(QByteArray(sealed).replace(at, end - at, salt));
  }
  std::vector<std::thread> readers;
  std::atomic<int> opened{0};
  for (const QByteArray& f : files)
    readers.emplace_back([&opened, &f] {
      if (DecodeBackupFile(f, std::string("turns")).doc) ++opened;
    });
  for (std::thread& t : readers) t.join();
  // All four files must be refused, and the peak must show that no two derivations overlapped,
  // though four threads called at once.
  EXPECT_EQ(opened.load(), 0);
  EXPECT_EQ(PeakKeyDerivationsAtOnce(), 1);
}

using kolmara::test::OwnerOnly;

TEST(BackupFile, AtomicWriteKeepsAnExistingFileUnlessReplacing) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("b.kbak").toStdString();
  std::string error;
  // The false argument forbids replacing. The first write creates the file, and OwnerOnly must
  // hold for it.
  ASSERT_TRUE(WriteFileAtomically(path, "one", false, &error)) << error;
  EXPECT_TRUE(OwnerOnly(path));
  // A second write without replacing fails, mentions that the file exists in its error, and leaves
  // the contents untouched.
  EXPECT_FALSE(WriteFileAtomically(path, "two", false, &error));
  EXPECT_NE(error.find("exists"), std::string::npos) << error;
  EXPECT_EQ(*ReadBackupFileBytes(path, &error), "one");
  ASSERT_TRUE(WriteFileAtomically(path, "three", true, &error)) << error;
  EXPECT_EQ(*ReadBackupFileBytes(path, &error), "three");
  // A missing parent folder makes the write fail; the folder is not created.
  EXPECT_FALSE(WriteFileAtomically(dir.filePath("missing/b.kbak").toStdString(), "x", false, &error));
  // No temporary file stays behind, whatever happened.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path().toStdString()),
                          std::filesystem::directory_iterator()),
            1);
  // Reading a directory path fails and returns an empty optional.
  EXPECT_FALSE(ReadBackupFileBytes(dir.path().toStdString(), &error));  // a folder
  // A replacement is as private as the file it replaced.
  EXPECT_TRUE(OwnerOnly(path));
}

// Korean folder and file names: the paths are UTF-8, and read as ANSI bytes
// on Windows they would name other files.
TEST(BackupFile, KoreanFolderAndFileNames) {
  QTemporaryDir dir;
  // mkdir takes the folder name decoded from UTF-8. The std::string from toStdString is UTF-8, and
  // WriteFileAtomically and ReadBackupFileBytes must take it as such.
  ASSERT_TRUE(QDir(dir.path()).mkdir(QString::fromUtf8("백업 폴더")));
  const std::string path = dir.filePath(QString::fromUtf8("백업 폴더/장비.kbak")).toStdString();
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(path, "bytes", false, &error)) << error;
  EXPECT_TRUE(QFile::exists(QString::fromStdString(path)));
  EXPECT_EQ(*ReadBackupFileBytes(path, &error), "bytes") << error;
  // The replacing branch is checked on the same non-ASCII name, and the file must stay private
  // afterwards.
  ASSERT_TRUE(WriteFileAtomically(path, "again", true, &error)) << error;
  EXPECT_EQ(*ReadBackupFileBytes(path, &error), "again") << error;
  EXPECT_TRUE(OwnerOnly(path));
}

// Flattens a diff into one string per entry change: section, kind, key, then the names of the
// changed fields. Sections come in the order view ID, Wake-on-LAN, network. The kinds array is
// indexed by the enum's value, so it must follow the order of that enum.
std::vector<std::string> Rows(const BackupDiff& d) {
  std::vector<std::string> rows;
  const std::pair<const char*, const SectionDiff*> sections[] = {
      {"viewid", &d.viewid}, {"wol", &d.wol}, {"network", &d.network}};
  const char* kinds[] = {"added", "removed", "changed"};
  for (const auto& [name, s] : sections)
    for (const EntryChange& e : s->entries) {
      std::string row = std::string(name) + " " + kinds[static_cast<int>(e.kind)] + " " + e.key.toStdString();
      for (const FieldChange& f : e.fields) row += " " + f.field.toStdString();
      rows.push_back(row);
    }
  return rows;
}

TEST(BackupDiff, ComparesByKeyAndNamesTheFields) {
  const ViewIdRecord a = MakeViewId("a", "A", 1, "pa"), b = MakeViewId("b", "B", 2, "pb"),
                     c = MakeViewId("c", "C", 3, "pc");
  struct Case {
    const char* what;
    Fixture backup, device;
    std::vector<std::string> rows;
  };
  // bRenamed changes name and group but keeps the password, so only group and name are listed.
  ViewIdRecord bRenamed = MakeViewId("b", "B2", 5, "pb");
  ViewIdRecord bNewPassword = MakeViewId("b", "B", 2, "other");
  // Backup is the first fixture and device the second. An entry only on the device is added and
  // one only in the backup is removed, so in the second case b is removed and c added.
  const Case cases[] = {
      {"same", {{a, b}, {{"PC", "m1"}}}, {{a, b}, {{"PC", "m1"}}}, {}},
      {"added and removed", {{a, b}, {{"PC", "m1"}}}, {{a, c}, {{"PC", "m1"}, {"NAS", "m2"}}},
       {"viewid removed b", "viewid added c", "wol added NAS"}},
      {"changed fields", {{a, b}, {{"PC", "m1"}}}, {{a, bRenamed}, {{"PC", "m9"}}},
       {"viewid changed b group name", "wol changed PC mac"}},
      // The password is compared, never shown.
      {"password", {{b}, {}}, {{bNewPassword}, {}}, {"viewid changed b password"}},
      // Same rows in another order: what a restore would still change.
      {"order", {{a, b}, {{"PC", "m1"}, {"NAS", "m2"}}}, {{b, a}, {{"NAS", "m2"}, {"PC", "m1"}}},
       {"viewid changed (table) order or hidden bytes", "wol changed (table) order or hidden bytes"}},
      // A name twice is matched twice; a third copy is an addition.
      {"duplicates", {{}, {{"PC", "m1"}, {"PC", "m2"}}}, {{}, {{"PC", "m1"}, {"PC", "m2"}, {"PC", "m3"}}},
       {"wol added PC"}},
  };
  for (const Case& c : cases) {
    const BackupDiff d = CompareTables(TablesOf(c.backup), TablesOf(c.device));
    EXPECT_EQ(Rows(d), c.rows) << c.what;
    // Same() must agree with the rows: it is true exactly when no row was produced.
    EXPECT_EQ(d.Same(), c.rows.empty()) << c.what;
  }
  // The hidden bytes of a record count, the free slots do not.
  DeviceTables x = TablesOf({{a}, {}}), y = x;
  // Byte 5 of the second record slot. With a count of 1 that slot holds no record, so changing it
  // leaves the tables the same.
  y.viewIdBytes[kViewIdRecordSize + 5] = 1;  // slot 1 is free
  EXPECT_TRUE(CompareTables(x, y).Same());
  // The change is in the first record but outside its decoded fields, so it shows only as the
  // table-level row.
  y.viewIdBytes[ViewIdRecord::kReserved342] = 1;
  EXPECT_EQ(Rows(CompareTables(x, y)), std::vector<std::string>{"viewid changed (table) order or hidden bytes"});
}

TEST(BackupDiff, NetworkFieldsAndSections) {
  DeviceTables backup = TablesOf({}), device = backup;
  device.network.SetRelayPort(9999);
  device.network.SetDhcp(true);  // the addresses then read 0.0.0.0
  const BackupDiff d = CompareTables(backup, device);
  // Turning DHCP on also changes the ip field, since the addresses then read 0.0.0.0. In the
  // network section each row's key and field are both the field name, hence the doubled words.
  EXPECT_EQ(Rows(d), (std::vector<std::string>{"network changed dhcp dhcp", "network changed ip ip",
                                               "network changed relay_port relay_port"}));
  // Sections{true, true, false} leaves the network out, and the only differences are network ones,
  // so the diff is the same.
  EXPECT_TRUE(CompareTables(backup, device, Sections{true, true, false}).Same());
  // The text table shows the backup value 9501 in the relay_port row. The JSON form lists network
  // changes in an array carrying the device value, and index 2 is relay_port as in the rows above.
  const std::string table = FormatDiff(d, false);
  EXPECT_NE(table.find("network  changed         relay_port  9501"), std::string::npos) << table;
  const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(FormatDiff(d, true))).object();
  EXPECT_EQ(json["network"][2]["field"].toString(), "relay_port");
  EXPECT_EQ(json["network"][2]["device"].toInt(), 9999);
  EXPECT_FALSE(json["same"].toBool());
}

}  // namespace
}  // namespace kolmara::cli
