// The view-ID management page's table: list, and the page's three edits,
// each written back to the device as the apply button does.
#include <charconv>
#include <QCoreApplication>
#include <memory>

#include "cli/commands/families.h"
#include "cli/output.h"
#include "cli/session.h"
#include "pages/account_logic.h"
#include "pages/reply_messages_logic.h"
#include "pages/viewid_logic.h"

namespace kolmara::cli {
namespace {

// What the checks settle before connecting.
struct ViewIdCall {
  int number = 0;  // 1-based list number; 0 for add
  std::string password;
  bool newPassword = false;
};

int RunViewIdList(Session& s, CommandCall& call) {
  Notification n;
  if (const int rc = s.Exchange([](CMySocket& c) { return c.RequestViewIdList(); }, kNotifyViewIdTable, n);
      rc != kExitOk)
    return rc;
  call.io.out << FormatViewIds(ListViewIds(s.Store()), call.Json());
  return kExitOk;
}

// NUMBER as typed: a whole number from 1. Whether the list has it is known
// only once the table has come.
int ParseNumber(CommandCall& call, int& number) {
  const std::string& text = call.options.arguments.at(0);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits only: no sign, no spaces, nothing after them.
  if (text.empty() || text[0] < '0' || text[0] > '9' || error != std::errc() || end != text.data() + text.size() ||
      value < 1)
    return UsageError(call.io, "NUMBER must be a list number from 1, not '" + text + "'");
  number = value;
  return kExitOk;
}

// The view ID's password, from the sources of a new administrator password.
int ReadPassword(CommandCall& call, ViewIdCall& v) {
  const SecretResult fresh = ReadNewPassword(call.options, call.io.env, call.io.terminal);
  if (!fresh.ok) return UsageError(call.io, fresh.error);
  if (fresh.password != fresh.confirm) return call.Refuse(QCoreApplication::translate("AccountLogic", kMsgAdminConfirmMismatch));
  v.password = fresh.password;
  v.newPassword = true;
  return kExitOk;
}

int CheckViewIdAdd(CommandCall& call) {
  ViewIdCall v;
  if (const int rc = ReadPassword(call, v); rc != kExitOk) return rc;
  call.input = v;
  return kExitOk;
}

int CheckViewIdModify(CommandCall& call) {
  ViewIdCall v;
  if (const int rc = ParseNumber(call, v.number); rc != kExitOk) return rc;
  if (call.options.Has("--change-password"))
    if (const int rc = ReadPassword(call, v); rc != kExitOk) return rc;
  call.input = v;
  return kExitOk;
}

int CheckViewIdDelete(CommandCall& call) {
  ViewIdCall v;
  if (const int rc = ParseNumber(call, v.number); rc != kExitOk) return rc;
  call.input = v;
  return kExitOk;
}

// The given options laid over `in`; omitted ones keep what `in` holds.
void TakeOptions(const Options& o, const ViewIdCall& v, ViewIdInput& in) {
  if (const auto id = o.Value("--view-id")) in.id = QString::fromStdString(*id);
  if (const auto name = o.Value("--name")) in.name = QString::fromStdString(*name);
  if (const auto group = o.Number("--group")) in.group = static_cast<int>(*group);
  if (const auto su = o.Value("--super-user")) in.superUser = *su == "on";
  const std::pair<const char*, bool*> prohibitions[] = {{"--file-transfer", &in.noFileTransfer},
                                                         {"--log-delete", &in.noLogDelete},
                                                         {"--server-control", &in.noServerControl},
                                                         {"--remote-control", &in.noRemoteControl}};
  for (const auto& [name, flag] : prohibitions)
    if (const auto value = o.Value(name)) *flag = *value == "deny";
  in.password = v.newPassword ? QString::fromStdString(v.password) : QString();
}

int ReadTable(Session& s) {
  Notification n;
  return s.Exchange([](CMySocket& c) { return c.RequestViewIdList(); }, kNotifyViewIdTable, n);
}

// The list number as the index of a valid record; a usage error when the
// list has no such row, before anything is written.
int SelectedIndex(Session& s, CommandCall& call, int& index) {
  const int number = call.Input<ViewIdCall>().number;
  const std::int32_t count = ViewIdCountOf(s.Store());
  if (number > count)
    return UsageError(call.io, "NUMBER " + std::to_string(number) + " is not in the list (" +
                                   (count == 0 ? std::string("it is empty") : "1.." + std::to_string(count)) + ")");
  index = number - 1;
  return kExitOk;
}

// The table written back as the apply button sends it, and the device's answer.
int WriteTable(Session& s, CommandCall& call) {
  CGlobalData& store = s.Store();
  const std::int32_t count = store.m_nViewIdCount;
  Notification n;
  if (const int rc = s.Exchange([&](CMySocket& c) { return c.SendViewIdList(count, store.m_pViewIdTable.get()); },
                                kNotifyViewIdWritten, n);
      rc != kExitOk)
    return rc;
  const ReplyOutcome outcome = DescribeReply(kNotifyViewIdWritten, n.value);
  if (n.value != kDeviceAccepted) {
    s.Show(outcome.message);
    return kExitRefused;
  }
  call.io.out << FormatWritten(outcome.message, count, call.Json());
  return kExitOk;
}

int Finish(Session& s, CommandCall& call, const ViewIdEdit& edit) {
  if (!edit.changed) return call.Refuse(edit.message);
  return WriteTable(s, call);
}

int RunViewIdAdd(Session& s, CommandCall& call) {
  if (const int rc = ReadTable(s); rc != kExitOk) return rc;
  ViewIdInput in;
  TakeOptions(call.options, call.Input<ViewIdCall>(), in);
  return Finish(s, call, AddViewId(s.Store(), in));
}

int RunViewIdModify(Session& s, CommandCall& call) {
  if (const int rc = ReadTable(s); rc != kExitOk) return rc;
  int index = 0;
  if (const int rc = SelectedIndex(s, call, index); rc != kExitOk) return rc;
  ViewIdInput in = ViewIdInputOf(s.Store(), index);
  TakeOptions(call.options, call.Input<ViewIdCall>(), in);
  return Finish(s, call, ModifyViewId(s.Store(), index, in));
}

int RunViewIdDelete(Session& s, CommandCall& call) {
  if (const int rc = ReadTable(s); rc != kExitOk) return rc;
  int index = 0;
  if (const int rc = SelectedIndex(s, call, index); rc != kExitOk) return rc;
  return Finish(s, call, DeleteViewId(s.Store(), index));
}

constexpr OptionDecl Required(OptionDecl option) {
  option.required = true;
  return option;
}

// "--id" after the command's words is this option too, as administrators
// read "viewid add --id op1"; before them it stays the administrator's ID.
constexpr OptionDecl kViewIdOption{.name = "--view-id", .kind = OptionKind::kText, .value = "ID",
                                   .help = "the view ID's login ID (1 to 36 letters and digits);\n"
                                           "--id ID after the command's words means the same",
                                   .alias = "--id"};
constexpr OptionDecl kGroupOption{.name = "--group", .kind = OptionKind::kNumber, .value = "N",
                                  .help = "group number, 0 to 100", .min = 0, .max = 100};
constexpr OptionDecl kNameOption{.name = "--name", .kind = OptionKind::kText, .value = "NAME",
                                 .help = "display name (at most 79 bytes of UTF-8)"};
constexpr OptionDecl kSuperUserOption{.name = "--super-user", .kind = OptionKind::kChoice,
                                      .help = "super user", .choices = kOnOff};
constexpr OptionDecl kFileTransferOption{.name = "--file-transfer", .kind = OptionKind::kChoice,
                                         .help = "file transfer", .choices = kAllowDeny};
constexpr OptionDecl kLogDeleteOption{.name = "--log-delete", .kind = OptionKind::kChoice,
                                      .help = "deleting logs", .choices = kAllowDeny};
constexpr OptionDecl kServerControlOption{.name = "--server-control", .kind = OptionKind::kChoice,
                                          .help = "operating the server", .choices = kAllowDeny};
constexpr OptionDecl kRemoteControlOption{.name = "--remote-control", .kind = OptionKind::kChoice,
                                          .help = "remote control", .choices = kAllowDeny};
constexpr OptionDecl kChangePasswordOption{
    .name = "--change-password",
    .help = "replace the password too, from the sources of a new password\n(without it the password is kept)"};

}  // namespace

std::span<const CommandEntry> ViewIdCommands() {
  static const CommandEntry kCommands[] = {
      {
          .words = {"viewid", "list"},
          .summary = "view IDs",
          .description = "Lists the view IDs with name, group, super-user flag and the four\n"
                         "prohibitions (file transfer, log delete, server control, remote control).\n"
                         "Passwords are never shown.\n"
                         "JSON: {\"view_ids\": [{id, name, group, super_user, no_file_transfer,\n"
                         "no_log_delete, no_server_control, no_remote_control}, ...]}.\n",
          .example = "kolmarasetting-cli --host 10.0.0.5 --id admin viewid list\n",
          .run = RunViewIdList,
      },
      {
          .words = {"viewid", "add"},
          .summary = "add a view ID",
          .description = "Reads the view-ID table, adds one view ID with the checks and messages of the\n"
                         "View ID page (group, ID, password, lengths, the device's capacity, letters and\n"
                         "digits only, no duplicate) and writes the table back. Omitted options are\n"
                         "off / allow. The password comes from --new-password-file (first line; an\n"
                         "optional second line is the confirmation), else KOLMARA_NEW_PASSWORD, else a\n"
                         "prompt asked twice; never from the command line.\n"
                         "JSON keys: written, count (the number of view IDs sent).\n",
          .example = "KOLMARA_NEW_PASSWORD=op-secret \\\n"
                     "  kolmarasetting-cli --host 10.0.0.5 --id admin viewid add --id op1 --group 3\n",
          .options = {Required(kViewIdOption), Required(kGroupOption), kNameOption, kSuperUserOption,
                      kFileTransferOption, kLogDeleteOption, kServerControlOption, kRemoteControlOption,
                      kNewPasswordFileOption},
          .check = CheckViewIdAdd,
          .run = RunViewIdAdd,
      },
      {
          .words = {"viewid", "modify"},
          .summary = "change a view ID",
          .description = "Reads the view-ID table, changes the view ID with list number NUMBER (as\n"
                         "'viewid list' numbers them) with the View ID page's checks and messages, and\n"
                         "writes the table back. Omitted options keep the view ID's values; a view ID\n"
                         "whose group lies outside 0..100 needs --group. The password is kept unless\n"
                         "--change-password is given, which reads the new one like 'viewid add'.\n"
                         "JSON keys: written, count (the number of view IDs sent).\n",
          .example = "kolmarasetting-cli --host 10.0.0.5 --id admin viewid modify 2 --remote-control deny\n",
          .arguments = {{.name = "NUMBER", .what = "the list number of the view ID"}},
          .options = {kViewIdOption, kGroupOption, kNameOption, kSuperUserOption, kFileTransferOption,
                      kLogDeleteOption, kServerControlOption, kRemoteControlOption, kChangePasswordOption,
                      kNewPasswordFileOption},
          .check = CheckViewIdModify,
          .run = RunViewIdModify,
      },
      {
          .words = {"viewid", "delete"},
          .summary = "delete a view ID",
          .description = "Reads the view-ID table, removes the view ID with list number NUMBER (the\n"
                         "later ones move up) and writes the table back. There is no question first.\n"
                         "JSON keys: written, count (the number of view IDs sent).\n",
          .example = "kolmarasetting-cli --host 10.0.0.5 --id admin viewid delete 4\n",
          .arguments = {{.name = "NUMBER", .what = "the list number of the view ID"}},
          .check = CheckViewIdDelete,
          .run = RunViewIdDelete,
      },
  };
  return kCommands;
}

}  // namespace kolmara::cli
