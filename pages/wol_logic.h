#pragma once
// The Wake-on-LAN page's rules: what the list shows of the table, the checks
// of add and modify in their order with their messages, the edits of the
// store's table and the CSV files of export and import. Apart from the
// widgets so that the command-line client applies the same rules.
#include <QByteArray>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "connection/records.h"
#include "protocol/catalogue.h"

class QIODevice;

namespace kolmara {

class CGlobalData;

inline constexpr char kMsgWolMacEmpty[] = QT_TRANSLATE_NOOP("WolLogic", "MacAddress를 입력하세요.");
// Shows both forms a MAC text may take; add, modify and import refuse the
// same texts.
inline constexpr char kMsgWolMacFormat[] =
    QT_TRANSLATE_NOOP("WolLogic", "MAC Address 형식이 올바르지 않습니다. ab:39:22:44:12:aa 또는 ab-39-22-44-12-aa 형식으로 입력하세요.");
inline constexpr char kMsgWolNameEmpty[] = QT_TRANSLATE_NOOP("WolLogic", "이름을 입력하세요.");
inline constexpr char kMsgWolLimit[] = QT_TRANSLATE_NOOP("WolLogic", "WOL 수량 제한입니다.");
inline constexpr char kMsgWolSelectModify[] = QT_TRANSLATE_NOOP("WolLogic", "수정할 WOL항목을 선택하세요.");
inline constexpr char kMsgWolSelectDelete[] = QT_TRANSLATE_NOOP("WolLogic", "삭제할 WOL항목을 선택하세요.");
inline constexpr char kMsgWolExportEmpty[] = QT_TRANSLATE_NOOP("WolLogic", "내보내기할 데이터가 없습니다.");
// The two fields hold 39 and 79 bytes of UTF-8: a longer text is refused
// rather than cut inside a character or written past its field.
inline constexpr char kMsgWolNameTooLong[] = QT_TRANSLATE_NOOP("WolLogic", "이름이 너무 깁니다. 39바이트(한글 13자) 이내로 입력하세요.");
inline constexpr char kMsgWolMacTooLong[] = QT_TRANSLATE_NOOP("WolLogic", "MAC Address가 너무 깁니다. 79바이트 이내로 입력하세요.");
// %1: the file's path.
inline constexpr char kMsgWolFileOpenFailed[] = QT_TRANSLATE_NOOP("WolLogic", "파일을 열 수 없습니다.\n%1");
inline constexpr char kMsgWolFileCreateFailed[] = QT_TRANSLATE_NOOP("WolLogic", "파일을 만들 수 없습니다.\n%1");
// A CSV of 99 lines of 127 bytes is under 13 KiB; anything near this bound
// is not a Wake-on-LAN list. %1: the file's path.
inline constexpr char kMsgWolFileTooLarge[] =
    QT_TRANSLATE_NOOP("WolLogic", "CSV 파일이 너무 큽니다. 1MB(1048576바이트) 이하의 파일만 불러올 수 있습니다.\n%1");
// An import that found no entry leaves the table as it was. %1: the number
// of lines left out.
inline constexpr char kMsgWolImportNothing[] =
    QT_TRANSLATE_NOOP("WolLogic", "불러올 수 있는 WOL 항목이 없습니다(건너뛴 줄 %1개). WOL 목록은 바뀌지 않았습니다.");
// The import summary. %1: entries read; then one line per skipped line,
// at most kWolSkippedListed of them, and how many more there were.
inline constexpr char kMsgWolImportRead[] = QT_TRANSLATE_NOOP("WolLogic", "%1개 항목을 불러왔습니다.");
inline constexpr char kMsgWolImportSkipped[] = QT_TRANSLATE_NOOP("WolLogic", "건너뛴 줄 %1개:");
inline constexpr char kMsgWolImportSkippedLine[] = QT_TRANSLATE_NOOP("WolLogic", "%1번째 줄: %2");
inline constexpr char kMsgWolImportSkippedMore[] = QT_TRANSLATE_NOOP("WolLogic", "외 %1줄");
inline constexpr char kWolSkipTooLong[] = QT_TRANSLATE_NOOP("WolLogic", "너무 긴 줄");
inline constexpr char kWolSkipNoName[] = QT_TRANSLATE_NOOP("WolLogic", "이름 없음");
inline constexpr char kWolSkipNoMac[] = QT_TRANSLATE_NOOP("WolLogic", "MAC 없음");
inline constexpr char kWolSkipBadMac[] = QT_TRANSLATE_NOOP("WolLogic", "MAC 형식 오류");
inline constexpr char kWolSkipOverLimit[] = QT_TRANSLATE_NOOP("WolLogic", "수량 제한 초과");
inline constexpr int kWolSkippedListed = 10;

inline constexpr int kMaxWolNameBytes = static_cast<int>(WolEntry::kNameWidth) - 1;
inline constexpr int kMaxWolMacBytes = static_cast<int>(WolEntry::kMacWidth) - 1;
// Import reads at most this many entries, whatever the table would hold.
inline constexpr int kWolImportCap = 99;

// The dialogs of export and import.
inline constexpr char kWolExportFilter[] = QT_TRANSLATE_NOOP("WolLogic", "WOL File(*.csv)");
inline constexpr char kWolExportName[] = "wol.csv";
inline constexpr char kWolExportSuffix[] = "csv";
inline constexpr char kWolImportFilter[] = QT_TRANSLATE_NOOP("WolLogic", "CSV (*.csv);;All (*.*)");

struct WolRow {
  int number = 0;  // 1-based
  QString name;
  QString mac;
};

// Six pairs of hexadecimal digits separated by five ":" or five "-", one
// kind per text, nothing before or after: "ab:39:22:44:12:aa".
bool IsWolMacText(QStringView mac);

// Entries 0..count-1 of the store's table. The count is the device's header
// value; it is kept within 0..101 so that a wrong one never reads past the
// table.
std::vector<WolRow> ListWolEntries(const CGlobalData& store);

// The count as the table holds it: within 0..101.
std::int32_t WolCountOf(const CGlobalData& store);

struct WolEdit {
  bool changed = false;  // the table (and perhaps the count) changed
  QString message;       // the refusal; empty and unchanged: nothing to do
};

// Each checks in the page's order and stops at the first failure, leaving
// the table untouched. Only the name and MAC texts and their NULs are
// written; bytes 0..3 of an entry and the bytes behind a NUL keep what they
// held. `selected` is the selected row, -1 for none.
WolEdit AddWolEntry(CGlobalData& store, const QString& name, const QString& mac);
WolEdit ModifyWolEntry(CGlobalData& store, int selected, const QString& name, const QString& mac);
// The texts of the later entries move up by one; the old last slot keeps
// what it held.
WolEdit DeleteWolEntry(CGlobalData& store, int selected);

// The export file: "name, mac" per entry in the ANSI code page, each line
// ending in CR LF on every system.
QByteArray WolCsv(const CGlobalData& store);

enum class WolSkipReason {
  kTooLong,    // beyond 127 bytes, a part beyond 63, or a text beyond its field
  kNoName,
  kNoMac,      // no comma, or nothing after it
  kBadMac,     // not a MAC text by IsWolMacText
  kOverLimit,  // a good line after the 99th entry
};

struct WolSkippedLine {
  int line = 0;  // 1-based line number in the file
  WolSkipReason reason = WolSkipReason::kTooLong;
};

struct WolImportResult {
  int taken = 0;       // the entries now in the table
  bool utf8 = false;   // the file was read as UTF-8 rather than the code page
  std::vector<WolSkippedLine> skipped;  // in file order; blank lines are not listed
  int Skipped() const { return static_cast<int>(skipped.size()); }
  int Count(WolSkipReason reason) const;
};

// The reason as the summary names it, and as the client's JSON does
// ("too_long", "no_name", "no_mac", "bad_mac", "over_limit").
QString WolSkipReasonText(WolSkipReason reason);
const char* WolSkipReasonKey(WolSkipReason reason);

// What the page shows after an import and the client prints: entries read,
// then the skipped lines by number and reason, at most 10 of them.
QString WolImportSummary(const WolImportResult& result);

// Replaces the table by the entries of a CSV file's bytes by the page's
// rules: one entry per line (LF or CR LF), name, comma, MAC text; at most 99
// entries. A file that is valid UTF-8 and not plain ASCII is read as UTF-8
// (a byte-order mark is dropped), any other as the code page export writes.
// The slots keep their bytes behind the written texts.
WolImportResult ImportWolCsvBytes(CGlobalData& store, QByteArrayView file);
// The same for a whole open file.
WolImportResult ImportWolCsv(CGlobalData& store, QIODevice& file);

inline constexpr qint64 kMaxWolCsvBytes = 1024 * 1024;

// The bytes of an import file, read once: opened without blocking, a
// regular file of at most kMaxWolCsvBytes. Nothing, and the message that
// names the path, when it is not.
struct WolCsvFile {
  std::optional<QByteArray> bytes;
  QString message;
};
WolCsvFile ReadWolCsvFile(const QString& path);

// The part of an import file that is read: at most kMaxWolCsvBytes, up to
// the first run of kWolNulRun NUL bytes. No text the page reads holds such a run (UTF-16 has
// at most three in a row); a sparse or zero-filled file is all of it.
inline constexpr int kWolNulRun = 8;
QByteArrayView WolCsvText(const QByteArray& bytes);

// Import of a file's bytes already read (every run of a command reads its
// own copy): only WolCsvText of them counts. An import that takes no entry
// changes nothing: the count and the table stay as they were, and the
// caller sends nothing.
WolImportResult ImportWolCsvFile(CGlobalData& store, const QByteArray& bytes);

}  // namespace kolmara
