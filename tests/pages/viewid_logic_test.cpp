// The view-ID page's rules: the checks of add and modify in their order, the
// bytes an edit writes and the ones it must leave alone, delete's shifting.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "connection/conversions.h"
#include "connection/global_data.h"
#include "connection/records.h"
#include "pages/viewid_logic.h"
#include "pages/account_logic.h"

namespace kolmara {
namespace {

// Turns the UTF-8 message constants and Korean inputs into QString for comparison with the page
// logic's results.
QString U(const char* s) { return QString::fromUtf8(s); }

// A store whose table is filled with a byte pattern that differs per slot
// and per byte, so that any byte an edit should not touch is recognisable.
class ViewIdTable : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::size_t i = 0; i < kViewIdStoreBytes; ++i)
      m_store.m_pViewIdTable[i] = static_cast<std::uint8_t>(0x80 | ((i * 7 + i / kViewIdRecordSize) & 0x7F));
    m_store.m_nViewIdCapacity = 10;
  }

  // Record `slot` with these texts over the pattern.
  void Put(int slot, const char* id, std::int32_t group = 1, const char* password = "pw") {
    // Reads the slot, sets the fields over it and writes it back, so every byte outside the fields
    // keeps the pattern.
    ViewIdRecord r = ViewIdRecord::FromBytes(m_store.ViewIdSlot(slot));
    r.SetId(id);
    r.SetName("name");
    r.SetPassword(password);
    // The digest is made from the same password, so the record looks like one AddViewId would
    // write.
    r.SetPasswordHash(ViewIdPasswordDigest(password));
    r.SetGroupNumber(group);
    r.CopyTo(m_store.ViewIdSlot(slot));
  }
  void Fill(int count) {
    for (int i = 0; i < count; ++i) Put(i, ("user" + std::to_string(i)).c_str());
    m_store.m_nViewIdCount = count;
  }
  // A copy of the slot's raw bytes, used for byte-for-byte comparison.
  std::vector<std::uint8_t> Slot(int slot) {
    return {m_store.ViewIdSlot(slot), m_store.ViewIdSlot(slot) + kViewIdRecordSize};
  }
  ViewIdRecord Record(int slot) { return ViewIdRecord::FromBytes(m_store.ViewIdSlot(slot)); }

  // An input that passes every check: an ID, a password, a Korean name and group 5.
  static ViewIdInput Valid(const char* id = "newuser") {
    ViewIdInput in;
    in.id = U(id);
    in.password = U("secret");
    in.name = U("홍길동");
    in.group = 5;
    return in;
  }

  CGlobalData m_store;
};

struct AddCase {
  const char* what;
  ViewIdInput input;
  int count;  // records already there (user0..)
  const char* message;
};

// Copies the input and applies the change. Captureless lambdas convert to this function pointer.
ViewIdInput With(ViewIdInput in, void (*change)(ViewIdInput&)) {
  change(in);
  return in;
}

