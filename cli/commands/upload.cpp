// The two file uploads (web site archive, firmware image) and a look into a
// firmware image without a device.
#include <QJsonDocument>
#include <QCoreApplication>
#include <QJsonObject>
#include <QJsonValue>
#include <atomic>
#include <cctype>
#include <chrono>
#include <memory>
#include <thread>

#include "cli/commands/families.h"
#include "cli/output.h"
#include "cli/session.h"
#include "connection/conversions.h"
#include "pages/firmware_logic.h"
#include "pages/reply_messages_logic.h"
#include "pages/upload_logic.h"

namespace kolmara::cli {
namespace {

using namespace std::chrono_literals;

// The command's first argument, taken as a QString.
QString PathArgument(const CommandCall& call) { return QString::fromStdString(call.options.arguments.at(0)); }

// What the checks settled before connecting: data only. Every run of a
// --hosts command reads it and opens the file itself, since one open file
// handed to every device would be read to its end by the first.
struct UploadInput {
  QString path;                // checked once: a regular file within the upload's size
  FirmwareImageHeader header;  // firmware: the image's head
};

// "[#########-----------]  45%  57.6 MB / 128.0 MB (112.4 MB/s)"
std::string ProgressLine(std::int64_t sent, std::int64_t total, double seconds) {
  constexpr int kWidth = 30;
  const int percent = total > 0 ? static_cast<int>(sent * 100 / total) : 100;
  const int filled = percent * kWidth / 100;
  // The leading "\r" moves back to the start of the line, so each redraw overwrites the last one
  // in place.
  std::string bar = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                    std::string(static_cast<std::size_t>(kWidth - filled), '-') + "] ";
  std::string pct = std::to_string(percent) + "%";
  // Pads the percent on the left to four characters, so "5%" becomes "  5%" and "100%" stays as it
  // is. This keeps the text after it from shifting.
  bar += std::string(4 - std::min<std::size_t>(4, pct.size()), ' ') + pct + "  ";
  // The trailing spaces cover characters left over when the rate text gets shorter than the line
  // it overwrites.
  return bar + UploadProgressText(sent, total, seconds).toStdString() + "  ";
}

// Streams the file on a worker while this thread draws the bar (on a
// terminal only); then waits for the device's answer `code`.
int SendAndAwait(Session& s, CommandCall& call, CUploadFile& file, int code, Notification& reply) {
  std::atomic<std::int64_t> sent{0};
  std::atomic<bool> done{false};
  // The worker writes this, and it is read only after join(), which orders the write before the
  // read, so it needs no atomic.
  UploadOutcome outcome = UploadOutcome::kNotConnected;
  std::thread worker([&] {
    outcome = file.Send(s.Connection(), &sent);
    // Set only after `outcome` is written, so the loop below ends only once the result is known.
    done = true;
  });
  const bool bar = call.io.terminal.ErrorIsTerminal();
  const auto start = std::chrono::steady_clock::now();
  auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  for (int turn = 0; !done.load(); ++turn) {
    // `sent` is read while the worker keeps counting, so the bar may trail the true count by one
    // send step.
    if (bar && turn % 10 == 0) call.io.err << ProgressLine(sent.load(), file.Length(), seconds()) << std::flush;
    std::this_thread::sleep_for(10ms);
  }
  worker.join();
  // A last full redraw with a newline, so later output starts on a fresh line.
  if (bar) call.io.err << ProgressLine(sent.load(), file.Length(), seconds()) << "\n";
  switch (outcome) {
    case UploadOutcome::kSent: break;
    // Refuse reports the message, and the explicit kExitRefused is what gets returned.
    case UploadOutcome::kReadError: call.Refuse(CannotReadMessage(file.Path())); return kExitRefused;
    case UploadOutcome::kNotConnected:
    // A failed send, or no connection, is treated as a lost session rather than a refusal.
    case UploadOutcome::kSendError: return s.Lost();
  }
  return s.Await(code, reply);
}

// Refuses an empty path, and any file that CUploadFile::Open rejects for the web archive upload,
// before anything connects.
int CheckUploadWeb(CommandCall& call, UploadInput& input) {
  input = UploadInput{PathArgument(call), {}};
  if (input.path.isEmpty()) return call.Refuse(QCoreApplication::translate("UploadLogic", kMsgChooseFile));
  // Opened here only to refuse before connecting; each run opens its own.
  if (CUploadFile::Opened opened = CUploadFile::Open(input.path, kWebArchiveUpload); !opened.file)
    return call.Refuse(opened.message);
  return kExitOk;
}

// Whatever value the device answers, the command exits 0 and prints that value with its message.
int RunUploadWeb(Session& s, CommandCall& call, const UploadInput& input) {
  CUploadFile::Opened opened = CUploadFile::Open(input.path, kWebArchiveUpload);
  if (!opened.file) return call.Refuse(opened.message);
  Notification n;
  if (const int rc = SendAndAwait(s, call, *opened.file, kNotifyWebUpload, n); rc != kExitOk) return rc;
  call.io.out << FormatDone(DescribeReply(kNotifyWebUpload, n.value).message, n.value, call.Json());
  return kExitOk;
}

// Takes a copy to lower-case it, so "Y" and "YES" pass. A padded answer such as " y" is not
// trimmed and does not pass.
bool IsYes(std::string answer) {
  for (char& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return answer == "y" || answer == "yes";
}

// Refuses an empty path, an unreadable head, and a bin image whose edition is unknown, then keeps
// the head for the run. Without --yes it asks on the terminal within call.options.timeout. No
// terminal, no answer, or anything but y/yes ends with a usage error, so nothing is sent.
int CheckUploadFirmware(CommandCall& call, UploadInput& input) {
  input = UploadInput{PathArgument(call), {}};
  if (input.path.isEmpty()) return call.Refuse(QCoreApplication::translate("UploadLogic", kMsgChooseFile));
  const std::optional<FirmwareImageHeader> header = ReadFirmwareHeader(input.path);
  if (!header) return call.Refuse(CannotOpenMessage(input.path));
  // Only bin images carry an edition, so a flashbin image is not refused at this point.
  if (header->Kind() == FirmwareImageKind::kBin && header->Edition() == FirmwareEdition::kUnknown)
    return call.Refuse(QCoreApplication::translate("FirmwareLogic", kMsgInvalidFirmware));
  input.header = *header;
  if (!call.options.Has("--yes")) {
    if (!call.io.terminal.IsInteractive())
      return UsageError(call.io, "upload firmware asks before it sends: give --yes, or run it from a terminal");
    const auto answer =
        call.io.terminal.ReadLine(QCoreApplication::translate("FirmwareLogic", kQuestionUploadFirmware).toStdString() + " [y/N] ",
                                     call.options.timeout);
    if (!answer || !IsYes(*answer)) return UsageError(call.io, "not confirmed: nothing was sent");
  }
  return kExitOk;
}

// Asks the device for its info block first. That way a mismatch between the image's edition and
// the device's name is refused before any byte of the image is sent.
int RunUploadFirmware(Session& s, CommandCall& call, const UploadInput& input) {
  // The device's name decides which edition it takes.
  DeviceInfoBlock info;
  if (const int rc = s.ExchangeBlock([](CMySocket& c) { return c.RequestDeviceInfo(); }, kNotifyDeviceInfo, info);
      rc != kExitOk)
    return rc;
  // The device name comes from the info block and is converted by AnsiToWide before it is
  // compared.
  const QString deviceName = AnsiToWide(info.DeviceName());
  const std::string_view edition = EditionName(input.header.Edition());
  if (const auto refusal =
          CheckFirmwareBeforeUpload(input.path, input.header.Kind(),
                                    QString::fromUtf8(edition.data(), static_cast<qsizetype>(edition.size())),
                                    deviceName))
    return call.Refuse(*refusal);
  CUploadFile::Opened opened = CUploadFile::Open(input.path, kFirmwareUpload);
  if (!opened.file) return call.Refuse(opened.message);
  Notification n;
  if (const int rc = SendAndAwait(s, call, *opened.file, kNotifyFirmwareUpload, n); rc != kExitOk) return rc;
  const QString message = DescribeReply(kNotifyFirmwareUpload, n.value).message;
  // Unlike the web upload, any answer other than 0 fails the command, with the device's message.
  if (n.value != 0) return call.Refuse(message);
  call.io.out << FormatDone(message, n.value, call.Json());
  return kExitOk;
}

// Gives JSON null instead of a string when the text is not known.
QJsonValue JsonText(const QString& text, bool known) { return known ? QJsonValue(text) : QJsonValue(); }

int InspectFirmware(CommandCall& call) {
  const QString path = PathArgument(call);
  if (path.isEmpty()) return call.Refuse(QCoreApplication::translate("UploadLogic", kMsgChooseFile));
  const std::optional<FirmwareImageHeader> header = ReadFirmwareHeader(path);
  if (!header) return call.Refuse(CannotOpenMessage(path));
  const bool bin = header->Kind() == FirmwareImageKind::kBin;
  if (bin && header->Edition() == FirmwareEdition::kUnknown) return call.Refuse(QCoreApplication::translate("FirmwareLogic", kMsgInvalidFirmware));
  // A flashbin image is not looked into: it has no edition or versions to show.
  const FirmwareHeaderTexts t = bin ? HeaderTexts(*header) : FirmwareHeaderTexts{};
  const QString kind = bin ? QStringLiteral("bin") : QStringLiteral("flashbin");
  if (call.Json()) {
    QJsonObject o;
    o["kind"] = kind;
    o["edition"] = JsonText(t.edition, bin);
    o["server"] = JsonText(t.server, bin);
    o["firmware"] = JsonText(t.firmware, bin);
    o["desk"] = JsonText(t.desk, bin);
    o["call"] = JsonText(t.call, bin);
    o["call_lite"] = JsonText(t.callLite, bin);
    call.io.out << QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString() << "\n";
    return kExitOk;
  }
  const std::pair<const char*, QString> rows[] = {
      {"Image", kind},           {"KolmaraQX Device", t.edition}, {"Server Ver.", t.server},
      {"Firmware Ver.", t.firmware}, {"KolmaraDesk Ver.", t.desk},    {"KolmaraCall Ver.", t.call},
      {"KolmaraCallLite Ver.", t.callLite},
  };
  for (const auto& [caption, value] : rows) {
    // For a flashbin image, every row with empty text is skipped, while the Image row is always
    // printed.
    if (!bin && value.isEmpty() && std::string_view(caption) != "Image") continue;
    std::string label = caption;
    // Pads each caption to 22 characters so the colons line up. The longest caption,
    // "KolmaraCallLite Ver.", is 20 characters.
    label.resize(22, ' ');
    // The image's texts come from a file: escaped before a terminal sees them.
    call.io.out << label << ": " << VisibleText(value).toStdString() << "\n";
  }
  return kExitOk;
}

// Used as the single argument of both upload commands.
constexpr ArgSpec kFileArgument{.name = "FILE", .what = "the file to send"};

using UploadWeb = WithInput<CheckUploadWeb, RunUploadWeb>;
using UploadFirmware = WithInput<CheckUploadFirmware, RunUploadFirmware>;

}  // namespace

// The firmware inspect entry has `local` in place of check and run, so it runs without a session.
std::span<const CommandEntry> UploadCommands() {
  static const CommandEntry kCommands[] = {
      {
          .words = {"upload", "web"},
          .summary = "upload a web site archive (zip, below 80 MiB)",
          .description = "Sends a zip archive of a web site to the device, which unpacks it and\n"
                         "overwrites files of the same name. The archive is not opened here; it must\n"
                         "be smaller than 80 MiB (83886080 bytes). A progress bar is drawn on stderr\n"
                         "when it is a terminal.\n"
                         "JSON keys: message, value (the device's answer).\n",
          .example = "KOLMARA_PASSWORD=secret kolmarasetting-cli --host 10.0.0.5 --id admin upload web site.zip\n",
          .arguments = {kFileArgument},
          .check = UploadWeb::Check,
          .run = UploadWeb::Run,
      },
      {
          .words = {"upload", "firmware"},
          .summary = "upload a firmware image (bin or flashbin)",
          .description = "Sends a firmware image file (1024 bytes to 128 MiB - 1) to the device, with\n"
                         "the firmware page's checks: a bin image's edition must be the one the device\n"
                         "takes; a flashbin image must begin with \"F\". Without --yes the page's\n"
                         "question is asked on the terminal; without a terminal the command refuses\n"
                         "(exit 2). Exit 0 when the device installs the image, 1 with its message\n"
                         "otherwise. A progress bar is drawn on stderr when it is a terminal.\n"
                         "JSON keys: message, value (the device's answer).\n",
          .example = "KOLMARA_PASSWORD=secret kolmarasetting-cli --host 10.0.0.5 --id admin \\\n"
                     "  upload firmware QXPB4K_3.3.0.bin --yes\n",
          .arguments = {kFileArgument},
          .options = {{.name = "--yes", .kind = OptionKind::kFlag, .help = "send without asking"}},
          .check = UploadFirmware::Check,
          .run = UploadFirmware::Run,
      },
      {
          .words = {"firmware", "inspect"},
          .summary = "a firmware image's kind, edition and versions (needs no device)",
          .description = "Reads the head of a firmware image file and shows its kind (bin or flashbin)\n"
                         "and, for a bin image, its edition and five version texts. Connects to\n"
                         "nothing; --host, --id and the password are not needed.\n"
                         "JSON keys: kind, edition, server, firmware, desk, call, call_lite (null for\n"
                         "a flashbin image, which is not looked into).\n",
          .example = "kolmarasetting-cli --json firmware inspect QXPB4K_3.3.0.bin\n",
          .arguments = {{.name = "FILE", .what = "the image file"}},
          .local = InspectFirmware,
      },
  };
  return kCommands;
}

}  // namespace kolmara::cli
