// The Wake-on-LAN page's rules: add/modify/delete with their checks and the
// bytes they must leave alone, and the CSV files of export and import.
#include <gtest/gtest.h>

#include <QBuffer>
#include <cstring>
#include <string>

#include "connection/conversions.h"
#include "connection/global_data.h"
#include "connection/records.h"
#include "pages/wol_logic.h"

namespace kolmara {
namespace {

// Converts a UTF-8 literal, so the Korean names in the cases reach the page functions as the same
// text.
QString U(const char* s) { return QString::fromUtf8(s); }

// A table filled with a byte pattern, so untouched bytes are recognisable.
class WolTable : public ::testing::Test {
 protected:
  // Every byte gets its high bit set, so no pattern byte is a NUL or an ASCII character that a
  // written text could match. The low bits mix the offset with the slot number, so a byte left in
  // place is told apart from one copied in from another slot.
  void SetUp() override {
    for (std::size_t i = 0; i < kWolTableSize; ++i)
      m_store.m_WolTable[i] = static_cast<std::uint8_t>(0x80 | ((i * 5 + i / kWolEntrySize) & 0x7F));
    // SetUp is also called inside the case loops to restore both the pattern and the count between
    // cases.
    m_store.m_nWolCount = 0;
  }
  // Writes straight into the slot without AddWolEntry's checks or its dash conversion and without
  // touching the count. The export test relies on this to store a dashed MAC.
  void Put(int index, const char* name, const char* mac) {
    std::uint8_t* e = m_store.WolEntry(index);
    WriteFieldTextOnly(e + WolEntry::kName, WolEntry::kNameWidth, name);
    WriteFieldTextOnly(e + WolEntry::kMac, WolEntry::kMacWidth, mac);
  }
  // Names the entries pc0, pc1 and so on, with one shared MAC. Slots at or past `count` keep
  // whatever they held before.
  void Fill(int count) {
    for (int i = 0; i < count; ++i) Put(i, ("pc" + std::to_string(i)).c_str(), "00:11:22:33:44:55");
    m_store.m_nWolCount = count;
  }
  // Decodes one slot's bytes into a WolEntry.
  WolEntry Entry(int i) { return WolEntry::FromBytes(m_store.WolEntry(i)); }
  // The slot's raw bytes, for byte-by-byte comparisons against the fill pattern.
  std::vector<std::uint8_t> Bytes(int i) { return {m_store.WolEntry(i), m_store.WolEntry(i) + kWolEntrySize}; }
  WolImportResult Import(const QByteArray& file) {
    // QBuffer needs a non-const QByteArray, so the file is copied first.
    QByteArray copy = file;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return ImportWolCsv(m_store, buffer);
  }

