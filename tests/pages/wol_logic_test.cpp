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

QString U(const char* s) { return QString::fromUtf8(s); }

// A table filled with a byte pattern, so untouched bytes are recognisable.
class WolTable : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::size_t i = 0; i < kWolTableSize; ++i)
      m_store.m_WolTable[i] = static_cast<std::uint8_t>(0x80 | ((i * 5 + i / kWolEntrySize) & 0x7F));
    m_store.m_nWolCount = 0;
  }
  void Put(int index, const char* name, const char* mac) {
    std::uint8_t* e = m_store.WolEntry(index);
    WriteFieldTextOnly(e + WolEntry::kName, WolEntry::kNameWidth, name);
    WriteFieldTextOnly(e + WolEntry::kMac, WolEntry::kMacWidth, mac);
  }
  void Fill(int count) {
    for (int i = 0; i < count; ++i) Put(i, ("pc" + std::to_string(i)).c_str(), "00:11:22:33:44:55");
    m_store.m_nWolCount = count;
  }
  WolEntry Entry(int i) { return WolEntry::FromBytes(m_store.WolEntry(i)); }
  std::vector<std::uint8_t> Bytes(int i) { return {m_store.WolEntry(i), m_store.WolEntry(i) + kWolEntrySize}; }
  WolImportResult Import(const QByteArray& file) {
    QByteArray copy = file;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return ImportWolCsv(m_store, buffer);
  }

  CGlobalData m_store;
};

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
      {"single letters", "x", "a:b:c:d:e:f", nullptr, "x", "a:b:c:d:e:f"},
      {"tabs are trimmed", "\tPC 1\t", "ab:39:22:44:12:aa", nullptr, "PC1", "ab:39:22:44:12:aa"},
      {"13 Korean characters", "가나다라마바사아자차카타파", "a:b:c:d:e:f", nullptr,
       "가나다라마바사아자차카타파", "a:b:c:d:e:f"},
      {"14 Korean characters", "가나다라마바사아자차카타파하", "a:b:c:d:e:f", kMsgWolNameTooLong},
      {"40-byte name", "0123456789012345678901234567890123456789", "a:b:c:d:e:f", kMsgWolNameTooLong},
      {"80-byte MAC", "PC", "a:b:c:d:e:ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", kMsgWolMacTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Fill(2);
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

TEST_F(WolTable, AddStopsAt101Entries) {
  Fill(100);
  ASSERT_TRUE(AddWolEntry(m_store, U("last"), U("a:b:c:d:e:f")).changed);
  EXPECT_EQ(m_store.m_nWolCount, 101);
  const WolEdit full = AddWolEntry(m_store, U("more"), U("a:b:c:d:e:f"));
  EXPECT_FALSE(full.changed);
  EXPECT_EQ(full.message, U(kMsgWolLimit));
  EXPECT_EQ(m_store.m_nWolCount, 101);
}

TEST_F(WolTable, WritingTouchesOnlyTheTextsAndTheirNuls) {
  Fill(1);
  const std::vector<std::uint8_t> before = Bytes(1);
  ASSERT_TRUE(AddWolEntry(m_store, U("PC"), U("a:b:c:d:e:f")).changed);
  const std::vector<std::uint8_t> after = Bytes(1);
  for (std::size_t i = 0; i < kWolEntrySize; ++i) {
    const bool written = (i >= 4 && i <= 6) || (i >= 44 && i <= 55);
    if (!written) EXPECT_EQ(after[i], before[i]) << "byte " << i;
  }
}

TEST_F(WolTable, ModifyTakesTheNameAsTyped) {
  struct Case {
    const char* what;
    int count, selected;
    const char* name;
    const char* mac;
    const char* message;  // nullptr with changed: written; "" : nothing happens
  } cases[] = {
      {"empty list", 0, 0, "a", "a:b:c:d:e:f", ""},
      {"no row selected", 3, -1, "a", "a:b:c:d:e:f", kMsgWolSelectModify},
      {"both empty", 3, 1, "", "", kMsgWolNameEmpty},
      {"MAC empty", 3, 1, "a", "", kMsgWolMacEmpty},
      {"MAC format", 3, 1, "a", "a:b", kMsgWolMacFormat},
      {"name too long", 3, 1, "0123456789012345678901234567890123456789", "a:b:c:d:e:f", kMsgWolNameTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Fill(c.count);
    const auto before = m_store.m_WolTable;
    const WolEdit edit = ModifyWolEntry(m_store, c.selected, U(c.name), U(c.mac));
    EXPECT_FALSE(edit.changed);
    EXPECT_EQ(edit.message, U(c.message));
    EXPECT_EQ(m_store.m_WolTable, before);
  }
  SetUp();
  Fill(3);
  ASSERT_TRUE(ModifyWolEntry(m_store, 1, U(" Office  PC "), U("AB-39-22-44-12-AA")).changed);
  EXPECT_EQ(Entry(1).Name(), " Office  PC ");
  EXPECT_EQ(Entry(1).MacText(), "AB:39:22:44:12:AA");
  EXPECT_EQ(m_store.m_nWolCount, 3);
}

TEST_F(WolTable, DeleteMovesOnlyTheTexts) {
  Fill(3);
  const std::vector<std::uint8_t> e0 = Bytes(0), e1 = Bytes(1), e2 = Bytes(2);
  ASSERT_TRUE(DeleteWolEntry(m_store, 0).changed);
  EXPECT_EQ(m_store.m_nWolCount, 2);
  EXPECT_EQ(Entry(0).Name(), "pc1");
  EXPECT_EQ(Entry(1).Name(), "pc2");
  for (int i : {0, 1}) {
    const std::vector<std::uint8_t>& old = i == 0 ? e0 : e1;
    EXPECT_TRUE(std::equal(old.begin(), old.begin() + 4, Bytes(i).begin())) << "bytes 0..3 stay in slot " << i;
  }
  EXPECT_EQ(Bytes(2), e2) << "the old last slot is not written";

  Fill(1);
  ASSERT_TRUE(DeleteWolEntry(m_store, 0).changed);
  EXPECT_EQ(m_store.m_nWolCount, 0);
  EXPECT_TRUE(ListWolEntries(m_store).empty());
  EXPECT_EQ(DeleteWolEntry(m_store, 0).message, QString()) << "an empty list: nothing happens";
  Fill(2);
  EXPECT_EQ(DeleteWolEntry(m_store, -1).message, U(kMsgWolSelectDelete));
}

TEST_F(WolTable, ExportWritesNameCommaSpaceMacAndCrLfInTheCodePage) {
  Put(0, "PC1", "ab:39:22:44:12:aa");
  Put(1, "사무실", "AB-39-22-44-12-AB");
  m_store.m_nWolCount = 2;
  const QByteArray expected = QByteArray("PC1, ab:39:22:44:12:aa\r\n") + WideToAnsiBytes(U("사무실")) +
                              ", AB-39-22-44-12-AB\r\n";
  EXPECT_EQ(WolCsv(m_store), expected);
  EXPECT_EQ(WideToAnsiBytes(U("사무실")).size(), 6) << "code page 949: two bytes per Hangul syllable";
  m_store.m_nWolCount = 0;
  EXPECT_TRUE(WolCsv(m_store).isEmpty());
}

TEST_F(WolTable, ImportTakesAtMost99Entries) {
  Fill(5);
  QByteArray file;
  for (int i = 0; i < 150; ++i) file += "PC" + QByteArray::number(i) + ", 00:11:22:33:44:55\r\n";
  const WolImportResult r = Import(file);
  EXPECT_EQ(r.taken, 99);
  EXPECT_EQ(m_store.m_nWolCount, 99);
  EXPECT_EQ(Entry(98).Name(), "PC98");
  EXPECT_EQ(r.Skipped(), 0);
}

TEST_F(WolTable, ImportLinesTakenAndSkipped) {
  Fill(4);  // replaced by the file
  const QByteArray longName(70, 'n');
  const QByteArray file = QByteArray("PC1,ab\n") +                     // MAC shorter than 7 bytes
                          ",ab:39:22:44:12:aa\n" +                      // no name
                          "PC1, ab-39-22-44-12-aa\r\n" +                // dashes kept
                          "a,b\n" +                                     // 4 bytes: too short a line
                          "\n" +                                        // empty line
                          "  Office PC  ,  a:b:c:d:e:f  \n" +           // trimmed, inner space kept
                          "PC3,ab:39,22:44:12:aa,extra\n" +             // further commas dropped
                          longName + ",a:b:c:d:e:f\n" +                 // name part beyond 63 bytes
                          WideToAnsiBytes(U("가나다라마바사아자차카타파하")) + ",a:b:c:d:e:f\n" +  // 42 bytes of UTF-8
                          "nocomma-at-all\n";                           // empty MAC part
  const WolImportResult r = Import(file);
  ASSERT_EQ(r.taken, 3);
  EXPECT_EQ(Entry(0).Name(), "PC1");
  EXPECT_EQ(Entry(0).MacText(), "ab-39-22-44-12-aa");
  EXPECT_EQ(Entry(1).Name(), "Office PC");
  EXPECT_EQ(Entry(1).MacText(), "a:b:c:d:e:f");
  EXPECT_EQ(Entry(2).MacText(), "ab:3922:44:12:aaextra");
  EXPECT_EQ(r.skippedShort, 2);
  EXPECT_EQ(r.skippedPartial, 3);
  EXPECT_EQ(r.skippedTooLong, 2);
  EXPECT_EQ(m_store.m_nWolCount, 3);
}

TEST_F(WolTable, ImportReadsLongLinesAsSeveralAndCutsPartsAt60Bytes) {
  // The first 127 bytes are one line, the rest another.
  WolImportResult r = Import("N," + QByteArray(125, 'm') + "PC9,ab:39:22:44:12:aa\n");
  EXPECT_EQ(r.skippedTooLong, 1) << "a MAC part of 125 bytes";
  ASSERT_EQ(r.taken, 1) << "the rest of the line is a line of its own";
  EXPECT_EQ(Entry(0).Name(), "PC9");

  // Parts of 61..63 bytes are cut to 60 after trimming, never inside a character.
  r = Import("N," + QByteArray(62, 'm') + "\n");
  ASSERT_EQ(r.taken, 1);
  EXPECT_EQ(Entry(0).MacText(), std::string(60, 'm'));
  r = Import("N," + QByteArray(59, 'm') + WideToAnsiBytes(U("가")) + "\n");
  ASSERT_EQ(r.taken, 1);
  EXPECT_EQ(Entry(0).MacText(), std::string(59, 'm'));
  // The cut follows the trimming, so what it leaves may end in white space.
  r = Import("N," + QByteArray(55, 'm') + "     x\n");
  ASSERT_EQ(r.taken, 1);
  EXPECT_EQ(Entry(0).MacText(), std::string(55, 'm') + "     ");
}

TEST_F(WolTable, ImportKeepsTheSlotBytesItDoesNotWrite) {
  Fill(3);
  const std::vector<std::uint8_t> e0 = Bytes(0), e1 = Bytes(1);
  ASSERT_EQ(Import("A,a:b:c:d:e:f\n").taken, 1);
  const std::vector<std::uint8_t> after = Bytes(0);
  for (std::size_t i = 0; i < kWolEntrySize; ++i) {
    const bool written = (i >= 4 && i <= 5) || (i >= 44 && i <= 55);
    if (!written) EXPECT_EQ(after[i], e0[i]) << "byte " << i;
  }
  EXPECT_EQ(Bytes(1), e1);
  EXPECT_EQ(m_store.m_nWolCount, 1);
}

}  // namespace
}  // namespace kolmara
