// The online update page: the device updates itself from its update server.
#include <array>
#include <QCoreApplication>
#include <QJsonObject>
#include <ostream>

#include "cli/commands/families.h"
#include "cli/output.h"
#include "cli/session.h"
#include "pages/reply_messages_logic.h"
#include "pages/update_logic.h"

namespace kolmara::cli {
namespace {

// Hands the page's own question to call.Confirm and returns its exit code, so a refusal or an
// unanswered question stops the command before the update starts.
int CheckUpdateOnline(CommandCall& call) { return call.Confirm(QCoreApplication::translate("UpdateLogic", kQuestionStartUpdate)); }

// Each update-stage notification fills in the page's rows and is printed, and a stage asking for
// the flash triggers StartFirmwareUpdate. The firmware-update notification ends the loop: answer 0
// prints the result and exits 0, an answer with a message is refused with it, and any other answer
// exits refused with a note.
int RunUpdateOnline(Session& s, CommandCall& call) {
  OnlineUpdateRun run;
  run.Start();
  // The rows outlive single stages: a step without a row, or a row whose field is null, keeps the
  // text an earlier stage left there.
  std::array<QString, kUpdateStatusFields> rows;
  auto apply = [&rows](const UpdateProgressRow* row) {
    if (!row) return;
    for (int i = 0; i < kUpdateStatusFields; ++i)
      if (row->fields[i]) rows[static_cast<std::size_t>(i)] = QString::fromUtf8(row->fields[i]);
  };
  if (!s.Connection().StartOnlineUpdate()) return s.Lost();
  for (;;) {
    // Each stage has the whole time-out to come.
    Notification n;
    // A non-ok code from the wait, such as a time-out or a lost connection, ends the run with that
    // code unchanged.
    if (const int rc = s.AwaitAny({kNotifyUpdateStage, kNotifyFirmwareUpdate}, n); rc != kExitOk) return rc;
    const OnlineUpdateRun::Step step = run.OnNotification(n.code, n.value);
    apply(step.row);
    // Worked out for both notification kinds, since a stage and the firmware result each carry a
    // message when the window would show one.
    const ReplyOutcome outcome = DescribeReply(n.code, n.value);
    if (n.code == kNotifyUpdateStage) {
      // A script following the progress sees each stage as it comes.
      call.io.out << FormatUpdateStage(n.value, rows, call.Json()) << std::flush;
      if (!outcome.message.isEmpty()) return call.Refuse(outcome.message);  // 98, 99
      // The run decides when the flash is due; FirmwareUpdateSent records that it was asked so
      // that the device is asked only once.
      if (step.sendFirmwareUpdate) {
        if (!s.Connection().StartFirmwareUpdate()) return s.Lost();
        run.FirmwareUpdateSent();
      }
      continue;
    }
    // The firmware result ends the run.
    if (n.value == 0) {
      call.io.out << FormatDone(outcome.message, n.value, call.Json()) << std::flush;
      return kExitOk;
    }
    if (!outcome.message.isEmpty()) return call.Refuse(outcome.message);
    // The window stays silent and waits on; a script must learn of it.
    s.Note("the firmware update ended with answer " + std::to_string(n.value));
    return kExitRefused;
  }
}

}  // namespace

// Both forms use the same five rows. For stage 3 with only the first row filled as "OK", the text
// form reads "stage 3  <caption 0>: OK  <caption 1>: -" and so on, with "-" standing for each
// empty row.
std::string FormatUpdateStage(std::int32_t stage, const std::array<QString, 5>& rows, bool json) {
  static constexpr const char* kKeys[] = {"firmware", "control_server", "relay_server", "watchdog", "completion"};
  // rows.size() indexes kKeys and kUpdateStatusCaptions, so the key count must match the row
  // count.
  static_assert(std::size(kKeys) == kUpdateStatusFields);
  if (json) {
    QJsonObject o;
    o["stage"] = static_cast<qint64>(stage);
    for (std::size_t i = 0; i < rows.size(); ++i) o[QLatin1String(kKeys[i])] = rows[i];
    return JsonLine(o);
  }
  QString line = QStringLiteral("stage %1").arg(stage);
  for (std::size_t i = 0; i < rows.size(); ++i)
    line += QStringLiteral("  %1: %2")
                .arg(QCoreApplication::translate("UpdateLogic", kUpdateStatusCaptions[i]), rows[i].isEmpty() ? QStringLiteral("-") : rows[i]);
  return line.toStdString() + "\n";
}

// The table is static, so the returned span stays valid after the call.
std::span<const CommandEntry> UpdateCommands() {
  static const CommandEntry kCommands[] = {
      {
          .words = {"update", "online"},
          .summary = "online firmware and software update",
          .description =
              "Starts the device's online update, as the online update page's button does,\n"
              "after the page's question (only \"y\" or \"yes\" goes on; without a terminal,\n"
              "--yes is required). Prints each stage as it arrives, with the page's five\n"
              "rows; at stage 8 asks the device to flash, once, and ends with the result:\n"
              "exit 0 when the firmware update has finished (the device then reboots), 1\n"
              "with the window's message on stage 98 or 99 or a firmware result 99.\n"
              "--timeout bounds the wait for each stage.\n"
              "JSON: one object per stage with the keys stage, firmware, control_server,\n"
              "relay_server, watchdog, completion; then message, value.\n",
          .example = "kolmarasetting-cli --host 10.0.0.5 --id admin --json update online --yes\n",
          .options = {kYesOption},
          .check = CheckUpdateOnline,
          .run = RunUpdateOnline,
      },
  };
  return kCommands;
}

}  // namespace kolmara::cli