  CGlobalData m_store;
};

// The cases fix the order of the checks: an empty MAC is reported before anything else, and a
// badly formed MAC before an empty name. Names lose all white space, inner spaces and tabs
// included. Dashes become colons, with letter case kept. The name limit is 39 bytes of UTF-8: 13
// Hangul syllables are 39 bytes and pass, 14 are 42 bytes, and 40 ASCII bytes are refused.
TEST_F(WolTable, AddChecksInOrderAndConvertsDashes) {
  struct Case {
    const char* what;
    const char* name;
    const char* mac;
    const char* message;  // nullptr: added
    const char* storedName;
    const char* storedMac;
  } cases[] = {
      {"both empty", "", "", kMsgWolMacEmpty},
      {"no separators", "PC", "ab39224412aa", kMsgWolMacFormat},
      {"six colons", "PC", "ab:39:22:44:12:aa:ff", kMsgWolMacFormat},
      {"four colons and a dash", "PC", "ab:39:22:44:12-aa", kMsgWolMacFormat},
      {"format before the name", "", "ab", kMsgWolMacFormat},
      {"name of spaces", "   ", "ab:39:22:44:12:aa", kMsgWolNameEmpty},
      {"dashes and capitals", "Office PC", "AB-39-22-44-12-AA", nullptr, "OfficePC", "AB:39:22:44:12:AA"},
      {"one letter name", "x", "0a:0b:0c:0d:0e:0f", nullptr, "x", "0a:0b:0c:0d:0e:0f"},
      // Six pairs of hexadecimal digits, one separator kind: before, only
      // the separators were counted.
      {"single letters", "x", "a:b:c:d:e:f", kMsgWolMacFormat},
      {"not hexadecimal", "PC", "zz:bb:cc:dd:ee:07", kMsgWolMacFormat},
      {"a word", "PC", "hello", kMsgWolMacFormat},
      {"mixed separators", "PC", "ab:39-22:44-12:aa", kMsgWolMacFormat},
      {"three-digit group", "PC", "ab:39:22:44:12:aaa", kMsgWolMacFormat},
      {"leading space", "PC", " ab:39:22:44:12:aa", kMsgWolMacFormat},
      {"full-width digit", "PC", "ab:39:22:44:12:a１", kMsgWolMacFormat},
      {"dashes in lower case", "PC", "ab-39-22-44-12-aa", nullptr, "PC", "ab:39:22:44:12:aa"},
      {"tabs are trimmed", "\tPC 1\t", "ab:39:22:44:12:aa", nullptr, "PC1", "ab:39:22:44:12:aa"},
      {"13 Korean characters", "가나다라마바사아자차카타파", "0a:0b:0c:0d:0e:0f", nullptr,
       "가나다라마바사아자차카타파", "0a:0b:0c:0d:0e:0f"},
      {"14 Korean characters", "가나다라마바사아자차카타파하", "0a:0b:0c:0d:0e:0f", kMsgWolNameTooLong},
      {"40-byte name", "0123456789012345678901234567890123456789", "0a:0b:0c:0d:0e:0f", kMsgWolNameTooLong},
      {"80-byte MAC", "PC", "a:b:c:d:e:ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", kMsgWolMacFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // Two entries first, so a successful add must land in slot 2 and not overwrite them.
    Fill(2);
    // The whole table is kept, so a refused case can prove that no byte anywhere changed.
    const auto before = m_store.m_WolTable;
    const WolEdit edit = AddWolEntry(m_store, U(c.name), U(c.mac));
    if (c.message) {
      EXPECT_FALSE(edit.changed);
      EXPECT_EQ(edit.message, U(c.message));
      EXPECT_EQ(m_store.m_nWolCount, 2);
      EXPECT_EQ(m_store.m_WolTable, before);
    } else {
      ASSERT_TRUE(edit.changed) << edit.message.toStdString();
      EXPECT_EQ(m_store.m_nWolCount, 3);
      EXPECT_EQ(Entry(2).Name(), c.storedName);
      EXPECT_EQ(Entry(2).MacText(), c.storedMac);
    }
  }
}

// Add accepts entries up to 101 in all. The import test below stops at 99.
TEST_F(WolTable, AddStopsAt101Entries) {
  Fill(100);
  // With 100 entries present, the 101st is still accepted.
  ASSERT_TRUE(AddWolEntry(m_store, U("last"), U("0a:0b:0c:0d:0e:0f")).changed);
  EXPECT_EQ(m_store.m_nWolCount, 101);
  const WolEdit full = AddWolEntry(m_store, U("more"), U("0a:0b:0c:0d:0e:0f"));
  EXPECT_FALSE(full.changed);
  EXPECT_EQ(full.message, U(kMsgWolLimit));
  EXPECT_EQ(m_store.m_nWolCount, 101);
}

TEST_F(WolTable, WritingTouchesOnlyTheTextsAndTheirNuls) {
  Fill(1);
  const std::vector<std::uint8_t> before = Bytes(1);
  ASSERT_TRUE(AddWolEntry(m_store, U("PC"), U("0a:0b:0c:0d:0e:0f")).changed);
  const std::vector<std::uint8_t> after = Bytes(1);
  for (std::size_t i = 0; i < kWolEntrySize; ++i) {
    // The ranges follow from the name field starting at byte 4 and the MAC at byte 44. "PC" and
    // its NUL are bytes 4..6, and the 17-character MAC and its NUL are bytes 44..61. The rest of
    // each field must keep the pattern.
    const bool written = (i >= 4 && i <= 6) || (i >= 44 && i <= 61);
    if (!written) EXPECT_EQ(after[i], before[i]) << "byte " << i;
  }
}

// Unlike Add, Modify stores the name untrimmed. It also checks the name before the MAC: with both
// empty it reports the empty name, where Add reports the empty MAC.
TEST_F(WolTable, ModifyTakesTheNameAsTyped) {
  struct Case {
    const char* what;
    int count, selected;
    const char* name;
    const char* mac;
    const char* message;  // nullptr with changed: written; "" : nothing happens
  } cases[] = {
      {"empty list", 0, 0, "a", "0a:0b:0c:0d:0e:0f", ""},
      {"no row selected", 3, -1, "a", "0a:0b:0c:0d:0e:0f", kMsgWolSelectModify},
      {"both empty", 3, 1, "", "", kMsgWolNameEmpty},
      {"MAC empty", 3, 1, "a", "", kMsgWolMacEmpty},
      {"MAC format", 3, 1, "a", "a:b", kMsgWolMacFormat},
      {"MAC not hexadecimal", 3, 1, "a", "zz:bb:cc:dd:ee:07", kMsgWolMacFormat},
      {"name too long", 3, 1, "0123456789012345678901234567890123456789", "0a:0b:0c:0d:0e:0f", kMsgWolNameTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Fill(c.count);
    const auto before = m_store.m_WolTable;
    const WolEdit edit = ModifyWolEntry(m_store, c.selected, U(c.name), U(c.mac));
    // Every refusal leaves the table unchanged. An empty list even gives an empty message.
    EXPECT_FALSE(edit.changed);
    EXPECT_EQ(edit.message, U(c.message));
    EXPECT_EQ(m_store.m_WolTable, before);
  }
  SetUp();
  Fill(3);
  // Spaces in the name survive here, while the MAC's dashes are still turned into colons.
  ASSERT_TRUE(ModifyWolEntry(m_store, 1, U(" Office  PC "), U("AB-39-22-44-12-AA")).changed);
  EXPECT_EQ(Entry(1).Name(), " Office  PC ");
  EXPECT_EQ(Entry(1).MacText(), "AB:39:22:44:12:AA");
  // Modifying keeps the count.
  EXPECT_EQ(m_store.m_nWolCount, 3);
}

// After deleting slot 0 of 3, the texts of slots 1 and 2 move up one slot.
TEST_F(WolTable, DeleteMovesOnlyTheTexts) {
  Fill(3);
  const std::vector<std::uint8_t> e0 = Bytes(0), e1 = Bytes(1), e2 = Bytes(2);
  ASSERT_TRUE(DeleteWolEntry(m_store, 0).changed);
  EXPECT_EQ(m_store.m_nWolCount, 2);
  EXPECT_EQ(Entry(0).Name(), "pc1");
  EXPECT_EQ(Entry(1).Name(), "pc2");
  for (int i : {0, 1}) {
    const std::vector<std::uint8_t>& old = i == 0 ? e0 : e1;
    // Only the first four bytes are compared, since the rest of each slot now holds the next
    // entry's texts.
    EXPECT_TRUE(std::equal(old.begin(), old.begin() + 4, Bytes(i).begin())) << "bytes 0..3 stay in slot " << i;
  }
  EXPECT_EQ(Bytes(2), e2) << "the old last slot is not written";

  // Fill(1) writes slot 0 and sets the count to 1, so the delete below empties the list.
  Fill(1);
  ASSERT_TRUE(DeleteWolEntry(m_store, 0).changed);
  EXPECT_EQ(m_store.m_nWolCount, 0);
  EXPECT_TRUE(ListWolEntries(m_store).empty());
  // An empty QString, not a message: deleting from an empty list is silently ignored.
  EXPECT_EQ(DeleteWolEntry(m_store, 0).message, QString()) << "an empty list: nothing happens";
  Fill(2);
  // With entries present but no row selected (-1), the user is asked to select one.
  EXPECT_EQ(DeleteWolEntry(m_store, -1).message, U(kMsgWolSelectDelete));
}

// Each entry becomes "name, MAC" and CRLF. The name is converted to the code page. The MAC is
// written as stored, so the dashes that Put left in slot 1 appear in the file.
TEST_F(WolTable, ExportWritesNameCommaSpaceMacAndCrLfInTheCodePage) {
  Put(0, "PC1", "ab:39:22:44:12:aa");
  Put(1, "사무실", "AB-39-22-44-12-AB");
  m_store.m_nWolCount = 2;
  const QByteArray expected = QByteArray("PC1, ab:39:22:44:12:aa\r\n") + WideToAnsiBytes(U("사무실")) +
                              ", AB-39-22-44-12-AB\r\n";
  EXPECT_EQ(WolCsv(m_store), expected);
  EXPECT_EQ(WideToAnsiBytes(U("사무실")).size(), 6) << "code page 949: two bytes per Hangul syllable";
  m_store.m_nWolCount = 0;
  // A table with no entries exports to no bytes at all.
  EXPECT_TRUE(WolCsv(m_store).isEmpty());
}

TEST_F(WolTable, ImportTakesAtMost99EntriesAndListsTheRestAsOverTheLimit) {
  // These five entries are replaced, not added to: the count ends at 99.
  Fill(5);
  QByteArray file;
  for (int i = 0; i < 150; ++i) file += "PC" + QByteArray::number(i) + ", 00:11:22:33:44:55\r\n";
  const WolImportResult r = Import(file);
  EXPECT_EQ(r.taken, 99);
  EXPECT_EQ(m_store.m_nWolCount, 99);
  EXPECT_EQ(Entry(98).Name(), "PC98");
  EXPECT_EQ(r.Skipped(), 51);
  EXPECT_EQ(r.Count(WolSkipReason::kOverLimit), 51);
  EXPECT_EQ(r.skipped.front().line, 100);
  EXPECT_EQ(r.skipped.back().line, 150);
}

TEST_F(WolTable, ImportLinesTakenAndSkippedWithTheirReasons) {
  Fill(4);  // replaced by the file
  const QByteArray longName(70, 'n');
  const QByteArray file = QByteArray("PC1,ab\n") +                       // 1: bad MAC
                          ",ab:39:22:44:12:aa\n" +                        // 2: no name
                          "PC1, ab-39-22-44-12-aa\r\n" +                  // 3: dashes kept
                          "a,b\n" +                                       // 4: bad MAC
                          "\n" +                                          // 5: blank, not listed
                          "  Office PC  ,  0a:0b:0c:0d:0e:0f  \n" +       // 6: trimmed, inner space kept
                          "PC3,ab:39:22,:44:12:aa,\n" +                   // 7: further commas dropped
                          longName + ",0a:0b:0c:0d:0e:0f\n" +             // 8: name part beyond 63 bytes
                          WideToAnsiBytes(U("가나다라마바사아자차카타파하")) + ",0a:0b:0c:0d:0e:0f\n" +  // 9: 42 bytes of UTF-8
                          "nocomma-at-all\n" +                            // 10: no MAC
                          "PC4,zz:bb:cc:dd:ee:07\n" +                     // 11: bad MAC
                          "PC5,hello\n" +                                 // 12: bad MAC
                          "PC6,   \r\n" +                                 // 13: no MAC
                          "PC7,ab:39:22:44:12:aa:ff";                     // 14: bad MAC, no line end
  const WolImportResult r = Import(file);
  ASSERT_EQ(r.taken, 3);
  EXPECT_FALSE(r.utf8);
  EXPECT_EQ(Entry(0).Name(), "PC1");
  EXPECT_EQ(Entry(0).MacText(), "ab-39-22-44-12-aa");
  EXPECT_EQ(Entry(1).Name(), "Office PC");
  EXPECT_EQ(Entry(1).MacText(), "0a:0b:0c:0d:0e:0f");
  EXPECT_EQ(Entry(2).MacText(), "ab:39:22:44:12:aa");
  EXPECT_EQ(m_store.m_nWolCount, 3);
  using R = WolSkipReason;
  // Skipped lines are listed in file order, each with its 1-based line number.
  const std::vector<std::pair<int, R>> expected = {{1, R::kBadMac},   {2, R::kNoName}, {4, R::kBadMac},
                                                   {8, R::kTooLong},  {9, R::kTooLong}, {10, R::kNoMac},
                                                   {11, R::kBadMac}, {12, R::kBadMac}, {13, R::kNoMac},
                                                   {14, R::kBadMac}};
  std::vector<std::pair<int, R>> got;
  for (const WolSkippedLine& l : r.skipped) got.emplace_back(l.line, l.reason);
  EXPECT_EQ(got, expected);
}

TEST_F(WolTable, ImportLeavesOutLongLinesWhole) {
  // Before, the first 127 bytes were one line and the rest another.
  WolImportResult r = Import("N," + QByteArray(125, 'm') + "PC9,ab:39:22:44:12:aa\nPC8,ab:39:22:44:12:aa\n");
  ASSERT_EQ(r.Skipped(), 1);
  EXPECT_EQ(r.skipped[0].line, 1);
  EXPECT_EQ(r.skipped[0].reason, WolSkipReason::kTooLong);
  ASSERT_EQ(r.taken, 1);
  EXPECT_EQ(Entry(0).Name(), "PC8");

  // 126 bytes and the line end are still one line.
  // Parts of 63 bytes each, white space around the texts.
  const QByteArray name = QByteArray(30, 'n') + QByteArray(33, ' ');
  // 63 bytes of name, the comma, then 17 MAC bytes and 45 spaces make 126 bytes, and the line is
  // taken. One more space makes 127, and the line is skipped as too long.
  r = Import(name + ",ab:39:22:44:12:aa" + QByteArray(45, ' ') + "\n");
  EXPECT_EQ(r.taken, 1) << "126 bytes and the line end are one line";
  r = Import(name + ",ab:39:22:44:12:aa" + QByteArray(46, ' ') + "\n");
  EXPECT_EQ(r.Count(WolSkipReason::kTooLong), 1);

  // The name field holds 39 bytes of UTF-8, whatever the code page counted.
  r = Import(QByteArray(40, 'n') + ",ab:39:22:44:12:aa\n");
  EXPECT_EQ(r.Count(WolSkipReason::kTooLong), 1);
  // In the file "가" takes two code-page bytes (38 in all), but it is stored as three UTF-8 bytes:
  // 36 + 3 = 39 fits exactly.
  r = Import(QByteArray(36, 'n') + WideToAnsiBytes(U("가")) + ",ab:39:22:44:12:aa\n");
  ASSERT_EQ(r.taken, 1);
  EXPECT_EQ(Entry(0).Name(), std::string(36, 'n') + "가");
}

// The same table from a file in the code page, in UTF-8 and in UTF-8 with
// a byte-order mark; each file is read the way it was written.
TEST_F(WolTable, ImportReadsTheCodePageAndUtf8WithOrWithoutMark) {
  // Each file holds a Hangul name and an ASCII name, so a wrong guess of the encoding would show
  // in Entry(0).
  const QString text = U("사무실,ab:39:22:44:12:aa\r\nPC2,0a:0b:0c:0d:0e:0f\r\n");
  const struct {
    const char* what;
    QByteArray bytes;
    bool utf8;
  } files[] = {
      {"code page", WideToAnsiBytes(text), false},
      {"UTF-8", text.toUtf8(), true},
      {"UTF-8 with BOM", QByteArray("\xEF\xBB\xBF") + text.toUtf8(), true},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.what);
    const WolImportResult r = Import(f.bytes);
    EXPECT_EQ(r.utf8, f.utf8);
    ASSERT_EQ(r.taken, 2);
    EXPECT_TRUE(r.skipped.empty());
    EXPECT_EQ(Entry(0).Name(), "사무실");
    EXPECT_EQ(Entry(1).Name(), "PC2");
  }
  // Plain ASCII with a mark: the mark is not a part of the first name.
  const WolImportResult r = Import("\xEF\xBB\xBFPC1,ab:39:22:44:12:aa\n");
  ASSERT_EQ(r.taken, 1);
  EXPECT_EQ(Entry(0).Name(), "PC1");
}

// With nothing skipped, the summary is a single line with the count taken.
TEST(WolImportSummary, ListsAtMostTenSkippedLines) {
  WolImportResult r;
  r.taken = 4;
  EXPECT_EQ(WolImportSummary(r), U("4개 항목을 불러왔습니다."));
  // Twelve skipped lines, numbered 2, 4, ... 24. The first is a MAC format error and the rest are
  // over the limit.
  for (int i = 1; i <= 12; ++i) r.skipped.push_back({i * 2, i == 1 ? WolSkipReason::kBadMac : WolSkipReason::kOverLimit});
  const QStringList lines = WolImportSummary(r).split(u'\n');
  // One line of count taken, a header with the skipped total, the first ten skipped lines, and a
  // final line counting the two not listed.
  ASSERT_EQ(lines.size(), 13);
  EXPECT_EQ(lines[1], U("건너뛴 줄 12개:"));
  EXPECT_EQ(lines[2], U("2번째 줄: MAC 형식 오류"));
  EXPECT_EQ(lines[11], U("20번째 줄: 수량 제한 초과"));
  EXPECT_EQ(lines[12], U("외 2줄"));
}

TEST_F(WolTable, ImportKeepsTheSlotBytesItDoesNotWrite) {
  Fill(3);
  const std::vector<std::uint8_t> e0 = Bytes(0), e1 = Bytes(1);
  ASSERT_EQ(Import("A,0a:0b:0c:0d:0e:0f\n").taken, 1);
  const std::vector<std::uint8_t> after = Bytes(0);
  for (std::size_t i = 0; i < kWolEntrySize; ++i) {
    // "A" and its NUL take bytes 4..5, one fewer than the add test's "PC", and the MAC again takes
    // 44..61.
    const bool written = (i >= 4 && i <= 5) || (i >= 44 && i <= 61);
    if (!written) EXPECT_EQ(after[i], e0[i]) << "byte " << i;
  }
  // The count drops to 1, but slot 1 is neither cleared nor rewritten.
  EXPECT_EQ(Bytes(1), e1);
  EXPECT_EQ(m_store.m_nWolCount, 1);
}

}  // namespace
}  // namespace kolmara
