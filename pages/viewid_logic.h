#pragma once
// The view-ID page's rules: what the list shows of the table, the checks of
// add and modify in their order with their messages, and the edits of the
// store's table. Apart from the widgets so that the command-line client
// applies the same rules.
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "connection/records.h"
#include "protocol/catalogue.h"

namespace kolmara {

class CGlobalData;

// Lengths in bytes of the ANSI code page, except the name (UTF-8, its field).
inline constexpr int kMaxViewIdBytes = 36;
inline constexpr int kMaxViewIdPasswordBytes = 24;
inline constexpr int kMaxViewIdNameBytes = static_cast<int>(ViewIdRecord::kNameWidth) - 1;
inline constexpr int kViewIdGroupCount = 101;  // groups 0..100

inline constexpr char kMsgViewIdSelectGroup[] = QT_TRANSLATE_NOOP("ViewIdLogic", "GroupNumber을 선택하세요.");
inline constexpr char kMsgViewIdEmpty[] = QT_TRANSLATE_NOOP("ViewIdLogic", "아이디를 입력하세요.");
inline constexpr char kMsgViewIdPasswordEmpty[] = QT_TRANSLATE_NOOP("ViewIdLogic", "비밀번호를 입력하세요.");
inline constexpr char kMsgViewIdTooLong[] = QT_TRANSLATE_NOOP("ViewIdLogic", "아이디 길이 초과입니다.(36바이트)");
inline constexpr char kMsgViewIdPasswordTooLong[] = QT_TRANSLATE_NOOP("ViewIdLogic", "비밀번호 길이 초과입니다.(24바이트)");
inline constexpr char kMsgViewIdLimit[] = QT_TRANSLATE_NOOP("ViewIdLogic", "센터아이디 수의 제한입니다.");
inline constexpr char kMsgViewIdCharacters[] = QT_TRANSLATE_NOOP("ViewIdLogic", "아이디는 영문과 숫자만을 사용해야 합니다.");
inline constexpr char kMsgViewIdDuplicate[] = QT_TRANSLATE_NOOP("ViewIdLogic", "센터아이디 중복입니다.");
inline constexpr char kMsgViewIdSelectModify[] = QT_TRANSLATE_NOOP("ViewIdLogic", "수정할 센터아이디를 선택하세요.");
inline constexpr char kMsgViewIdSelectDelete[] = QT_TRANSLATE_NOOP("ViewIdLogic", "삭제할 센터아이디를 선택하세요.");
// The name field holds 79 bytes of UTF-8; a longer name is refused rather
// than cut inside a character or written into the group number behind it.
inline constexpr char kMsgViewIdNameTooLong[] = QT_TRANSLATE_NOOP("ViewIdLogic", "이름이 너무 깁니다. 79바이트(한글 26자) 이내로 입력하세요.");

// The password column, whatever the password.
inline constexpr char kViewIdPasswordMask[] = "**********";

// One row of the page's list.
struct ViewIdRow {
  int number = 0;       // 1-based
  QString id;           // UTF-8 shown through the ANSI code page
  QString name;         // likewise
  std::int32_t group = 0;
  int superUser = 0;    // the byte as a number, as the list column shows it
  bool noFileTransfer = false;
  bool noLogDelete = false;
  bool noServerControl = false;
  bool noRemoteControl = false;
};

// The valid records 0..N-1 of the store's table. A count below 0 lists
// nothing, and one above the store's 512 slots lists only those: the device
// chooses the count, the store's size is ours.
std::vector<ViewIdRow> ListViewIds(const CGlobalData& store);

// The page's capacity label, "Max View ID : %d 개".
QString ViewIdCapacityLabel(std::int32_t capacity);

// What the page's input fields hold.
struct ViewIdInput {
  QString id;        // as typed; trimmed by the checks
  QString password;  // as typed; empty keeps the stored one on modify
  QString name;
  int group = -1;    // the selected group entry, -1 when none is selected
  bool superUser = false;
  bool noFileTransfer = false;
  bool noLogDelete = false;
  bool noServerControl = false;
  bool noRemoteControl = false;
};

// The fields of record `index` as the page shows them on selection: ID and
// name through the code page, no password, and no group when the record's
// group lies outside 0..100. `index` must be a valid record.
ViewIdInput ViewIdInputOf(const CGlobalData& store, int index);

struct ViewIdEdit {
  bool changed = false;  // the table (and perhaps N) changed
  QString message;       // the refusal; empty and unchanged: nothing to do
};

// Each checks in the page's order and stops at the first failure, leaving
// the table and N untouched. Written texts copy the text and its NUL only;
// every other byte of the slot keeps what it held. `selected` is the
// selected row, -1 for none.
ViewIdEdit AddViewId(CGlobalData& store, const ViewIdInput& input);
ViewIdEdit ModifyViewId(CGlobalData& store, int selected, const ViewIdInput& input);
// Later records move down by one slot; the slot this vacates at the end
// becomes zero bytes. Slots before it keep their bytes.
ViewIdEdit DeleteViewId(CGlobalData& store, int selected);

// N as the table holds it: within 0..512.
std::int32_t ViewIdCountOf(const CGlobalData& store);

}  // namespace kolmara