TEST_F(ViewIdTable, AddChecksInOrderWithThePageMessages) {
  const std::string korean13(13 * 3, 0);
  // The cases fix both the limits and the order of the checks. Group comes before an empty ID,
  // capacity before characters, and the code-page check of the password after capacity. IDs allow
  // 36 bytes: "관리자" fits but fails on characters, while 19 Korean letters exceed the limit.
  // Passwords allow 24 bytes, and 13 Korean letters count 26. Names allow 79 bytes.
  const AddCase cases[] = {
      {"no group", With(Valid(), [](ViewIdInput& i) { i.group = -1; }), 0, kMsgViewIdSelectGroup},
      {"no group comes before an empty ID", With(Valid(), [](ViewIdInput& i) { i.group = -1; i.id = {}; }), 0,
       kMsgViewIdSelectGroup},
      {"group 101 is none", With(Valid(), [](ViewIdInput& i) { i.group = 101; }), 0, kMsgViewIdSelectGroup},
      {"ID of spaces only", With(Valid(), [](ViewIdInput& i) { i.id = U("   "); }), 0, kMsgViewIdEmpty},
      {"no password", With(Valid(), [](ViewIdInput& i) { i.password = {}; }), 0, kMsgViewIdPasswordEmpty},
      {"ID of 37 letters", With(Valid(), [](ViewIdInput& i) { i.id = QString(37, 'a'); }), 0, kMsgViewIdTooLong},
      {"password of 25 bytes", With(Valid(), [](ViewIdInput& i) { i.password = QString(25, 'p'); }), 0,
       kMsgViewIdPasswordTooLong},
      {"password of 13 Korean characters (26 bytes)",
       With(Valid(), [](ViewIdInput& i) { i.password = U("가나다라마바사아자차카타파"); }), 0,
       kMsgViewIdPasswordTooLong},
      {"at the capacity", Valid(), 10, kMsgViewIdLimit},
      {"capacity before the characters", With(Valid(), [](ViewIdInput& i) { i.id = U("a-b"); }), 10,
       kMsgViewIdLimit},
      {"Korean ID within 36 bytes", With(Valid(), [](ViewIdInput& i) { i.id = U("관리자"); }), 0,
       kMsgViewIdCharacters},
      {"Korean ID beyond 36 bytes",
       With(Valid(), [](ViewIdInput& i) { i.id = U("가나다라마바사아자차카타파하가나다라마"); }), 0,
       kMsgViewIdTooLong},
      {"space inside the ID", With(Valid(), [](ViewIdInput& i) { i.id = U("new user"); }), 0,
       kMsgViewIdCharacters},
      {"underscore", With(Valid(), [](ViewIdInput& i) { i.id = U("new_user"); }), 0, kMsgViewIdCharacters},
      {"duplicate", Valid("user1"), 3, kMsgViewIdDuplicate},
      {"duplicate after trimming", Valid("  user2 "), 3, kMsgViewIdDuplicate},
      {"name of 80 bytes", With(Valid(), [](ViewIdInput& i) { i.name = QString(80, 'n'); }), 0,
       kMsgViewIdNameTooLong},
      {"name of 27 Korean characters (81 bytes)",
       With(Valid(), [](ViewIdInput& i) { i.name = QString(27, QChar(0xAC00)); }), 0, kMsgViewIdNameTooLong},
      // "?" in its place would let two different passwords open the same account.
      {"password with a character the code page lacks",
       With(Valid(), [](ViewIdInput& i) { i.password = U("pw\xf0\x9f\x98\x80"); }), 0, kMsgPasswordBadCharacter},
      {"that check after the others", With(Valid(), [](ViewIdInput& i) { i.password = U("pw\xf0\x9f\x98\x80"); }), 10,
       kMsgViewIdLimit},
  };
  for (const AddCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Called again so that each case starts from the fresh pattern and a capacity of 10.
    SetUp();
    Fill(c.count);
    // A whole-table snapshot: a refused add must leave every byte and the count unchanged.
    const std::vector<std::uint8_t> before(m_store.m_pViewIdTable.get(),
                                           m_store.m_pViewIdTable.get() + kViewIdStoreBytes);
    const ViewIdEdit edit = AddViewId(m_store, c.input);
    EXPECT_FALSE(edit.changed);
    EXPECT_EQ(edit.message, U(c.message));
    EXPECT_EQ(m_store.m_nViewIdCount, c.count);
    EXPECT_EQ(0, std::memcmp(before.data(), m_store.m_pViewIdTable.get(), kViewIdStoreBytes));
  }
}

TEST_F(ViewIdTable, AddAcceptsWhatFitsAndComparesCaseSensitively) {
  struct Ok {
    const char* what;
    ViewIdInput input;
  } cases[] = {
      {"36 letters", With(Valid(), [](ViewIdInput& i) { i.id = QString(36, 'z'); })},
      {"letter case differs from user1", Valid("USER1")},
      {"24-byte password", With(Valid(), [](ViewIdInput& i) { i.password = QString(24, 'p'); })},
      {"12 Korean characters as password", With(Valid(), [](ViewIdInput& i) { i.password = U("가나다라마바사아자차카타"); })},
      {"79-byte name", With(Valid(), [](ViewIdInput& i) { i.name = QString(79, 'n'); })},
      {"empty name", With(Valid(), [](ViewIdInput& i) { i.name = {}; })},
      {"group 0", With(Valid(), [](ViewIdInput& i) { i.group = 0; })},
      {"group 100", With(Valid(), [](ViewIdInput& i) { i.group = 100; })},
  };
  for (const Ok& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Fill(3);
    const ViewIdEdit edit = AddViewId(m_store, c.input);
    EXPECT_TRUE(edit.changed) << edit.message.toStdString();
    EXPECT_EQ(m_store.m_nViewIdCount, 4);
    // user0 to user2 fill slots 0 to 2, so the new record lands in slot 3.
    EXPECT_EQ(Record(3).GroupNumber(), c.input.group);
  }
}

