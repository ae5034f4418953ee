#include "pages/wol_logic.h"

#include <QBuffer>
#include <QDir>
#include <QIODevice>
#include <algorithm>
#include <cstring>
#include <optional>

#include "connection/conversions.h"
#include "connection/file_io.h"
#include "connection/global_data.h"

namespace kolmara {
namespace {

// One line as the page has always read them: at most 127 bytes, the line
// end kept, CR LF read as LF.
constexpr int kLineBytes = 127;
// Room of each part of a line, and the cut applied after trimming.
constexpr int kPartBytes = 63;
constexpr int kPartCut = 60;
constexpr int kShortLine = 6;
constexpr int kShortMac = 7;

WolEdit Refused(const char* message) { return WolEdit{false, QString::fromUtf8(message)}; }

std::string_view View(const QByteArray& bytes) { return std::string_view(bytes.constData(), bytes.size()); }

// Five ':' or five '-'; what lies between them is not looked at.
bool MacSeparatorsOk(const QString& mac) {
  return mac.count(QLatin1Char(':')) == 5 || mac.count(QLatin1Char('-')) == 5;
}

QByteArray ThroughCodePage(const QString& text) { return AnsiToUtf8(View(WideToAnsiBytes(text))); }

// Writes both texts into entry `index`, after the field checks.
std::optional<QString> WriteEntry(CGlobalData& store, int index, const QByteArray& nameUtf8,
                                  const QByteArray& macUtf8) {
  if (nameUtf8.size() > kMaxWolNameBytes) return QString::fromUtf8(kMsgWolNameTooLong);
  if (macUtf8.size() > kMaxWolMacBytes) return QString::fromUtf8(kMsgWolMacTooLong);
  std::uint8_t* entry = store.WolEntry(static_cast<std::size_t>(index));
  WriteFieldTextOnly(entry + WolEntry::kName, WolEntry::kNameWidth, View(nameUtf8));
  WriteFieldTextOnly(entry + WolEntry::kMac, WolEntry::kMacWidth, View(macUtf8));
  return std::nullopt;
}

// Reads as a C runtime's text mode does: a CR LF pair is one LF, which
// counts as one byte of the 127. `line` is reused from line to line.
bool NextLine(QIODevice& in, QByteArray& line) {
  line.resize(kLineBytes + 1);
  const qint64 n = in.readLine(line.data(), kLineBytes + 1);
  if (n <= 0) return false;
  line.resize(n);
  if (line.endsWith('\r')) {
    char next = 0;
    if (in.peek(&next, 1) == 1 && next == '\n') {
      in.skip(1);
      line.back() = '\n';
    }
  } else if (line.endsWith("\r\n")) {
    line.chop(1);
    line.back() = '\n';
  }
  return true;
}

// Trimmed through UTF-16, then cut to 60 bytes of the code page, never
// inside a character.
QByteArray CleanPart(QByteArrayView part) {
  const QString text = AnsiToWide(std::string_view(part.data(), part.size())).trimmed();
  QByteArray ansi = WideToAnsiBytes(text);
  if (ansi.size() <= kPartCut) return ansi;
  const QList<uint> codes = text.toUcs4();
  QString kept;
  for (uint code : codes) {
    const QString next = kept + QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
    if (WideToAnsiBytes(next).size() > kPartCut) break;
    kept = next;
  }
  return WideToAnsiBytes(kept);
}

}  // namespace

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

WolEdit AddWolEntry(CGlobalData& store, const QString& nameTyped, const QString& macTyped) {
  QString name = nameTyped;
  name.remove(QLatin1Char(' '));
  name = name.trimmed();
  QString mac = macTyped;
  if (mac.isEmpty()) return Refused(kMsgWolMacEmpty);
  if (!MacSeparatorsOk(mac)) return Refused(kMsgWolMacFormat);
  mac.replace(QLatin1Char('-'), QLatin1Char(':'));
  if (name.isEmpty()) return Refused(kMsgWolNameEmpty);
  const std::int32_t count = WolCountOf(store);
  if (count >= static_cast<std::int32_t>(kWolEntries)) return Refused(kMsgWolLimit);
  if (auto tooLong = WriteEntry(store, count, ThroughCodePage(name), ThroughCodePage(mac)))
    return WolEdit{false, *tooLong};
  store.m_nWolCount = count + 1;
  return WolEdit{true, {}};
}

WolEdit ModifyWolEntry(CGlobalData& store, int selected, const QString& name, const QString& macTyped) {
  const std::int32_t count = WolCountOf(store);
  if (count <= 0) return {};
  if (selected < 0 || selected >= count) return Refused(kMsgWolSelectModify);
  if (name.isEmpty()) return Refused(kMsgWolNameEmpty);
  QString mac = macTyped;
  if (mac.isEmpty()) return Refused(kMsgWolMacEmpty);
  if (!MacSeparatorsOk(mac)) return Refused(kMsgWolMacFormat);
  mac.replace(QLatin1Char('-'), QLatin1Char(':'));
  if (auto tooLong = WriteEntry(store, selected, ThroughCodePage(name), ThroughCodePage(mac)))
    return WolEdit{false, *tooLong};
  return WolEdit{true, {}};
}

WolEdit DeleteWolEntry(CGlobalData& store, int selected) {
  const std::int32_t count = WolCountOf(store);
  if (count <= 0) return {};
  if (selected < 0 || selected >= count) return Refused(kMsgWolSelectDelete);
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

QByteArray WolCsv(const CGlobalData& store) {
  QByteArray out;
  for (const WolRow& row : ListWolEntries(store))
    out += WideToAnsiBytes(row.name) + ", " + WideToAnsiBytes(row.mac) + "\r\n";
  return out;
}

WolImportResult ImportWolCsv(CGlobalData& store, QIODevice& file) {
  WolImportResult result;
  store.m_nWolCount = 0;
  QByteArray line;
  QByteArray macJoined;
  while (result.taken < kWolImportCap && NextLine(file, line)) {
    if (line.size() <= kShortLine) {
      ++result.skippedShort;
      continue;
    }
    const qsizetype comma = line.indexOf(',');
    const QByteArrayView name = comma < 0 ? QByteArrayView(line) : QByteArrayView(line).first(comma);
    QByteArrayView mac = comma < 0 ? QByteArrayView() : QByteArrayView(line).sliced(comma + 1);
    if (mac.contains(',')) {
      macJoined = mac.toByteArray();
      macJoined.replace(",", "");
      mac = macJoined;
    }
    // Parts had 63 bytes of room; cutting there could split a character.
    if (name.size() > kPartBytes || mac.size() > kPartBytes) {
      ++result.skippedTooLong;
      continue;
    }
    const QByteArray nameAnsi = CleanPart(name);
    const QByteArray macAnsi = CleanPart(mac);
    if (nameAnsi.isEmpty() || macAnsi.size() < kShortMac) {
      ++result.skippedPartial;
      continue;
    }
    if (WriteEntry(store, result.taken, AnsiToUtf8(View(nameAnsi)), AnsiToUtf8(View(macAnsi)))) {
      ++result.skippedTooLong;
      continue;
    }
    store.m_nWolCount = ++result.taken;
  }
  return result;
}

WolCsvFile ReadWolCsvFile(const QString& path) {
  WolCsvFile f;
  ReadFailure why = ReadFailure::kNone;
  f.bytes = ReadRegularFile(path.toStdString(), kMaxWolCsvBytes, nullptr, &why);
  if (!f.bytes)
    f.message = QString::fromUtf8(why == ReadFailure::kTooLarge ? kMsgWolFileTooLarge : kMsgWolFileOpenFailed)
                    .arg(QDir::toNativeSeparators(path));
  return f;
}

QByteArrayView WolCsvText(const QByteArray& bytes) {
  // Bytes handed over from elsewhere than ReadWolCsvFile keep its bound too.
  const QByteArrayView all = QByteArrayView(bytes).first(std::min<qsizetype>(bytes.size(), kMaxWolCsvBytes));
  const qsizetype at = all.indexOf(QByteArrayView(QByteArray(kWolNulRun, '\0')));
  return at < 0 ? all : all.first(at);
}

WolImportResult ImportWolCsvBytes(CGlobalData& store, const QByteArray& bytes) {
  const std::int32_t count = store.m_nWolCount;
  const QByteArrayView text = WolCsvText(bytes);
  QByteArray copy = text.toByteArray();
  QBuffer in(&copy);
  in.open(QIODevice::ReadOnly);
  WolImportResult result = ImportWolCsv(store, in);
  // Entries are only written when taken, so with none the table is untouched.
  if (result.taken == 0) store.m_nWolCount = count;
  return result;
}

}  // namespace kolmara
