#pragma once
// The offline firmware page's rules, apart from the widgets so that the
// command-line client applies the same checks: the file filter by the
// device's engine version, what a chosen file shows, and the checks of the
// upload button before the raw upload (pages/upload_logic.h).
#include <QString>
#include <array>
#include <optional>

#include "connection/records.h"

namespace kolmara {

inline constexpr char kMsgInvalidFirmware[] = QT_TRANSLATE_NOOP("FirmwareLogic", "Invalid KolmaraQX firmware file.");
inline constexpr char kMsgSelectValidFirmware[] = QT_TRANSLATE_NOOP("FirmwareLogic", "Invalid KolmaraQX firmware file. Please select valid firmware file.");
inline constexpr char kMsgSelectEditionFirmware[] = QT_TRANSLATE_NOOP("FirmwareLogic", "Invalid KolmaraQX firmware file. Please select %1 firmware file.");
inline constexpr char kMsgInvalidFlashbin[] =
    QT_TRANSLATE_NOOP("FirmwareLogic", "Invalid KolmaraQX flashbin firmware file. Please select right flashbin firmware file.");
inline constexpr char kQuestionUploadFirmware[] = QT_TRANSLATE_NOOP("FirmwareLogic", "펌웨어를 업로드 하시겠습니까?");

inline constexpr char kBinFileFilter[] = QT_TRANSLATE_NOOP("FirmwareLogic", "bin파일 (*.bin);;모든파일(*.*) (*.*)");
inline constexpr char kFlashbinFileFilter[] = QT_TRANSLATE_NOOP("FirmwareLogic", "flashbin파일 (*.flashbin);;모든파일(*.*) (*.*)");
// Devices from this engine version on take flashbin images.
inline constexpr char kFlashbinEngineVersion[] = "24.02.01";

// The filter the file dialog offers first. The store's version is
// normalised to "%02d.%02d.%02d", so comparing the texts compares versions;
// an empty (unknown) version counts as older.
QString FirmwareFileFilter(const QString& engineVersion);
// "(Current Server Engine Version : 23.11.07)"
QString CurrentEngineVersionText(const QString& engineVersion);
// "bin 파일 업로드" or "flashbin 파일 업로드"
QString UploadButtonCaption(FirmwareImageKind kind);

// The six header fields as the page shows them: the edition's name and the
// five versions, converted from the ANSI code page.
struct FirmwareHeaderTexts {
  QString edition, server, firmware, desk, call, callLite;
};
FirmwareHeaderTexts HeaderTexts(const FirmwareImageHeader& header);

// What choosing a file does to the page.
struct FirmwareChoice {
  bool readable = false;            // false: `message` names the file, the page keeps what it showed
  FirmwareImageKind kind = FirmwareImageKind::kBin;
  bool clearPath = false;           // an unknown edition letter: the path is emptied
  std::optional<FirmwareHeaderTexts> texts;  // bin with a known edition: the six fields
  QString message;                  // shown after the fields are set; empty: none
};
// Reads the head of the file at `path` and checks a bin image's edition
// against the device name (the table at file choice; a name not in it takes
// no edition). The message only informs: the upload runs its own check.
FirmwareChoice ChooseFirmwareFile(const QString& path, const QString& deviceName);

// The upload button's check of the image before the raw upload, after the
// question. A bin image: the edition name shown on the page against the
// device name (the table at upload; a name not in it passes). A flashbin
// image: its first byte read again, which must still be "F". Nothing: the
// image may be sent.
std::optional<QString> CheckFirmwareBeforeUpload(const QString& path, FirmwareImageKind kind,
                                                 const QString& shownEdition, const QString& deviceName);

// The head of a file (the header's 1172 bytes, zero-padded when shorter);
// nothing when it cannot be opened or read.
std::optional<FirmwareImageHeader> ReadFirmwareHeader(const QString& path);

}  // namespace kolmara