TEST_F(ViewIdTable, AddWritesTheFieldsAndLeavesEveryOtherByte) {
  Fill(2);
  const std::vector<std::uint8_t> before = Slot(2);
  // The spaces around the ID are trimmed before it is written, as the Id() check below shows.
  ViewIdInput in = Valid("  alpha9 ");
  in.password = U("abc");
  in.superUser = true;
  in.noLogDelete = true;
  in.noRemoteControl = true;
  ASSERT_TRUE(AddViewId(m_store, in).changed);
  EXPECT_EQ(m_store.m_nViewIdCount, 3);

  const ViewIdRecord r = Record(2);
  EXPECT_EQ(r.Id(), "alpha9");
  EXPECT_EQ(r.Name(), "홍길동");
  EXPECT_EQ(r.Password(), "abc");
  // SHA-512("abc") of FIPS 180-4's examples, upper case.
  EXPECT_EQ(std::string(r.PasswordHash()).substr(0, 16), "DD3976F9119C5AFB");
  EXPECT_EQ(r.PasswordHash().size(), 128u);
  EXPECT_EQ(r.GroupNumber(), 5);
  EXPECT_EQ(r.SuperUser(), 1);
  EXPECT_EQ(r.NoFileTransfer(), 0);
  EXPECT_EQ(r.NoLogDelete(), 1);
  EXPECT_EQ(r.NoServerControl(), 0);
  EXPECT_EQ(r.NoRemoteControl(), 1);

  // Every byte outside the texts, their NULs and the flags/group is as before.
  const std::vector<std::uint8_t> after = Slot(2);
  // Lists every offset the add may write. Every other byte must keep the pattern, which shows that
  // no field spills into its neighbours.
  auto written = [](std::size_t i) {
    return i <= 6 /* "alpha9" + NUL */ || (i >= 80 && i <= 208) /* digest + NUL */ ||
           (i >= 220 && i <= 229) /* 9 bytes of name + NUL */ || (i >= 300 && i <= 304) ||
           (i >= 338 && i <= 341) || (i >= 345 && i <= 348) /* "abc" + NUL */;
  };
  for (std::size_t i = 0; i < kViewIdRecordSize; ++i)
    if (!written(i)) EXPECT_EQ(after[i], before[i]) << "byte " << i;
  // The slots around it are untouched.
  EXPECT_EQ(Record(1).Id(), "user1");
}

TEST_F(ViewIdTable, NameCharactersOutsideTheCodePageBecomeQuestionMarks) {
  ViewIdInput in = Valid();
  in.name = U("PC \xF0\x9F\x98\x80");
  ASSERT_TRUE(AddViewId(m_store, in).changed);
  // The emoji has no code-page form and becomes '?'. A name is stored this way, while such a
  // password is refused.
  EXPECT_EQ(Record(0).Name(), "PC ?");
}

TEST_F(ViewIdTable, ModifyWorksAtTheCapacityAndKeepsOrReplacesThePassword) {
  // The table is at its capacity of 10, which would stop an add.
  Fill(10);
  const std::string digest(Record(4).PasswordHash());
  ViewIdInput in = Valid("user4");
  // An empty password keeps the stored "pw" and its digest. Only the group changes.
  in.password = {};
  in.group = 9;
  ASSERT_TRUE(ModifyViewId(m_store, 4, in).changed) << "modify is not bound by the capacity";
  EXPECT_EQ(m_store.m_nViewIdCount, 10);
  EXPECT_EQ(Record(4).PasswordHash(), digest);
  EXPECT_EQ(Record(4).Password(), "pw");
  EXPECT_EQ(Record(4).GroupNumber(), 9);

  in.password = U("abc");
  // A new password replaces both the text and the digest, and the digest again starts with that of
  // "abc".
  ASSERT_TRUE(ModifyViewId(m_store, 4, in).changed);
  EXPECT_EQ(std::string(Record(4).PasswordHash()).substr(0, 16), "DD3976F9119C5AFB");
  EXPECT_EQ(Record(4).Password(), "abc");
}

