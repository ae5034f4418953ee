/*
 * Firmware-page rules shared by the widgets and the command-line client. They cover the dialog
 * filter chosen from the engine version, reading an image's fixed-size head, and turning the
 * head's fields into display text. They also hold two checks: one on choosing a file and one
 * before upload. Both checks read the head through ReadFirmwareHeader, and the edition required
 * for a device name comes from RequiredEdition, which uses a different table at file choice and at
 * upload.
 */
#include "pages/firmware_logic.h"

#include <QCoreApplication>
#include <QFile>
#include <limits>

#include "connection/conversions.h"
#include "connection/file_io.h"
#include "pages/upload_logic.h"

namespace kolmara {
namespace {

// With no required edition the generic message is returned; otherwise the edition's UTF-8 name
// fills %1.
QString SelectEditionMessage(std::optional<FirmwareEdition> required) {
  if (!required) return QCoreApplication::translate("FirmwareLogic", kMsgSelectValidFirmware);
  const std::string_view name = EditionName(*required);
  return QCoreApplication::translate("FirmwareLogic", kMsgSelectEditionFirmware)
      .arg(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

QString Ansi(std::string_view text) { return AnsiToWide(text); }

}  // namespace

QString FirmwareFileFilter(const QString& engineVersion) {
  // The versions compare as text: "23.11.07" sorts before "24.02.01" and gets the bin filter,
  // "24.02.01" and later get flashbin, and an empty version sorts first, so it gets bin.
  return QCoreApplication::translate("FirmwareLogic", engineVersion < QLatin1String(kFlashbinEngineVersion) ? kBinFileFilter
                                                                                  : kFlashbinFileFilter);
}

QString CurrentEngineVersionText(const QString& engineVersion) {
  return QCoreApplication::translate("FirmwareLogic", "(Current Server Engine Version : %1)").arg(engineVersion);
}

QString UploadButtonCaption(FirmwareImageKind kind) {
  return kind == FirmwareImageKind::kFlashbin ? QCoreApplication::translate("FirmwareLogic", "flashbin 파일 업로드")
                                              : QCoreApplication::translate("FirmwareLogic", "bin 파일 업로드");
}

std::optional<FirmwareImageHeader> ReadFirmwareHeader(const QString& path) {
  // Only the head is read, so the length needs no bound here; the upload
  // checks it. A FIFO or a device node is refused without waiting.
  const std::unique_ptr<QFile> opened =
      OpenRegularFile(path.toStdString(), std::numeric_limits<qint64>::max(), nullptr);
  if (!opened) return std::nullopt;
  QFile& file = *opened;
  std::array<std::uint8_t, FirmwareImageHeader::kSize> head{};
  std::size_t done = 0;
  while (done < head.size()) {
    // A read may return fewer bytes than asked, so the loop continues from done until the head is
    // full, the file ends or a read fails.
    const qint64 r = file.read(reinterpret_cast<char*>(head.data()) + done, static_cast<qint64>(head.size() - done));
    if (r < 0) return std::nullopt;
    if (r == 0) break;  // shorter than a header: the rest reads as zero bytes
    done += static_cast<std::size_t>(r);
  }
  return FirmwareImageHeader::FromPrefix(head.data(), head.size());
}

FirmwareHeaderTexts HeaderTexts(const FirmwareImageHeader& h) {
  const std::string_view edition = EditionName(h.Edition());
  return FirmwareHeaderTexts{QString::fromUtf8(edition.data(), static_cast<qsizetype>(edition.size())),
                             Ansi(h.ServerVersion()),
                             Ansi(h.FirmwareVersion()),
                             Ansi(h.DeskVersion()),
                             Ansi(h.CallVersion()),
                             Ansi(h.CallLiteVersion())};
}

FirmwareChoice ChooseFirmwareFile(const QString& path, const QString& deviceName) {
  FirmwareChoice c;
  const std::optional<FirmwareImageHeader> header = ReadFirmwareHeader(path);
  if (!header) {
    c.message = CannotOpenMessage(path);
    return c;
  }
  c.readable = true;
  c.kind = header->Kind();
  // A flashbin image is marked readable with only its kind set: no texts and no message.
  if (c.kind == FirmwareImageKind::kFlashbin) return c;
  if (header->Edition() == FirmwareEdition::kUnknown) {
    c.clearPath = true;
    c.message = QCoreApplication::translate("FirmwareLogic", kMsgInvalidFirmware);
    return c;
  }
  c.texts = HeaderTexts(*header);
  const std::optional<FirmwareEdition> required =
      RequiredEdition(deviceName.toStdString(), EditionTable::kAtFileChoice);
  // When the device name is not in the table, required is empty, which differs from every edition,
  // so the generic message is set.
  if (required != header->Edition()) c.message = SelectEditionMessage(required);
  return c;
}

std::optional<QString> CheckFirmwareBeforeUpload(const QString& path, FirmwareImageKind kind,
                                                 const QString& shownEdition, const QString& deviceName) {
  if (kind == FirmwareImageKind::kBin) {
    const std::optional<FirmwareEdition> required =
        RequiredEdition(deviceName.toStdString(), EditionTable::kAtUpload);
    // Checks the edition text the page shows, not the file, which is not read again for a bin
    // image; an empty requirement passes.
    if (required && EditionFromName(shownEdition.toStdString()) != *required) return SelectEditionMessage(required);
    return std::nullopt;
  }
  const std::optional<FirmwareImageHeader> header = ReadFirmwareHeader(path);
  if (!header) return CannotOpenMessage(path);
  // A flashbin image is read again, so a file whose first byte changed since it was chosen is
  // refused.
  if (header->Kind() != FirmwareImageKind::kFlashbin) return QCoreApplication::translate("FirmwareLogic", kMsgInvalidFlashbin);
  return std::nullopt;
}

}  // namespace kolmara
