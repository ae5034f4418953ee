#include "pages/viewid_logic.h"

#include <QCoreApplication>

#include "pages/account_logic.h"

#include <algorithm>
#include <cstring>

#include "connection/bytes_view.h"
#include "connection/conversions.h"
#include "connection/global_data.h"
#include "connection/records.h"

namespace kolmara {
namespace {

// The list shows IDs and names through the ANSI code page, so characters it
// lacks appear as '?', as they did when they were typed.
QString ShownText(std::string_view utf8) {
  const std::optional<QByteArray> ansi = Utf8ToAnsi(utf8);
  if (!ansi) return QString();
  return AnsiToWide(View(*ansi));
}

ViewIdEdit Refused(const QString& message) { return ViewIdEdit{false, message}; }
ViewIdEdit Refused(const char* message) { return Refused(QCoreApplication::translate("ViewIdLogic", message)); }

bool OnlyLettersAndDigits(const QByteArray& ansi) {
  return std::all_of(ansi.begin(), ansi.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

// Whether another valid record than `except` already has this ID, compared
// byte for byte, letter case included.
bool IdTaken(const CGlobalData& store, std::string_view idUtf8, int except) {
  const std::int32_t count = ViewIdCountOf(store);
  for (std::int32_t i = 0; i < count; ++i) {
    if (i == except) continue;
    if (ViewIdRecord::FromBytes(store.m_pViewIdTable.get() + i * kViewIdRecordSize).Id() == idUtf8) return true;
  }
  return false;
}

// What add and modify write, converted once the checks are through.
struct Converted {
  QByteArray idUtf8;
  QByteArray nameUtf8;
  QByteArray passwordAnsi;
};

// The name goes through the code page first, so characters it lacks are
// stored as '?', as the list would show them anyway.
bool ConvertName(const QString& name, QByteArray& utf8) {
  const QByteArray ansi = WideToAnsiBytes(name);
  utf8 = AnsiToUtf8(View(ansi));
  return utf8.size() <= kMaxViewIdNameBytes;
}

void WriteRecord(std::uint8_t* slot, const ViewIdInput& input, const Converted& c, bool password) {
  ViewIdRecord r = ViewIdRecord::FromBytes(slot);
  // The lengths are checked above; every field has room for its text.
  r.SetId(View(c.idUtf8));
  r.SetName(View(c.nameUtf8));
  if (password) {
    r.SetPasswordHash(ViewIdPasswordDigest(View(c.passwordAnsi)));
    r.SetPassword(View(c.passwordAnsi));
  }
  r.SetSuperUser(input.superUser);
  r.SetNoFileTransfer(input.noFileTransfer);
  r.SetNoLogDelete(input.noLogDelete);
  r.SetNoServerControl(input.noServerControl);
  r.SetNoRemoteControl(input.noRemoteControl);
  r.SetGroupNumber(input.group);
  r.CopyTo(slot);
}

bool GroupSelected(int group) { return group >= 0 && group < kViewIdGroupCount; }

}  // namespace

std::int32_t ViewIdCountOf(const CGlobalData& store) {
  return std::clamp<std::int32_t>(store.m_nViewIdCount, 0, kViewIdStoreSlots);
}

std::vector<ViewIdRow> ListViewIds(const CGlobalData& store) {
  const std::int32_t count = ViewIdCountOf(store);
  std::vector<ViewIdRow> rows;
  rows.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    const ViewIdRecord r = ViewIdRecord::FromBytes(store.m_pViewIdTable.get() + i * kViewIdRecordSize);
    ViewIdRow row;
    row.number = i + 1;
    row.id = ShownText(r.Id());
    row.name = ShownText(r.Name());
    row.group = r.GroupNumber();
    row.superUser = r.SuperUser();
    row.noFileTransfer = r.NoFileTransfer() != 0;
    row.noLogDelete = r.NoLogDelete() != 0;
    row.noServerControl = r.NoServerControl() != 0;
    row.noRemoteControl = r.NoRemoteControl() != 0;
    rows.push_back(std::move(row));
  }
  return rows;
}

QString ViewIdCapacityLabel(std::int32_t capacity) {
  return QCoreApplication::translate("ViewIdLogic", "Max View ID : %1 개").arg(capacity);
}

ViewIdInput ViewIdInputOf(const CGlobalData& store, int index) {
  const ViewIdRecord r = ViewIdRecord::FromBytes(store.m_pViewIdTable.get() + index * kViewIdRecordSize);
  ViewIdInput in;
  in.id = ShownText(r.Id());
  in.name = ShownText(r.Name());
  in.group = GroupSelected(r.GroupNumber()) ? r.GroupNumber() : -1;
  in.superUser = r.SuperUser() != 0;
  in.noFileTransfer = r.NoFileTransfer() != 0;
  in.noLogDelete = r.NoLogDelete() != 0;
  in.noServerControl = r.NoServerControl() != 0;
  in.noRemoteControl = r.NoRemoteControl() != 0;
  return in;
}

ViewIdEdit AddViewId(CGlobalData& store, const ViewIdInput& input) {
  const QByteArray idAnsi = WideToAnsiBytes(input.id.trimmed());
  const QByteArray passwordAnsi = WideToAnsiBytes(input.password);
  const std::int32_t count = ViewIdCountOf(store);
  if (!GroupSelected(input.group)) return Refused(kMsgViewIdSelectGroup);
  if (idAnsi.isEmpty()) return Refused(kMsgViewIdEmpty);
  if (input.password.isEmpty()) return Refused(kMsgViewIdPasswordEmpty);
  if (idAnsi.size() > kMaxViewIdBytes) return Refused(kMsgViewIdTooLong);
  if (passwordAnsi.size() > kMaxViewIdPasswordBytes) return Refused(kMsgViewIdPasswordTooLong);
  // The store's 512 slots bound N as well, whatever capacity was reported.
  if (count >= store.m_nViewIdCapacity || count >= static_cast<std::int32_t>(kViewIdStoreSlots))
    return Refused(kMsgViewIdLimit);
  if (!OnlyLettersAndDigits(idAnsi)) return Refused(kMsgViewIdCharacters);
  Converted c{AnsiToUtf8(View(idAnsi)), {}, passwordAnsi};
  if (IdTaken(store, View(c.idUtf8), -1)) return Refused(kMsgViewIdDuplicate);
  if (!ConvertName(input.name, c.nameUtf8)) return Refused(kMsgViewIdNameTooLong);
  // Checked last, so every other refusal keeps its turn: a character the code
  // page lacks would be stored as "?", and two different passwords would
  // then open the same account.
  if (!FitsAnsiCodePage(input.password)) return Refused(QCoreApplication::translate("AccountLogic", kMsgPasswordBadCharacter));

  WriteRecord(store.ViewIdSlot(static_cast<std::size_t>(count)), input, c, true);
  store.m_nViewIdCount = count + 1;
  return ViewIdEdit{true, {}};
}

ViewIdEdit ModifyViewId(CGlobalData& store, int selected, const ViewIdInput& input) {
  const std::int32_t count = ViewIdCountOf(store);
  if (count <= 0) return {};
  if (selected < 0 || selected >= count) return Refused(kMsgViewIdSelectModify);
  const QByteArray idAnsi = WideToAnsiBytes(input.id.trimmed());
  const QByteArray passwordAnsi = WideToAnsiBytes(input.password);
  if (!GroupSelected(input.group)) return Refused(kMsgViewIdSelectGroup);
  if (idAnsi.isEmpty()) return Refused(kMsgViewIdEmpty);
  if (idAnsi.size() > kMaxViewIdBytes) return Refused(kMsgViewIdTooLong);
  if (passwordAnsi.size() > kMaxViewIdPasswordBytes) return Refused(kMsgViewIdPasswordTooLong);
  if (!OnlyLettersAndDigits(idAnsi)) return Refused(kMsgViewIdCharacters);
  Converted c{AnsiToUtf8(View(idAnsi)), {}, passwordAnsi};
  if (IdTaken(store, View(c.idUtf8), selected)) return Refused(kMsgViewIdDuplicate);
  if (!ConvertName(input.name, c.nameUtf8)) return Refused(kMsgViewIdNameTooLong);
  if (!FitsAnsiCodePage(input.password)) return Refused(QCoreApplication::translate("AccountLogic", kMsgPasswordBadCharacter));

  WriteRecord(store.ViewIdSlot(static_cast<std::size_t>(selected)), input, c, !input.password.isEmpty());
  return ViewIdEdit{true, {}};
}

ViewIdEdit DeleteViewId(CGlobalData& store, int selected) {
  const std::int32_t count = ViewIdCountOf(store);
  if (count <= 0) return {};
  if (selected < 0 || selected >= count) return Refused(kMsgViewIdSelectDelete);
  std::uint8_t* table = store.m_pViewIdTable.get();
  std::memmove(table + selected * kViewIdRecordSize, table + (selected + 1) * kViewIdRecordSize,
               static_cast<std::size_t>(count - 1 - selected) * kViewIdRecordSize);
  // The vacated slot still travels with the table and lands in backups:
  // the deleted operator's password and digest must not stay behind it.
  std::memset(table + (count - 1) * kViewIdRecordSize, 0, kViewIdRecordSize);
  store.m_nViewIdCount = count - 1;
  return ViewIdEdit{true, {}};
}

}  // namespace kolmara
