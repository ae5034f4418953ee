// The view-ID management page's table: list, and the page's three edits,
// each written back to the device as the apply button does.
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <memory>

#include "cli/commands/families.h"
#include "cli/device_table.h"
#include "cli/output.h"
#include "cli/session.h"
#include "pages/account_logic.h"
#include "pages/reply_messages_logic.h"
#include "pages/viewid_logic.h"

namespace kolmara::cli {
namespace {

// What the checks settle before connecting.
struct ViewIdCall {
  // The new password read while checking, before any connection; it is meaningful only when
  // newPassword is set.
  std::string password;
  // Set only by ReadPassword. When it is false, TakeOptions puts an empty QString into
  // in.password, so a modify without --change-password sends whatever that empty password means to
  // ModifyViewId.
  bool newPassword = false;
};

// The table is first read into the session's store. A failed read returns its status and prints
// nothing; only then are the stored rows listed, as a text table or as JSON depending on
// call.Json().
int RunViewIdList(Session& s, CommandCall& call) {
  if (const int rc = ReadDeviceTable(s, DeviceTable::kViewIds); rc != kExitOk) return rc;
  call.io.out << FormatViewIds(ListViewIds(s.Store()), call.Json());
  return kExitOk;
}

// The view ID's password, from the sources of a new administrator password.
int ReadPassword(CommandCall& call, ViewIdCall& v) {
  // ReadNewPassword tries the options, the environment and the terminal in turn. A source that
  // fails is a usage error, while a password that differs from its confirmation is a refusal with
  // the mismatch message translated in the AccountLogic context.
  const SecretResult fresh = ReadNewPassword(call.options, call.io.env, call.io.terminal);
  if (!fresh.ok) return UsageError(call.io, fresh.error);
  if (fresh.password != fresh.confirm) return call.Refuse(QCoreApplication::translate("AccountLogic", kMsgAdminConfirmMismatch));
  v.password = fresh.password;
  v.newPassword = true;
  return kExitOk;
}

// Adding always needs a password, so the check reads one unconditionally before connecting.
int CheckViewIdAdd(CommandCall& call, ViewIdCall& v) { return ReadPassword(call, v); }

// Modify reads a password only when --change-password is given; otherwise v keeps its defaults and
// newPassword stays false.
int CheckViewIdModify(CommandCall& call, ViewIdCall& v) {
  if (call.options.Has("--change-password")) return ReadPassword(call, v);
  return kExitOk;
}

// The given options laid over `in`; omitted ones keep what `in` holds.
void TakeOptions(const Options& o, const ViewIdCall& v, ViewIdInput& in) {
  // Each option overwrites its field only when it was given. For example, 'modify 2
  // --remote-control deny' loads row 2 through ViewIdInputOf and sets only noRemoteControl, so
  // every other field keeps the stored value.
  if (const auto id = o.Value("--view-id")) in.id = QString::fromStdString(*id);
  if (const auto name = o.Value("--name")) in.name = QString::fromStdString(*name);
  // The option's declared range is 0 to 100, so the cast to int keeps the value.
  if (const auto group = o.Number("--group")) in.group = static_cast<int>(*group);
  // Only the exact text "on" sets superUser; any other given value clears it.
  if (const auto su = o.Value("--super-user")) in.superUser = *su == "on";
  // Pairs each option name with the prohibition flag it sets in ViewIdInput. Because the fields
  // are prohibitions, "deny" sets a flag to true and any other given value, such as "allow", sets
  // it to false.
  const std::pair<const char*, bool*> prohibitions[] = {{"--file-transfer", &in.noFileTransfer},
                                                         {"--log-delete", &in.noLogDelete},
                                                         {"--server-control", &in.noServerControl},
                                                         {"--remote-control", &in.noRemoteControl}};
  for (const auto& [name, flag] : prohibitions)
    if (const auto value = o.Value(name)) *flag = *value == "deny";
  // This is unconditional: for modify it replaces any password ViewIdInputOf put into in, with
  // either the new password or an empty string.
  in.password = v.newPassword ? QString::fromStdString(v.password) : QString();
}

// Add starts from a default ViewIdInput, so omitted options take its defaults, and the row
// argument is ignored. AddViewId applies the page's checks, and Changed turns an unchanged table
// into a refusal, in which case nothing is written to the device.
int RunViewIdAdd(Session& s, CommandCall& call, const ViewIdCall& v) {
  return EditDeviceTableAndReport(s, call, DeviceTable::kViewIds, [&](CGlobalData& store, int) {
    ViewIdInput in;
    TakeOptions(call.options, v, in);
    return Changed(call, AddViewId(store, in));
  });
}

// Modify starts from the stored values of the row, which EditDeviceTable has already found in the
// freshly read table, and lays the given options over them.
int RunViewIdModify(Session& s, CommandCall& call, const ViewIdCall& v) {
  return EditDeviceTableAndReport(s, call, DeviceTable::kViewIds, [&](CGlobalData& store, int row) {
    ViewIdInput in = ViewIdInputOf(store, row);
    TakeOptions(call.options, v, in);
    return Changed(call, ModifyViewId(store, row, in));
  });
}

// The row has already been checked against the table's count; DeleteViewId removes it from the
// store before the whole table is written back.
int RunViewIdDelete(Session& s, CommandCall& call) {
  return EditDeviceTableAndReport(s, call, DeviceTable::kViewIds, [&](CGlobalData& store, int row) {
    return Changed(call, DeleteViewId(store, row));
  });
}

using ViewIdAdd = WithInput<CheckViewIdAdd, RunViewIdAdd>;
using ViewIdModify = WithInput<CheckViewIdModify, RunViewIdModify>;

// Returns a copy marked required, so one declaration serves both as a required option (add) and as
// an optional one (modify). Being constexpr, it can be used in the static command table.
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
// Declared without .kind, so it takes OptionDecl's default kind; CheckViewIdModify only tests
// whether it is present.
constexpr OptionDecl kChangePasswordOption{
    .name = "--change-password",
    .help = "replace the password too, from the sources of a new password\n(without it the password is kept)"};

// Renders a prohibition flag as "1" or "0" in the text table; the JSON form uses real booleans
// instead.
QString Flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

}  // namespace

// Builds a JSON object and a row of text cells for each row side by side, and FormatRows emits one
// of the two. The list number appears only in the text cells. super_user is a JSON boolean
// computed as non-zero, while the text cell shows the stored number unchanged.
std::string FormatViewIds(const std::vector<ViewIdRow>& rows, bool json) {
  std::vector<QJsonObject> objects;
  std::vector<std::vector<QString>> cells;
  for (const ViewIdRow& r : rows) {
    objects.push_back(QJsonObject{{"id", r.id},
                                  {"name", r.name},
                                  {"group", r.group},
                                  {"super_user", r.superUser != 0},
                                  {"no_file_transfer", r.noFileTransfer},
                                  {"no_log_delete", r.noLogDelete},
                                  {"no_server_control", r.noServerControl},
                                  {"no_remote_control", r.noRemoteControl}});
    // The order of the cells must match the nine column headers passed to FormatRows below.
    cells.push_back({QString::number(r.number), r.id, r.name, QString::number(r.group), QString::number(r.superUser),
                     Flag(r.noFileTransfer), Flag(r.noLogDelete), Flag(r.noServerControl), Flag(r.noRemoteControl)});
  }
  return FormatRows(json, "view_ids", objects,
                    {"No.", "ID", "Name", "Group", "SuperUser", "NoFileTransfer", "NoLogDelete", "NoServerControl",
                     "NoRemoteControl"},
                    std::move(cells));
}

// The static array is built on the first call and lives for the rest of the program, so the
// returned span stays valid. Add requires --view-id and --group through Required. Modify and
// delete take NUMBER as a kListNumber argument, which EditDeviceTable turns into the row index.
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
          .check = ViewIdAdd::Check,
          .run = ViewIdAdd::Run,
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
          .arguments = {{.name = "NUMBER", .what = "the list number of the view ID", .kind = ArgKind::kListNumber}},
          .options = {kViewIdOption, kGroupOption, kNameOption, kSuperUserOption, kFileTransferOption,
                      kLogDeleteOption, kServerControlOption, kRemoteControlOption, kChangePasswordOption,
                      kNewPasswordFileOption},
          .check = ViewIdModify::Check,
          .run = ViewIdModify::Run,
      },
      {
          .words = {"viewid", "delete"},
          .summary = "delete a view ID",
          .description = "Reads the view-ID table, removes the view ID with list number NUMBER (the\n"
                         "later ones move up) and writes the table back. There is no question first.\n"
                         "JSON keys: written, count (the number of view IDs sent).\n",
          .example = "kolmarasetting-cli --host 10.0.0.5 --id admin viewid delete 4\n",
          .arguments = {{.name = "NUMBER", .what = "the list number of the view ID", .kind = ArgKind::kListNumber}},
          .run = RunViewIdDelete,
      },
  };
  // The array converts to a span covering all four entries.
  return kCommands;
}

}  // namespace kolmara::cli