TEST_F(ViewIdTable, ModifyChecks) {
  struct Case {
    const char* what;
    int count;
    int selected;
    ViewIdInput input;
    const char* message;  // nullptr: nothing happens, nothing is shown
  } cases[] = {
      {"empty list", 0, -1, Valid(), nullptr},
      {"no row selected", 3, -1, Valid(), kMsgViewIdSelectModify},
      {"row beyond the list", 3, 3, Valid(), kMsgViewIdSelectModify},
      {"no group", 3, 1, With(Valid(), [](ViewIdInput& i) { i.group = -1; }), kMsgViewIdSelectGroup},
      {"empty ID", 3, 1, With(Valid(), [](ViewIdInput& i) { i.id = {}; }), kMsgViewIdEmpty},
      {"long ID", 3, 1, With(Valid(), [](ViewIdInput& i) { i.id = QString(37, 'x'); }), kMsgViewIdTooLong},
      {"long password", 3, 1, With(Valid(), [](ViewIdInput& i) { i.password = QString(25, 'x'); }),
       kMsgViewIdPasswordTooLong},
      {"characters", 3, 1, With(Valid(), [](ViewIdInput& i) { i.id = U("a.b"); }), kMsgViewIdCharacters},
      {"another record's ID", 3, 1, Valid("user2"), kMsgViewIdDuplicate},
      {"long name", 3, 1, With(Valid(), [](ViewIdInput& i) { i.name = QString(80, 'n'); }),
       kMsgViewIdNameTooLong},
      {"new password with a character the code page lacks", 3, 1,
       With(Valid(), [](ViewIdInput& i) { i.password = U("pw\xf0\x9f\x98\x80"); }), kMsgPasswordBadCharacter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Fill(c.count);
    const std::vector<std::uint8_t> before(m_store.m_pViewIdTable.get(),
                                           m_store.m_pViewIdTable.get() + kViewIdStoreBytes);
    // A refused modify, like a refused add, must leave every byte. For "empty list" no message is
    // shown at all.
    const ViewIdEdit edit = ModifyViewId(m_store, c.selected, c.input);
    EXPECT_FALSE(edit.changed);
    EXPECT_EQ(edit.message, c.message ? U(c.message) : QString());
    EXPECT_EQ(0, std::memcmp(before.data(), m_store.m_pViewIdTable.get(), kViewIdStoreBytes));
  }
  SetUp();
  Fill(3);
  // Keeping a record's own ID is not counted as a duplicate.
  EXPECT_TRUE(ModifyViewId(m_store, 1, Valid("user1")).changed) << "its own ID is no duplicate";
}

TEST_F(ViewIdTable, GroupOutsideTheListShowsNoneAndModifyNeedsOne) {
  Fill(2);
  // Group 150 lies outside the 0 to 100 that add accepts.
  Put(1, "user1", 150);
  // The page shows group -1 and an empty password for this record. Saving it unchanged is refused
  // until a group is chosen.
  ViewIdInput shown = ViewIdInputOf(m_store, 1);
  EXPECT_EQ(shown.group, -1);
  EXPECT_TRUE(shown.password.isEmpty());
  EXPECT_EQ(shown.id, U("user1"));
  EXPECT_EQ(ModifyViewId(m_store, 1, shown).message, U(kMsgViewIdSelectGroup));
  shown.group = 3;
  EXPECT_TRUE(ModifyViewId(m_store, 1, shown).changed);
  EXPECT_EQ(Record(1).GroupNumber(), 3);
}

TEST_F(ViewIdTable, DeleteShiftsLaterRecordsAndZeroesTheVacatedSlot) {
  Fill(5);
  const std::vector<std::uint8_t> r0 = Slot(0), r2 = Slot(2), r3 = Slot(3), r4 = Slot(4);
  // Five slots hold records but the count says 4. Slot 4 lies beyond the count and must be left
  // alone.
  m_store.m_nViewIdCount = 4;
  // Deleting index 1 moves slots 2 and 3 down to 1 and 2, and then zeroes slot 3.
  ASSERT_TRUE(DeleteViewId(m_store, 1).changed);
  EXPECT_EQ(m_store.m_nViewIdCount, 3);
  EXPECT_EQ(Slot(0), r0);
  EXPECT_EQ(Slot(1), r2);
  EXPECT_EQ(Slot(2), r3);
  EXPECT_EQ(Slot(3), std::vector<std::uint8_t>(kViewIdRecordSize, 0))
      << "the deleted operator's password and digest must not stay behind the count";
  EXPECT_EQ(Slot(4), r4) << "a slot the delete does not vacate keeps its bytes";
  // Row numbers are 1-based positions: row 1, numbered 2, now holds user2.
  const std::vector<ViewIdRow> rows = ListViewIds(m_store);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].number, 2);
  EXPECT_EQ(rows[1].id, U("user2"));
  EXPECT_EQ(rows[2].number, 3);

  // -1 and 3, which now equals the count, both ask for a selection.
  EXPECT_EQ(DeleteViewId(m_store, -1).message, U(kMsgViewIdSelectDelete));
  EXPECT_EQ(DeleteViewId(m_store, 3).message, U(kMsgViewIdSelectDelete));
  m_store.m_nViewIdCount = 0;
  // With an empty list, delete changes nothing and shows no message.
  const ViewIdEdit none = DeleteViewId(m_store, 0);
  EXPECT_FALSE(none.changed);
  EXPECT_TRUE(none.message.isEmpty());
}

TEST(ViewIdCapacityLabel, ShowsTheCapacity) {
  // The capacity is shown inside the page's Korean label.
  EXPECT_EQ(ViewIdCapacityLabel(25), QString::fromUtf8("Max View ID : 25 개"));
}

}  // namespace
}  // namespace kolmara
