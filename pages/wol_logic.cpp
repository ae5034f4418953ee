/*
 * Keeps the store's WOL table: listing, add, modify and delete of entries, CSV export, and CSV
 * import. Typed and imported text goes through the ANSI code page before it is stored as UTF-8, so
 * only characters that the code page holds reach the table. An import resets the count, then
 * writes each line that passes its checks into the next slot. Each refused line is recorded with
 * its line number and reason, which WolImportSummary turns into a message. ReadWolCsvFile reads
 * the file within a size bound, WolCsvText cuts the bytes at a run of NULs, and ImportWolCsvFile
 * puts the old count back when nothing was taken.
 */
#include "pages/wol_logic.h"

#include <QCoreApplication>
#include <QDir>
#include <QIODevice>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#include <optional>

#include "connection/bytes_view.h"
#include "connection/conversions.h"
#include "connection/file_io.h"
#include "connection/global_data.h"

namespace kolmara {
namespace {

// A line held at most 127 bytes of the code page, its line end counted as
// one; a longer one is left out whole rather than read as several.
constexpr int kLineBytes = 127;
// Room of each part of a line, and the cut applied after trimming.
constexpr int kPartBytes = 63;
// kPartBytes refuses a part before trimming; kPartCut then shortens what is left, after trimming.
constexpr int kPartCut = 60;
// The UTF-8 byte order mark.
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

// The table stays unchanged, and the message is the translated text.
WolEdit Refused(const char* message) { return WolEdit{false, QCoreApplication::translate("WolLogic", message)}; }

// Converts to the code page and back, so the stored UTF-8 matches what an import of the same text
// would store.
QByteArray ThroughCodePage(const QString& text) { return AnsiToUtf8(View(WideToAnsiBytes(text))); }

// Writes both texts into entry `index`, after the field checks.
std::optional<QString> WriteEntry(CGlobalData& store, int index, const QByteArray& nameUtf8,
                                  const QByteArray& macUtf8) {
  // Both lengths are checked before anything is written, so a refusal leaves the entry as it was.
  if (nameUtf8.size() > kMaxWolNameBytes) return QCoreApplication::translate("WolLogic", kMsgWolNameTooLong);
  if (macUtf8.size() > kMaxWolMacBytes) return QCoreApplication::translate("WolLogic", kMsgWolMacTooLong);
  // `index` may be the current count, for an append; the callers check it against the table's size
  // first.
  std::uint8_t* entry = store.WolEntry(static_cast<std::size_t>(index));
  WriteFieldTextOnly(entry + WolEntry::kName, WolEntry::kNameWidth, View(nameUtf8));
  WriteFieldTextOnly(entry + WolEntry::kMac, WolEntry::kMacWidth, View(macUtf8));
  return std::nullopt;
}

// UTF-8 only when it says something the code page reading would not: a
// file of plain ASCII reads the same either way.
bool ReadsAsUtf8(QByteArrayView file) {
  // A file of plain ASCII, or an empty one, returns false here.
  if (std::all_of(file.begin(), file.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return false;
  // Decodes the whole view; any invalid sequence sets the error flag.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(file);
  return !decoder.hasError();
}

// Trimmed through UTF-16, then cut to 60 bytes of the code page, never
// inside a character.
QByteArray CleanPart(QByteArrayView part) {
  // Example: a trimmed part of 70 ASCII characters keeps 60. If a two-byte character would take 59
  // bytes to 61, it is dropped, and 59 bytes are kept.
  const QString text = AnsiToWide(std::string_view(part.data(), part.size())).trimmed();
  QByteArray ansi = WideToAnsiBytes(text);
  if (ansi.size() <= kPartCut) return ansi;
  const QList<uint> codes = text.toUcs4();
  QString kept;
  for (uint code : codes) {
    // Each prefix is converted again, so a character's byte width in the code page decides where
    // the cut falls.
    const QString next = kept + QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
    if (WideToAnsiBytes(next).size() > kPartCut) break;
    kept = next;
  }
  return WideToAnsiBytes(kept);
}

}  // namespace

// A negative count gives 0, and one above kWolEntries gives kWolEntries.
std::int32_t WolCountOf(const CGlobalData& store) {
  return std::clamp<std::int32_t>(store.m_nWolCount, 0, kWolEntries);
}

std::vector<WolRow> ListWolEntries(const CGlobalData& store) {
  const std::int32_t count = WolCountOf(store);
  std::vector<WolRow> rows;
  rows.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    const WolEntry e = WolEntry::FromBytes(store.m_WolTable.data() + i * kWolEntrySize);
    rows.push_back(WolRow{i + 1, Utf8ToWide(e.Name()), Utf8ToWide(e.MacText())});
  }
  return rows;
}

// The order of the checks sets which message is shown first: MAC empty, MAC format, name empty,
// table full, then the byte lengths.
WolEdit AddWolEntry(CGlobalData& store, const QString& nameTyped, const QString& macTyped) {
  QString name = nameTyped;
  // Removes spaces anywhere in the name; trimmed() then removes other white space at the ends.
  name.remove(QLatin1Char(' '));
  name = name.trimmed();
  QString mac = macTyped;
  if (mac.isEmpty()) return Refused(kMsgWolMacEmpty);
  if (!IsWolMacText(mac)) return Refused(kMsgWolMacFormat);
  // Dashes become colons, so "00-11-22-33-44-55" is stored as "00:11:22:33:44:55".
  mac.replace(QLatin1Char('-'), QLatin1Char(':'));
  if (name.isEmpty()) return Refused(kMsgWolNameEmpty);
  const std::int32_t count = WolCountOf(store);
  if (count >= static_cast<std::int32_t>(kWolEntries)) return Refused(kMsgWolLimit);
  if (auto tooLong = WriteEntry(store, count, ThroughCodePage(name), ThroughCodePage(mac)))
    return WolEdit{false, *tooLong};
  // The count is raised only after the write succeeds.
  store.m_nWolCount = count + 1;
  return WolEdit{true, {}};
}

WolEdit ModifyWolEntry(CGlobalData& store, int selected, const QString& name, const QString& macTyped) {
  const std::int32_t count = WolCountOf(store);
  // An empty table returns no change and no message, so there is nothing to report.
  if (count <= 0) return {};
  if (selected < 0 || selected >= count) return Refused(kMsgWolSelectModify);
  if (name.isEmpty()) return Refused(kMsgWolNameEmpty);
  QString mac = macTyped;
  if (mac.isEmpty()) return Refused(kMsgWolMacEmpty);
  if (!IsWolMacText(mac)) return Refused(kMsgWolMacFormat);
  mac.replace(QLatin1Char('-'), QLatin1Char(':'));
  if (auto tooLong = WriteEntry(store, selected, ThroughCodePage(name), ThroughCodePage(mac)))
    return WolEdit{false, *tooLong};
  return WolEdit{true, {}};
}

WolEdit DeleteWolEntry(CGlobalData& store, int selected) {
  const std::int32_t count = WolCountOf(store);
  if (count <= 0) return {};
  if (selected < 0 || selected >= count) return Refused(kMsgWolSelectDelete);
  // The table is copied first, so the later entries are read from the copy while they are written
  // into earlier slots. Example: deleting entry 1 of 3 writes entry 0 to slot 0 and entry 2 to
  // slot 1, and the count becomes 2.
  const std::array<std::uint8_t, kWolTableSize> copy = store.m_WolTable;
  int written = 0;
  for (int i = 0; i < count; ++i) {
    if (i == selected) continue;
    const WolEntry e = WolEntry::FromBytes(copy.data() + i * kWolEntrySize);
    std::uint8_t* entry = store.WolEntry(static_cast<std::size_t>(written));
    WriteFieldTextOnly(entry + WolEntry::kName, WolEntry::kNameWidth, e.Name());
    WriteFieldTextOnly(entry + WolEntry::kMac, WolEntry::kMacWidth, e.MacText());
    ++written;
  }
  store.m_nWolCount = written;
  return WolEdit{true, {}};
}

// Each line is "name, mac" and CRLF, in code-page bytes. An import splits at the first comma and
// trims each part, so the file reads back.
QByteArray WolCsv(const CGlobalData& store) {
  QByteArray out;
  for (const WolRow& row : ListWolEntries(store))
    out += WideToAnsiBytes(row.name) + ", " + WideToAnsiBytes(row.mac) + "\r\n";
  return out;
}

int WolImportResult::Count(WolSkipReason reason) const {
  return static_cast<int>(
      std::count_if(skipped.begin(), skipped.end(), [reason](const WolSkippedLine& l) { return l.reason == reason; }));
}

QString WolSkipReasonText(WolSkipReason reason) {
  switch (reason) {
    case WolSkipReason::kTooLong: return QCoreApplication::translate("WolLogic", kWolSkipTooLong);
    case WolSkipReason::kNoName: return QCoreApplication::translate("WolLogic", kWolSkipNoName);
    case WolSkipReason::kNoMac: return QCoreApplication::translate("WolLogic", kWolSkipNoMac);
    case WolSkipReason::kBadMac: return QCoreApplication::translate("WolLogic", kWolSkipBadMac);
    case WolSkipReason::kOverLimit: return QCoreApplication::translate("WolLogic", kWolSkipOverLimit);
  }
  return {};
}

// These keys are not translated, unlike WolSkipReasonText. A value outside the enum gives an empty
// key.
const char* WolSkipReasonKey(WolSkipReason reason) {
  switch (reason) {
    case WolSkipReason::kTooLong: return "too_long";
    case WolSkipReason::kNoName: return "no_name";
    case WolSkipReason::kNoMac: return "no_mac";
    case WolSkipReason::kBadMac: return "bad_mac";
    case WolSkipReason::kOverLimit: return "over_limit";
  }
  return "";
}

// The summary gives the taken count, then the skipped count, then at most kWolSkippedListed
// skipped lines with their numbers and reasons, then how many more were not listed.
QString WolImportSummary(const WolImportResult& result) {
  QString text = QCoreApplication::translate("WolLogic", kMsgWolImportRead).arg(result.taken);
  if (result.skipped.empty()) return text;
  text += u'\n' + QCoreApplication::translate("WolLogic", kMsgWolImportSkipped).arg(result.Skipped());
  const int listed = std::min(result.Skipped(), kWolSkippedListed);
  for (int i = 0; i < listed; ++i) {
    const WolSkippedLine& l = result.skipped[static_cast<std::size_t>(i)];
    text += u'\n' + QCoreApplication::translate("WolLogic", kMsgWolImportSkippedLine).arg(l.line).arg(WolSkipReasonText(l.reason));
  }
  if (result.Skipped() > listed) text += u'\n' + QCoreApplication::translate("WolLogic", kMsgWolImportSkippedMore).arg(result.Skipped() - listed);
  return text;
}

// Exactly 17 characters: pairs of hex digits in either case, with the separator at positions 2, 5,
// 8, 11 and 14. That separator must match the one at index 2, so a text mixing ':' and '-' fails.
bool IsWolMacText(QStringView mac) {
  if (mac.size() != 17) return false;
  const QChar separator = mac[2];
  if (separator != u':' && separator != u'-') return false;
  for (qsizetype i = 0; i < mac.size(); ++i) {
    const char16_t c = mac[i].unicode();
    if (i % 3 == 2) {
      if (c != separator.unicode()) return false;
    } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
      return false;
    }
  }
  return true;
}

WolImportResult ImportWolCsvBytes(CGlobalData& store, QByteArrayView file) {
  WolImportResult result;
  // Entries are written again from slot 0, whatever the table held.
  store.m_nWolCount = 0;
  // The BOM is removed only when the whole file decodes as UTF-8. Otherwise its bytes stay at the
  // start of the first line.
  if (file.startsWith(QByteArrayView(kUtf8Bom)) && ReadsAsUtf8(file)) {
    file = file.sliced(3);
    result.utf8 = true;
  } else {
    result.utf8 = ReadsAsUtf8(file);
  }
  QByteArray macJoined;
  int number = 0;
  const auto skip = [&result, &number](WolSkipReason reason) { result.skipped.push_back({number, reason}); };
  // `number` counts every line, blank ones included, so the reported numbers match the file. A
  // final '\n' makes no extra empty line, because the loop ends when `start` reaches the size.
  for (qsizetype start = 0; start < file.size();) {
    qsizetype end = file.indexOf('\n', start);
    if (end < 0) end = file.size();
    QByteArrayView raw = file.sliced(start, end - start);
    start = end + 1;
    ++number;
    if (raw.endsWith('\r')) raw.chop(1);
    // The rules below count bytes of the code page, whichever way the file
    // was written.
    const QByteArray line = result.utf8 ? WideToAnsiBytes(QString::fromUtf8(raw)) : raw.toByteArray();
    // Blank lines are passed over without being recorded as skipped.
    if (AnsiToWide(View(line)).trimmed().isEmpty()) continue;
    // At most 126 bytes of text are taken, which makes 127 with the line end counted as one.
    if (line.size() >= kLineBytes) {
      skip(WolSkipReason::kTooLong);
      continue;
    }
    // With no comma, the whole line is the name, and the empty MAC is refused later as missing.
    const qsizetype comma = line.indexOf(',');
    const QByteArrayView name = comma < 0 ? QByteArrayView(line) : QByteArrayView(line).first(comma);
    QByteArrayView mac = comma < 0 ? QByteArrayView() : QByteArrayView(line).sliced(comma + 1);
    // Later commas are removed from the MAC part. For example, "pc,00:11:22:33:44:55,x" gives
    // "00:11:22:33:44:55x", which fails as a bad MAC.
    if (mac.contains(',')) {
      macJoined = mac.toByteArray();
      macJoined.replace(",", "");
      mac = macJoined;
    }
    // Parts had 63 bytes of room; cutting there could split a character.
    if (name.size() > kPartBytes || mac.size() > kPartBytes) {
      skip(WolSkipReason::kTooLong);
      continue;
    }
    const QByteArray nameAnsi = CleanPart(name);
    const QByteArray macAnsi = CleanPart(mac);
    if (nameAnsi.isEmpty()) {
      skip(WolSkipReason::kNoName);
      continue;
    }
    if (macAnsi.isEmpty()) {
      skip(WolSkipReason::kNoMac);
      continue;
    }
    // Latin-1 maps each non-ASCII byte to a character that is not a hex digit, so such a MAC
    // fails.
    if (!IsWolMacText(QString::fromLatin1(macAnsi))) {
      skip(WolSkipReason::kBadMac);
      continue;
    }
    // Lines past the cap are still checked. Only the ones that would otherwise be taken are
    // recorded as over the limit.
    if (result.taken >= kWolImportCap) {
      skip(WolSkipReason::kOverLimit);
      continue;
    }
    if (WriteEntry(store, result.taken, AnsiToUtf8(View(nameAnsi)), AnsiToUtf8(View(macAnsi)))) {
      skip(WolSkipReason::kTooLong);
      continue;
    }
    // The store's count follows each entry as it is taken, so it always equals the number of
    // entries written.
    store.m_nWolCount = ++result.taken;
  }
  return result;
}

// Reads whatever the device still holds and passes it on without WolCsvText's bound or its cut at
// NULs.
WolImportResult ImportWolCsv(CGlobalData& store, QIODevice& file) {
  const QByteArray bytes = file.readAll();
  return ImportWolCsvBytes(store, bytes);
}

WolCsvFile ReadWolCsvFile(const QString& path) {
  WolCsvFile f;
  ReadFailure why = ReadFailure::kNone;
  // On failure, `why` decides between the too-large message and the open-failed one. The path is
  // shown with native separators.
  f.bytes = ReadRegularFile(path.toStdString(), kMaxWolCsvBytes, nullptr, &why);
  if (!f.bytes)
    f.message = QCoreApplication::translate("WolLogic", why == ReadFailure::kTooLarge ? kMsgWolFileTooLarge : kMsgWolFileOpenFailed)
                    .arg(QDir::toNativeSeparators(path));
  return f;
}

QByteArrayView WolCsvText(const QByteArray& bytes) {
  // Bytes handed over from elsewhere than ReadWolCsvFile keep its bound too.
  const QByteArrayView all = QByteArrayView(bytes).first(std::min<qsizetype>(bytes.size(), kMaxWolCsvBytes));
  // Only the text before the first run of kWolNulRun NUL bytes is kept.
  const qsizetype at = all.indexOf(QByteArrayView(QByteArray(kWolNulRun, '\0')));
  return at < 0 ? all : all.first(at);
}

WolImportResult ImportWolCsvFile(CGlobalData& store, const QByteArray& bytes) {
  // ImportWolCsvBytes sets the count to 0 first. Putting the old count back means a file with no
  // valid line leaves the table as it was.
  const std::int32_t count = store.m_nWolCount;
  WolImportResult result = ImportWolCsvBytes(store, WolCsvText(bytes));
  // Entries are only written when taken, so with none the table is untouched.
  if (result.taken == 0) store.m_nWolCount = count;
  return result;
}

}  // namespace kolmara
