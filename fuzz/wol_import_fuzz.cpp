// Feeds arbitrary CSV files to the Wake-on-LAN import. Checks that the count
// is what was taken and at most 99, that every taken entry has a name and a
// MAC text that fit their fields, that nothing but the texts and their NULs
// was written (bytes 0..3 of each entry, the bytes behind the texts and the
// slots past the count keep what they held), and that the table exported
// and imported again comes back entry for entry. The import of a file's
// bytes stops at the first run of NUL bytes and at the size bound, and one
// that takes nothing leaves the table and its count as they were.
#include <QBuffer>
#include <QByteArray>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "connection/conversions.h"
#include "connection/global_data.h"
#include "connection/records.h"
#include "pages/wol_logic.h"

namespace {

using namespace kolmara;

#define CHECK(condition) \
  do {                   \
    if (!(condition)) __builtin_trap(); \
  } while (0)

// A recognisable byte in every position, so a stray write shows.
std::array<std::uint8_t, kWolTableSize> Pattern() {
  std::array<std::uint8_t, kWolTableSize> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 29));
  return bytes;
}

WolImportResult Import(CGlobalData& store, const QByteArray& bytes) {
  QByteArray copy = bytes;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  return ImportWolCsv(store, buffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::array<std::uint8_t, kWolTableSize> pattern = Pattern();
  static CGlobalData store;
  store.m_WolTable = pattern;
  store.m_nWolCount = 7;

  const WolImportResult r =
      Import(store, QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  CHECK(r.taken >= 0 && r.taken <= kWolImportCap);
  CHECK(store.m_nWolCount == r.taken);
  int lastLine = 0;
  for (const WolSkippedLine& l : r.skipped) {
    CHECK(l.line > lastLine);  // one reason per line, in file order
    lastLine = l.line;
  }

  // Slots past the count are untouched, all of them at once.
  const std::size_t used = static_cast<std::size_t>(r.taken) * kWolEntrySize;
  CHECK(std::memcmp(store.m_WolTable.data() + used, pattern.data() + used, kWolTableSize - used) == 0);
  for (int i = 0; i < r.taken; ++i) {
    const std::uint8_t* slot = store.m_WolTable.data() + i * kWolEntrySize;
    const std::uint8_t* was = pattern.data() + i * kWolEntrySize;
    const WolEntry e = WolEntry::FromBytes(slot);
    const std::size_t name = e.Name().size(), mac = e.MacText().size();
    CHECK(name >= 1 && name <= static_cast<std::size_t>(kMaxWolNameBytes));
    CHECK(mac >= 1 && mac <= static_cast<std::size_t>(kMaxWolMacBytes));
    CHECK(slot[WolEntry::kName + name] == 0 && slot[WolEntry::kMac + mac] == 0);
    // Written: the two texts and their NULs; the rest of the slot is as it was.
    const std::size_t nameEnd = WolEntry::kName + name + 1, macEnd = WolEntry::kMac + mac + 1;
    CHECK(std::memcmp(slot, was, WolEntry::kName) == 0);
    CHECK(std::memcmp(slot + nameEnd, was + nameEnd, WolEntry::kMac - nameEnd) == 0);
    CHECK(std::memcmp(slot + macEnd, was + macEnd, kWolEntrySize - macEnd) == 0);
  }

  // What export writes, import reads back. Every taken MAC text is six
  // hexadecimal pairs and every name fits its field, so nothing is left out
  // the second time. Code-page bytes that also happen to be valid UTF-8 are
  // read as UTF-8 and are not compared.
  const QByteArray csv = WolCsv(store);
  const std::array<std::uint8_t, kWolTableSize> first = store.m_WolTable;
  const WolImportResult again = Import(store, csv);
  if (again.utf8) return 0;
  CHECK(again.taken == r.taken);
  CHECK(again.skipped.empty());
  for (int i = 0; i < r.taken; ++i) {
    const WolEntry a = WolEntry::FromBytes(first.data() + i * kWolEntrySize);
    const WolEntry b = WolEntry::FromBytes(store.m_WolTable.data() + i * kWolEntrySize);
    CHECK(IsWolMacText(QString::fromUtf8(a.MacText().data(), a.MacText().size())));
    CHECK(a.Name() == b.Name());
    CHECK(a.MacText() == b.MacText());
  }

  // The import of a file's bytes: read only up to the first run of NUL bytes
  // and within the size bound, and an import that takes nothing changes
  // nothing at all (count and table as they were).
  const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QByteArrayView text = WolCsvText(input);
  CHECK(text.size() <= kMaxWolCsvBytes);
  CHECK(input.startsWith(text));
  CHECK(!text.contains(QByteArrayView(QByteArray(kWolNulRun, '\0'))));
  static CGlobalData bytesStore;
  bytesStore.m_WolTable = pattern;
  bytesStore.m_nWolCount = 7;
  const WolImportResult fromBytes = ImportWolCsvFile(bytesStore, input);
  if (fromBytes.taken == 0) {
    CHECK(bytesStore.m_nWolCount == 7);
    CHECK(bytesStore.m_WolTable == pattern);
  } else {
    // The same as importing the text before the cut: nothing behind it counts.
    store.m_WolTable = pattern;
    const WolImportResult cut = Import(store, text.toByteArray());
    CHECK(cut.taken == fromBytes.taken && cut.Skipped() == fromBytes.Skipped());
    CHECK(store.m_WolTable == bytesStore.m_WolTable && store.m_nWolCount == bytesStore.m_nWolCount);
  }
  // Input past the size bound is never read: the same lines behind a 1 MiB
  // run of short lines are not taken. Costly, so only for inputs that ask.
  if (size > 2 && data[0] == 'Z' && data[1] == 'Z') {
    // Lines whose name part is too long are left out before any conversion.
    const QByteArray skipped = QByteArray(100, 'n') + ",\n";
    QByteArray big = skipped.repeated(static_cast<qsizetype>(kMaxWolCsvBytes / skipped.size() + 1));
    big += input;
    CHECK(WolCsvText(big).size() == kMaxWolCsvBytes);
    bytesStore.m_nWolCount = 7;
    bytesStore.m_WolTable = pattern;
    const WolImportResult past = ImportWolCsvFile(bytesStore, big);
    CHECK(past.taken == 0 && bytesStore.m_nWolCount == 7 && bytesStore.m_WolTable == pattern);
  }
  return 0;
}
