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

inline constexpr char kMsgWolMacEmpty[] = "MacAddress를 입력하세요.";
inline constexpr char kMsgWolMacFormat[] = "Mac Address Format error.";
inline constexpr char kMsgWolNameEmpty[] = "이름을 입력하세요.";
inline constexpr char kMsgWolLimit[] = "WOL 수량 제한입니다.";
inline constexpr char kMsgWolSelectModify[] = "수정할 WOL항목을 선택하세요.";
inline constexpr char kMsgWolSelectDelete[] = "삭제할 WOL항목을 선택하세요.";
inline constexpr char kMsgWolExportEmpty[] = "내보내기할 데이터가 없습니다.";
// The two fields hold 39 and 79 bytes of UTF-8: a longer text is refused
// rather than cut inside a character or written past its field.
inline constexpr char kMsgWolNameTooLong[] = "이름이 너무 깁니다. 39바이트(한글 13자) 이내로 입력하세요.";
inline constexpr char kMsgWolMacTooLong[] = "MAC Address가 너무 깁니다. 79바이트 이내로 입력하세요.";
// %1: the file's path.
inline constexpr char kMsgWolFileOpenFailed[] = "파일을 열 수 없습니다.\n%1";
inline constexpr char kMsgWolFileCreateFailed[] = "파일을 만들 수 없습니다.\n%1";
// A CSV of 99 lines of 127 bytes is under 13 KiB; anything near this bound
// is not a Wake-on-LAN list. %1: the file's path.
inline constexpr char kMsgWolFileTooLarge[] = "CSV 파일이 너무 큽니다. 1MB(1048576바이트) 이하의 파일만 불러올 수 있습니다.\n%1";
// An import that found no entry leaves the table as it was. %1: the number
// of lines left out.
inline constexpr char kMsgWolImportNothing[] =
    "불러올 수 있는 WOL 항목이 없습니다(건너뛴 줄 %1개). WOL 목록은 바뀌지 않았습니다.";
// %1: the number of lines left out.
inline constexpr char kMsgWolImportTooLong[] =
    "이름이 39바이트(한글 13자) 또는 MAC Address가 79바이트를 넘는 %1개 줄은 불러오지 않았습니다.";

inline constexpr int kMaxWolNameBytes = static_cast<int>(WolEntry::kNameWidth) - 1;
inline constexpr int kMaxWolMacBytes = static_cast<int>(WolEntry::kMacWidth) - 1;
// Import reads at most this many entries, whatever the table would hold.
inline constexpr int kWolImportCap = 99;

// The dialogs of export and import.
inline constexpr char kWolExportFilter[] = "WOL File(*.csv)";
inline constexpr char kWolExportName[] = "wol.csv";
inline constexpr char kWolExportSuffix[] = "csv";
inline constexpr char kWolImportFilter[] = "CSV (*.csv);;All (*.*)";

struct WolRow {
  int number = 0;  // 1-based
  QString name;
  QString mac;
};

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

struct WolImportResult {
  int taken = 0;          // the entries now in the table
  int skippedShort = 0;   // lines of 6 bytes or fewer, line end included
  int skippedPartial = 0; // no name, or a MAC text shorter than 7 bytes
  int skippedTooLong = 0; // a part beyond 63 bytes, or a text beyond its field
  int Skipped() const { return skippedShort + skippedPartial + skippedTooLong; }
};

// Replaces the table by the entries read from `file` (open for reading) by
// the page's rules: lines of at most 127 bytes (a longer one is read as
// several), CR LF taken as a line end, at most 99 entries. The slots keep
// their bytes behind the written texts.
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
// the first run of
// kWolNulRun NUL bytes. No text the page reads holds such a run (UTF-16 has
// at most three in a row); a sparse or zero-filled file is all of it.
inline constexpr int kWolNulRun = 8;
QByteArrayView WolCsvText(const QByteArray& bytes);

// Import from bytes already read (every run of a command reads its own
// copy). An import that takes no entry changes nothing: the count and the
// table stay as they were, and the caller sends nothing.
WolImportResult ImportWolCsvBytes(CGlobalData& store, const QByteArray& bytes);

}  // namespace kolmara
