// Feeds arbitrary file heads to the firmware image header reader, and what
// it read to the page's texts and the edition tables. Checks against a plain
// reading of the same bytes: every text is the bytes of its span up to the
// first NUL (or the span's end), never anything past the 1172 bytes, and the
// kind and edition follow the first byte. The last bytes of an input also
// serve as a device name for the edition tables.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "connection/records.h"
#include "pages/firmware_logic.h"

namespace {

using kolmara::FirmwareImageHeader;

void Check(bool condition) {
  if (!condition) std::abort();
}

// The field as a plain loop reads it from the input, zero-padded.
std::string Expected(const std::uint8_t* data, std::size_t size, std::size_t offset, std::size_t width) {
  std::string text;
  for (std::size_t i = offset; i < offset + width; ++i) {
    const std::uint8_t b = i < size ? data[i] : 0;
    if (b == 0) break;
    text.push_back(static_cast<char>(b));
  }
  return text;
}

void CheckField(const FirmwareImageHeader& h, const std::uint8_t* data, std::size_t size, std::size_t offset,
                std::size_t width, std::string_view got) {
  Check(got == Expected(data, size, offset, width));
  const auto* begin = reinterpret_cast<const char*>(h.bytes.data());
  Check(got.empty() || (got.data() == begin + offset && got.size() <= width));
  Check(got.find('\0') == std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const FirmwareImageHeader h = FirmwareImageHeader::FromPrefix(data, size);
  const std::uint8_t first = size > 0 ? data[0] : 0;
  Check((h.Kind() == kolmara::FirmwareImageKind::kFlashbin) == (first == 'F'));
  const kolmara::FirmwareEdition edition = h.Edition();
  Check((edition == kolmara::FirmwareEdition::kUnknown) == (first != 'E' && first != 'O' && first != 'S'));
  Check(kolmara::EditionFromName(kolmara::EditionName(edition)) == edition);

  CheckField(h, data, size, FirmwareImageHeader::kServer, FirmwareImageHeader::kServerWidth, h.ServerVersion());
  CheckField(h, data, size, FirmwareImageHeader::kFirmware, FirmwareImageHeader::kFirmwareWidth, h.FirmwareVersion());
  CheckField(h, data, size, FirmwareImageHeader::kDesk, FirmwareImageHeader::kDeskWidth, h.DeskVersion());
  CheckField(h, data, size, FirmwareImageHeader::kCall, FirmwareImageHeader::kCallWidth, h.CallVersion());
  CheckField(h, data, size, FirmwareImageHeader::kCallLite, FirmwareImageHeader::kCallLiteWidth, h.CallLiteVersion());

  // What the page shows: the edition's name and the texts, converted.
  const kolmara::FirmwareHeaderTexts texts = kolmara::HeaderTexts(h);
  Check(texts.edition.toStdString() == kolmara::EditionName(edition));
  Check(texts.server.size() <= static_cast<qsizetype>(FirmwareImageHeader::kServerWidth));

  // The input's tail as a device name, against every table; the upload's
  // check refuses exactly when the table names another edition.
  const std::size_t nameLength =
      size > FirmwareImageHeader::kSize ? std::min<std::size_t>(size - FirmwareImageHeader::kSize, 8) : 0;
  const std::string platform(reinterpret_cast<const char*>(data) + size - nameLength, nameLength);
  for (const auto table : {kolmara::EditionTable::kAtFileChoice, kolmara::EditionTable::kAtUpload,
                           kolmara::EditionTable::kDevice}) {
    const auto required = kolmara::RequiredEdition(platform, table);
    Check(!required || *required != kolmara::FirmwareEdition::kUnknown);
  }
  const auto refusal = kolmara::CheckFirmwareBeforeUpload({}, kolmara::FirmwareImageKind::kBin, texts.edition,
                                                          QString::fromLatin1(platform.data(), platform.size()));
  const auto required = kolmara::RequiredEdition(QString::fromLatin1(platform.data(), platform.size()).toStdString(),
                                                 kolmara::EditionTable::kAtUpload);
  Check(refusal.has_value() == (required && *required != edition));
  return 0;
}
