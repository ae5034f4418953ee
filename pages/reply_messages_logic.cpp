/*
 * Maps device notifications to the text shown to the administrator, and applies their data to the
 * shared store. DescribeReply chooses a message, and whether the window ends, from the per-code
 * rule table, with server time and login handled first. MessageIconOf works backwards from a shown
 * text to pick the box icon, so it must translate in the same contexts DescribeReply used.
 * ApplyNotificationToStore copies login results, device info, the view-ID and WOL tables and
 * device-notice values into CGlobalData.
 */
#include "pages/reply_messages_logic.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <algorithm>
#include <iterator>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>

#include "connection/global_data.h"
#include "connection/records.h"
#include "pages/login_logic.h"
#include "pages/productinfo_logic.h"
#include "pages/wol_logic.h"

namespace kolmara {
namespace {

// With kMax below, these span every int32, so a range using both covers any value the device
// sends.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Rules of one code are tried in order; the first that matches decides.
constexpr ReplyMessageRule kRules[] = {
    {kNotifyAdminChanged, 101, 101, false, QT_TRANSLATE_NOOP("ReplyMessages", "관리자 아이디/비밀번호가 변경 되었습니다."), false},

    {kNotifyViewIdWritten, 101, 101, false, QT_TRANSLATE_NOOP("ReplyMessages", "센터아이디가 설정 되었습니다."), false},
    {kNotifyViewIdWritten, kMin, kMax, true, QT_TRANSLATE_NOOP("ReplyMessages", "센터아이디 설정이 실패 하였습니다."), false},

    {kNotifyWolWritten, 101, 101, false, QT_TRANSLATE_NOOP("ReplyMessages", "WOL이 설정 되었습니다."), false},
    {kNotifyWolWritten, kMin, kMax, true, QT_TRANSLATE_NOOP("ReplyMessages", "WOL이 설정이 실패하였습니다."), false},

    {kNotifyDdnsCheck, 101, 101, false, QT_TRANSLATE_NOOP("ReplyMessages", "사용가능한 아이디입니다."), false},
    {kNotifyDdnsCheck, 102, 102, false, QT_TRANSLATE_NOOP("ReplyMessages", "해당 아이디는 이미 사용 중입니다."), false},
    {kNotifyDdnsCheck, 103, 103, false, QT_TRANSLATE_NOOP("ReplyMessages", "해당 맥어드레스가 이미 사용 중입니다."), false},
    {kNotifyDdnsCheck, kMin, kMax, true, QT_TRANSLATE_NOOP("ReplyMessages", "알 수 없는 에러입니다. 다시 시도하세요."), false},

    // Product registration at the two DDNS services, "net" and "com". The
    // texts are the device tool's own, odd spacing and full stops included.
    {kNotifyMacRegistered, 101, 101, false, QT_TRANSLATE_NOOP("ReplyMessages", "net - 제품 등록 성공입니다., com - 제품 등록 성공입니다."), false},
    {kNotifyMacRegistered, 401, 401, false, QT_TRANSLATE_NOOP("ReplyMessages", "net - 이미 등록됨., com - 이미 등록됨."), false},
    {kNotifyMacRegistered, 402, 402, false, QT_TRANSLATE_NOOP("ReplyMessages", "net -  제품 등록 실패입니다., com -  제품 등록 실패입니다."), false},
    {kNotifyMacRegistered, 403, 403, false, QT_TRANSLATE_NOOP("ReplyMessages", "net - 이미 등록됨.., com - 제품 등록 성공입니다."), false},
    {kNotifyMacRegistered, 404, 404, false, QT_TRANSLATE_NOOP("ReplyMessages", "net - 제품 등록 성공입니다., com - 이미 등록됨."), false},
    {kNotifyMacRegistered, 405, 405, false, QT_TRANSLATE_NOOP("ReplyMessages", "net - 제품 등록 실패입니다., com - 제품 등록 성공입니다."), false},
    {kNotifyMacRegistered, 406, 406, false, QT_TRANSLATE_NOOP("ReplyMessages", "net - 제품 등록 성공입니다., com - 제품 등록 실패입니다."), false},
    {kNotifyMacRegistered, 407, 407, false, QT_TRANSLATE_NOOP("ReplyMessages", "net - 제품 등록 실패입니다., com - 이미 등록됨."), false},
    {kNotifyMacRegistered, 408, 408, false, QT_TRANSLATE_NOOP("ReplyMessages", "net - 이미 등록됨., com - 제품 등록 실패입니다."), false},
    {kNotifyMacRegistered, kMin, kMax, true, QT_TRANSLATE_NOOP("ReplyMessages", "제품 등록에 실패했습니다.(Unknown Error)"), false},

    {kNotifyDdnsRegistered, 101, 101, false, QT_TRANSLATE_NOOP("ReplyMessages", "net - DDNS 등록 성공입니다, com - DDNS 등록 성공입니다"), false},
    {kNotifyDdnsRegistered, 401, 401, false, QT_TRANSLATE_NOOP("ReplyMessages", "net - 제품등록이 필요합니다., com - 제품등록이 필요합니다."), false},
    {kNotifyDdnsRegistered, 402, 402, false, QT_TRANSLATE_NOOP("ReplyMessages", "net - 이미 등록됨., com - 이미 등록됨."), false},
    {kNotifyDdnsRegistered, 403, 403, false, QT_TRANSLATE_NOOP("ReplyMessages", "net - DDNS 등록 성공입니다., com - 제품등록이 필요합니다."), false},
    {kNotifyDdnsRegistered, 404, 404, false, QT_TRANSLATE_NOOP("ReplyMessages", "net - 제품등록이 필요합니다., com - DDNS 등록 성공입니다."), false},
    {kNotifyDdnsRegistered, 405, 405, false, QT_TRANSLATE_NOOP("ReplyMessages", "net - DDNS 등록 성공입니다., com -  이미 등록됨."), false},
    {kNotifyDdnsRegistered, 406, 406, false, QT_TRANSLATE_NOOP("ReplyMessages", "net - 이미 등록됨., com - DDNS 등록 성공입니다."), false},
    {kNotifyDdnsRegistered, 407, 407, false, QT_TRANSLATE_NOOP("ReplyMessages", "net - DDNS 등록 실패., com - DDNS 등록 실패."), false},
    {kNotifyDdnsRegistered, 408, 408, false, QT_TRANSLATE_NOOP("ReplyMessages", "net - DDNS 등록 성공., com - DDNS 등록 실패."), false},
    {kNotifyDdnsRegistered, 409, 409, false, QT_TRANSLATE_NOOP("ReplyMessages", "net - 등록 실패., com - DDNS 등록 성공."), false},
    {kNotifyDdnsRegistered, kMin, kMax, true, QT_TRANSLATE_NOOP("ReplyMessages", "DDNS 등록에 실패했습니다. 다시 시도하세요."), false},

    // The update page shows the other stages in its status fields.
    {kNotifyUpdateStage, 98, 98, false, QT_TRANSLATE_NOOP("ReplyMessages", "Update 실패입니다. - Update 할 수 있는 버전이 아닙니다."), false},
    {kNotifyUpdateStage, 99, 99, false, QT_TRANSLATE_NOOP("ReplyMessages", "Update서버 연결 실패입니다. - 1"), false},

    {kNotifyDeviceNotice, 101, 101, false, QT_TRANSLATE_NOOP("ReplyMessages", "중계서버를 재시작 합니다."), true},
    {kNotifyDeviceNotice, 1001, 5499, false, QT_TRANSLATE_NOOP("ReplyMessages", "스케줄사용권한 설정이 변경되었습니다. 중계서버를 재시작해야 적용됩니다."), false},

    {kNotifyFirmwareUpdate, 0, 0, false, QT_TRANSLATE_NOOP("ReplyMessages", "펌웨어 업그레이드가 완료되었습니다. 서버가 재부팅됩니다."), true},
    {kNotifyFirmwareUpdate, 99, 99, false, QT_TRANSLATE_NOOP("ReplyMessages", "Update서버 연결 오류입니다."), false},

    {kNotifyNtpServer, kMin, kMax, true, QT_TRANSLATE_NOOP("ReplyMessages", "NTP Server가 설정되었습니다."), false},

    {kNotifyWebUpload, kMin, kMax, true, QT_TRANSLATE_NOOP("ReplyMessages", "WEB Page 업로드가 완료되었습니다."), false},

    {kNotifyFirmwareUpload, 0, 0, false, QT_TRANSLATE_NOOP("ReplyMessages", "Firmware 업로드가 완료되었습니다."), false},
    {kNotifyFirmwareUpload, 1, 1, false, QT_TRANSLATE_NOOP("ReplyMessages", "업로드한 Firmware의 platform이 장비와 일치하지 않습니다."), false},
    {kNotifyFirmwareUpload, 2, 2, false, QT_TRANSLATE_NOOP("ReplyMessages", "업로드한 Firmware의 파일크기 오류입니다."), false},
    {kNotifyFirmwareUpload, kMin, kMax, true, QT_TRANSLATE_NOOP("ReplyMessages", "Firmware 업로드가 실패하였습니다. - UNKNOWN"), false},

    {kNotifyConnectionEnded, kMin, kMax, true, kMsgConnectionClosed, true},
};

// The replies that report a success: their boxes show the information
// icon. Partial successes (one DDNS service of two) stay warnings.
struct InformationReply {
  NotifyCode code;
  // The from and to values bound the value inclusively; equal bounds name one value, e.g. 101
  // only.
  std::int32_t from;
  std::int32_t to;
};
// MessageIconOf checks this table with a rule's from value. An entry must therefore cover the from
// of the rule whose text it marks. The NTP and web-upload entries span kMin to kMax because their
// rules accept any value and start at kMin.
constexpr InformationReply kInformationReplies[] = {
    {kNotifyAdminChanged, 101, 101},   {kNotifyViewIdWritten, 101, 101},  {kNotifyWolWritten, 101, 101},
    {kNotifyDdnsCheck, 101, 101},      {kNotifyMacRegistered, 101, 101},  {kNotifyDdnsRegistered, 101, 101},
    {kNotifyFirmwareUpdate, 0, 0},     {kNotifyNtpServer, kMin, kMax},    {kNotifyWebUpload, kMin, kMax},
    {kNotifyFirmwareUpload, 0, 0},
};

// Six placeholders, which ServerTimeMessage fills with zero-padded numbers. MessageIconOf
// recognises a finished text by matching it back against this same format.
constexpr char kServerTimeFormat[] = QT_TRANSLATE_NOOP("ReplyMessages", "현재 서버의 시간은 %1-%2-%3 %4:%5:%6 입니다.");

bool IsInformationReply(NotifyCode code, std::int32_t value) {
  return std::any_of(std::begin(kInformationReplies), std::end(kInformationReplies),
                     [&](const InformationReply& r) { return r.code == code && value >= r.from && value <= r.to; });
}

// A text made from `format` with numbers for its %1, %2 ...
bool FromFormat(const QString& text, const QString& format) {
  // The format splits at a percent sign followed by one digit: "at %1:%2 now" gives the pieces "at
  // ", ":" and " now".
  const QStringList pieces = format.split(QRegularExpression(QStringLiteral("%\\d")));
  QStringList escaped;
  for (const QString& piece : pieces) escaped << QRegularExpression::escape(piece);
  // Each piece is escaped and each gap becomes one or more digits, anchored at both ends. "at
  // 07:05 now" then matches, while "at 07:05 now!" or a gap holding letters does not.
  const QRegularExpression whole(QStringLiteral("\\A") + escaped.join(QStringLiteral("\\d+")) + QStringLiteral("\\z"));
  return whole.match(text).hasMatch();
}

// The view-ID table as the store has always held it: the 101 slots a table
// carries at least are cleared first, so records of an earlier, longer
// table do not linger in them; slots past the body keep what they held.
void StoreViewIdTable(const Notification& n, CGlobalData& store) {
  // The cleared region is at the start of the table, and the copy below then overwrites whatever
  // part of it the new body covers.
  std::memset(store.m_pViewIdTable.get(), 0, kViewIdWireMinimum);
  // More than the store can hold is kept as 512; the reader dropped the rest.
  store.m_nViewIdCount = std::min<std::int32_t>(n.value, static_cast<std::int32_t>(kViewIdStoreSlots));
  // The copy is capped at kViewIdStoreBytes, the size the store holds.
  const std::size_t length = std::min(n.table->size(), kViewIdStoreBytes);
  // An empty body copies nothing, leaving only the cleared region.
  if (length > 0) std::memcpy(store.m_pViewIdTable.get(), n.table->data(), length);
}

void StoreWolTable(const Notification& n, CGlobalData& store) {
  // Readers index the table by this count: keep it inside the 101 entries.
  store.m_nWolCount = std::clamp<std::int32_t>(n.value, 0, static_cast<std::int32_t>(kWolEntries));
  // Unlike the view-ID table, nothing is cleared first, so bytes past a short body keep their
  // earlier contents.
  const std::size_t length = std::min(n.table->size(), kWolTableSize);
  std::memcpy(store.m_WolTable.data(), n.table->data(), length);
}

}  // namespace

// Exposes the whole table read-only, in the order rules are matched.
std::span<const ReplyMessageRule> ReplyMessageRules() { return kRules; }

// Every rule is checked, not only the first with this text, so a text listed under several rules
// gets the information icon if any of them is an information reply.
MessageIcon MessageIconOf(const QString& text) {
  for (const ReplyMessageRule& rule : kRules)
    // The text as shown: in the language chosen, which may not be the source's.
    if (rule.text && text == QCoreApplication::translate("ReplyMessages", rule.text) &&
        IsInformationReply(rule.code, rule.from))
      return MessageIcon::kInformation;
  // Texts built from a format are not in the rule table, so the server-time and WOL-import
  // messages are matched by shape, each translated in the context that built it.
  if (FromFormat(text, QCoreApplication::translate("ReplyMessages", kServerTimeFormat)) ||
      FromFormat(text, QCoreApplication::translate("WolLogic", kMsgWolImportRead)))
    return MessageIcon::kInformation;
  // Anything unrecognised, including every failure text, gets the warning icon.
  return MessageIcon::kWarning;
}

// Returns nothing when localtime_s or localtime_r reports failure.
std::optional<std::tm> LocalTimeOf(std::int32_t secondsSince1970) {
  // The time-zone state is the process's: one reader at a time, so that
  // several devices served at once (the client's --hosts) take turns.
  static std::mutex zone;
  std::lock_guard lock(zone);
  // tzset first: a changed TZ must be honoured, as the PC's own clock would be.
  tzset();
  // The 32-bit seconds widen to time_t, and negative values are times before 1970.
  const std::time_t t = secondsSince1970;
  std::tm local{};
#ifdef _WIN32
  if (localtime_s(&local, &t) != 0) return std::nullopt;
#else
  if (localtime_r(&t, &local) == nullptr) return std::nullopt;
#endif
  return local;
}

QString ServerTimeMessage(std::int32_t secondsSince1970) {
  // A time that cannot be converted yields an empty text.
  const std::optional<std::tm> time = LocalTimeOf(secondsSince1970);
  if (!time) return {};
  const std::tm& local = *time;
  // The year is stored minus 1900 and the month counts from 0, so both are corrected. Each field
  // is zero-padded to width 2, and the year to 4, e.g. tm_mon 0 and tm_mday 5 become 01 and 05.
  return QCoreApplication::translate("ReplyMessages", kServerTimeFormat)
      .arg(local.tm_year + 1900, 4, 10, QLatin1Char('0'))
      .arg(local.tm_mon + 1, 2, 10, QLatin1Char('0'))
      .arg(local.tm_mday, 2, 10, QLatin1Char('0'))
      .arg(local.tm_hour, 2, 10, QLatin1Char('0'))
      .arg(local.tm_min, 2, 10, QLatin1Char('0'))
      .arg(local.tm_sec, 2, 10, QLatin1Char('0'));
}

// When nothing matches, the result has an empty message and does not end the window, e.g. a code
// with no rules, or kNotifyDeviceNotice with 50, which falls in neither of its ranges.
ReplyOutcome DescribeReply(int code, std::int32_t value) {
  ReplyOutcome outcome;
  if (code == kNotifyServerTime) {  // the device clock, answer to command 24
    outcome.message = ServerTimeMessage(value);
    return outcome;
  }
  // A login reply only produces text on failure; a successful login has no message and does not
  // end the window.
  if (code == kNotifyLogin) {
    if (!LoginCapacity(value)) outcome.message = QCoreApplication::translate("LoginLogic", kMsgLoginFailed);
    return outcome;
  }
  for (const ReplyMessageRule& rule : kRules) {
    if (rule.code != code) continue;
    // Ranges are inclusive, and each group's anyValue rule stands last as a fallback. So
    // kNotifyDdnsCheck with 150 passes the 101, 102 and 103 rules and lands on the unknown-error
    // text.
    if (!rule.anyValue && (value < rule.from || value > rule.to)) continue;
    if (rule.text) outcome.message = QCoreApplication::translate("ReplyMessages", rule.text);
    // The endsWindow flag is copied whether or not the rule has text.
    outcome.endsWindow = rule.endsWindow;
    return outcome;
  }
  return outcome;
}

// A device notice means different things by range: 1 to 99 is a view-ID capacity, passed through
// unchanged.
std::optional<std::int32_t> DeviceNoticeCapacity(std::int32_t value) {
  if (value >= 1 && value <= 99) return value;
  return std::nullopt;
}

// 6001 to 10000 carries a connection limit offset by 6000, so 6032 gives 32; other values give
// nothing.
std::optional<std::int32_t> DeviceNoticeConnectionLimit(std::int32_t value) {
  if (value >= 6001 && value <= 10000) return value - 6000;
  return std::nullopt;
}

// Only writes the store; choosing a message is DescribeReply's part, and codes not listed here
// leave the store untouched.
void ApplyNotificationToStore(const Notification& n, CGlobalData& store) {
  switch (n.code) {
    case kNotifyLogin:
      // A failed login clears the logged-in flag but leaves the previous capacity in place.
      if (const std::optional<std::int32_t> capacity = LoginCapacity(n.value)) {
        store.m_nViewIdCapacity = *capacity;
        store.m_bLoggedIn = 1;
      } else {
        store.m_bLoggedIn = 0;
      }
      break;
    case kNotifyDeviceInfo:
      // A device-info notification without a block, like a table notification without a table
      // below, leaves the store unchanged.
      if (n.block) ApplyDeviceInfoToStore(DeviceInfoBlock::FromBytes(n.block->data()), store);
      break;
    case kNotifyViewIdTable:
      if (n.table) StoreViewIdTable(n, store);
      break;
    case kNotifyWolTable:
      if (n.table) StoreWolTable(n, store);
      break;
    case kNotifyDeviceNotice:
      // The two ranges do not overlap, so at most one field changes. The values 101 and 1001 to
      // 5499, which have messages in kRules, change neither.
      if (const auto capacity = DeviceNoticeCapacity(n.value))
        store.m_nViewIdCapacity = *capacity;
      else if (const auto limit = DeviceNoticeConnectionLimit(n.value))
        store.m_nConnectionLimit = *limit;
      break;
    default:
      break;
  }
}

}  // namespace kolmara
