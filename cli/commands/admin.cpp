// The administrator page's account.
#include "cli/commands/families.h"
#include "cli/output.h"
#include "cli/session.h"
#include "connection/bytes_view.h"
#include "pages/account_logic.h"
#include "pages/reply_messages_logic.h"

namespace kolmara::cli {
namespace {

// Reads the new password and its confirmation, then runs the administrator page's checks on them
// together with --new-id. A refusal ends the run before connecting. The dereference of Value
// relies on --new-id being declared required in the entry below.
int CheckAdminSet(CommandCall& call, AdminChangeResult& admin) {
  const SecretResult fresh = ReadNewPassword(call.options, call.io.env, call.io.terminal);
  if (!fresh.ok) return UsageError(call.io, fresh.error);
  // The result holds both the verdict and the ANSI bytes of the ID and password, so the run sends
  // exactly what was checked and converts nothing itself.
  admin = CheckAdminChange(QString::fromStdString(*call.options.Value("--new-id")),
                                             QString::fromStdString(fresh.password),
                                             QString::fromStdString(fresh.confirm));
  if (!admin.ok) return call.Refuse(admin.message);
  return kExitOk;
}

int RunAdminSet(Session& s, CommandCall& call, const AdminChangeResult& admin) {
  // Views over bytes owned by `admin`, which lives for the whole run, so the lambda below may
  // capture them by reference.
  const std::string_view id = View(admin.idAnsi);
  const std::string_view password = View(admin.passwordAnsi);
  Notification n;
  // Any status other than kExitOk from the exchange is returned unchanged; on kExitOk, n holds the
  // device's answer to the change.
  if (const int rc = s.Exchange([&](CMySocket& c) { return c.SendAdminAccount(id, password); },
                                kNotifyAdminChanged, n);
      rc != kExitOk)
    return rc;
  const ReplyOutcome outcome = DescribeReply(kNotifyAdminChanged, n.value);
  // An answer for which DescribeReply has no message is treated as a refusal (exit 1), and its raw
  // value is noted so that a script sees it.
  if (outcome.message.isEmpty()) {
    // The window stays silent here; a script must still learn of it.
    s.Note("the device did not accept the change (answer " + std::to_string(n.value) + ")");
    return kExitRefused;
  }
  // FormatDone prints the message together with the device's value, as one JSON object when --json
  // is given.
  call.io.out << FormatDone(outcome.message, n.value, call.Json());
  return kExitOk;
}

using AdminSet = WithInput<CheckAdminSet, RunAdminSet>;

}  // namespace

// A single entry; its check and run are tied by WithInput, so the AdminChangeResult settled before
// connecting is the same object the run reads.
std::span<const CommandEntry> AdminCommands() {
  static const CommandEntry kCommands[] = {
      {
          .words = {"admin", "set"},
          .summary = "replace the administrator ID and password",
          .description = "Replaces the administrator ID and password, with the checks of the\n"
                         "administrator page (ID given, password given, confirmation equal, lengths).\n"
                         "The new password comes from --new-password-file (first line; an optional\n"
                         "second line is the confirmation), else from KOLMARA_NEW_PASSWORD, else from\n"
                         "a prompt asked twice.\n"
                         "JSON keys: message, value (the device's answer).\n",
          .example = "KOLMARA_PASSWORD=old KOLMARA_NEW_PASSWORD=new \\\n"
                     "  kolmarasetting-cli --host 10.0.0.5 --id admin admin set --new-id admin2\n",
          .options =
              {
                  {.name = "--new-id",
                   .kind = OptionKind::kText,
                   .value = "ID",
                   .help = "the new administrator ID",
                   .required = true},
                  kNewPasswordFileOption,
              },
          .check = AdminSet::Check,
          .run = AdminSet::Run,
      },
  };
  return kCommands;
}

}  // namespace kolmara::cli
