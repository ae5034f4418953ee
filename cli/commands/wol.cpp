// The Wake-on-LAN page's table: list, the page's edits and its CSV files,
// each edit written back to the device as the apply button does.
#include <QCoreApplication>
#include <charconv>
#include <filesystem>
#include <memory>

#include "cli/commands/families.h"
#include "cli/output.h"
#include "cli/session.h"
#include "connection/file_io.h"
#include "pages/reply_messages_logic.h"
#include "pages/wol_logic.h"

namespace kolmara::cli {
namespace {

// What the checks settle before connecting. Every run of a --hosts command
// takes its own copy, so it holds data only, never an open file: a handle
// would be read to its end by the first device and leave the others nothing.
struct WolCall {
  int number = 0;  // 1-based list number; 0 when the command takes none
  QByteArray csv;  // import: the file's bytes, read once before connecting
};

constexpr char kHostPlaceholder[] = "{host}";

// Anything of that name: a file, a link (dangling or not), a FIFO, a device.
bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found && !ec;
}

int RunWolList(Session& s, CommandCall& call) {
  Notification n;
  if (const int rc = s.Exchange([](CMySocket& c) { return c.RequestWolTable(); }, kNotifyWolTable, n);
      rc != kExitOk)
    return rc;
  call.io.out << FormatWolEntries(ListWolEntries(s.Store()), call.Json());
  return kExitOk;
}

int ReadTable(Session& s) {
  Notification n;
  return s.Exchange([](CMySocket& c) { return c.RequestWolTable(); }, kNotifyWolTable, n);
}

int CheckNumbered(CommandCall& call) {
  const std::string& text = call.options.arguments.at(0);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits only: no sign, no spaces, nothing after them.
  if (text.empty() || text[0] < '0' || text[0] > '9' || error != std::errc() || end != text.data() + text.size() ||
      value < 1)
    return UsageError(call.io, "NUMBER must be a list number from 1, not '" + text + "'");
  call.input = WolCall{value, {}};
  return kExitOk;
}

// The list number as the index of a valid entry; a usage error when the
// list has no such row, before anything is written.
int SelectedIndex(Session& s, CommandCall& call, int& index) {
  const int number = call.Input<WolCall>().number;
  const std::int32_t count = WolCountOf(s.Store());
  if (number > count)
    return UsageError(call.io, "NUMBER " + std::to_string(number) + " is not in the list (" +
                                   (count == 0 ? std::string("it is empty") : "1.." + std::to_string(count)) + ")");
  index = number - 1;
  return kExitOk;
}

int WriteTable(Session& s, CommandCall& call, const WolImportResult* imported = nullptr) {
  CGlobalData& store = s.Store();
  const std::int32_t count = WolCountOf(store);
  Notification n;
  if (const int rc = s.Exchange([&](CMySocket& c) { return c.SendWolTable(count, store.m_WolTable.data()); },
                                kNotifyWolWritten, n);
      rc != kExitOk)
    return rc;
  const ReplyOutcome outcome = DescribeReply(kNotifyWolWritten, n.value);
  if (n.value != kDeviceAccepted) {
    s.Show(outcome.message);
    return kExitRefused;
  }
  call.io.out << (imported ? FormatImported(outcome.message, count, call.Json(), *imported)
                           : FormatWritten(outcome.message, count, call.Json()));
  return kExitOk;
}

int Finish(Session& s, CommandCall& call, const WolEdit& edit) {
  if (!edit.changed) return call.Refuse(edit.message);
  return WriteTable(s, call);
}

QString Arg(const CommandCall& call, std::size_t i) { return QString::fromStdString(call.options.arguments.at(i)); }

int RunWolAdd(Session& s, CommandCall& call) {
  if (const int rc = ReadTable(s); rc != kExitOk) return rc;
  return Finish(s, call, AddWolEntry(s.Store(), Arg(call, 0), Arg(call, 1)));
}

int RunWolModify(Session& s, CommandCall& call) {
  if (const int rc = ReadTable(s); rc != kExitOk) return rc;
  int index = 0;
  if (const int rc = SelectedIndex(s, call, index); rc != kExitOk) return rc;
  return Finish(s, call, ModifyWolEntry(s.Store(), index, Arg(call, 1), Arg(call, 2)));
}

int RunWolDelete(Session& s, CommandCall& call) {
  if (const int rc = ReadTable(s); rc != kExitOk) return rc;
  int index = 0;
  if (const int rc = SelectedIndex(s, call, index); rc != kExitOk) return rc;
  return Finish(s, call, DeleteWolEntry(s.Store(), index));
}

int RunWolExport(Session& s, CommandCall& call) {
  if (const int rc = ReadTable(s); rc != kExitOk) return rc;
  if (WolCountOf(s.Store()) == 0) return call.Refuse(QCoreApplication::translate("WolLogic", kMsgWolExportEmpty));
  const QByteArray csv = WolCsv(s.Store());
  const std::string& path = call.options.arguments.at(0);
  if (path == "-") {
    // The names are the device's: on a terminal their control characters
    // are escaped; into a pipe or a file the bytes go as they are.
    const QByteArray shown = call.io.terminal.OutputIsTerminal() ? VisibleBytes(csv) : csv;
    call.io.out.write(shown.constData(), shown.size());
    call.io.out.flush();
    return kExitOk;
  }
  std::string file = path;
  for (std::size_t at; (at = file.find(kHostPlaceholder)) != std::string::npos;)
    file.replace(at, std::size(kHostPlaceholder) - 1, call.options.host);
  // Written as a backup is: never half a file, and an existing name (a
  // file, a link, a FIFO) only replaced with --force, the link itself then.
  const bool force = call.options.Has("--force");
  if (!force && Exists(file)) return call.Refuse(QString::fromStdString(file + " exists; give --force to replace it"));
  std::string error;
  if (!WriteFileAtomically(file, csv, force, &error))
    return call.Refuse(QCoreApplication::translate("WolLogic", kMsgWolFileCreateFailed).arg(QString::fromStdString(file)));
  if (call.Json())
    call.io.out << "{\"exported\":" << WolCountOf(s.Store()) << "}\n";
  else
    call.io.out << WolCountOf(s.Store()) << " entries written to " << file << "\n";
  return kExitOk;
}

int CheckWolExport(CommandCall& call) {
  const std::string& path = call.options.arguments.at(0);
  if (path.empty()) return UsageError(call.io, "wol export needs a file name ('-': standard output)");
  const bool placeholder = path.find(kHostPlaceholder) != std::string::npos;
  // One file for every device would mix their lines.
  if (call.options.hostsFile && !placeholder && path != "-")
    return UsageError(call.io, "with --hosts, the export FILE needs {host}, so that each device has a file of its own");
  if (call.options.hostsFile && path == "-")
    return UsageError(call.io, "with --hosts, wol export cannot write to standard output: give FILE with {host}");
  // Settled before connecting so that no device is asked in vain; the write
  // refuses again should the name appear meanwhile.
  if (path != "-" && !placeholder && !call.options.Has("--force") && Exists(path))
    return call.Refuse(QString::fromStdString(path + " exists; give --force to replace it"));
  call.input = WolCall{};
  return kExitOk;
}

int CheckWolImport(CommandCall& call) {
  // Read before connecting: a file that cannot be read must not cost the
  // device its table. Its bytes, not an open file, are what every run gets.
  WolCsvFile file = ReadWolCsvFile(QString::fromStdString(call.options.arguments.at(0)));
  if (!file.bytes) return call.Refuse(file.message);
  call.input = WolCall{0, std::move(*file.bytes)};
  return kExitOk;
}

int RunWolImport(Session& s, CommandCall& call) {
  if (const int rc = ReadTable(s); rc != kExitOk) return rc;
  const WolImportResult result = ImportWolCsvFile(s.Store(), call.Input<WolCall>().csv);
  // Nothing taken: the device keeps its table and nothing is sent.
  if (result.taken == 0) return call.Refuse(QCoreApplication::translate("WolLogic", kMsgWolImportNothing).arg(result.Skipped()));
  // The page's summary, word for word.
  if (!call.Json()) call.io.out << WolImportSummary(result).toStdString() << "\n";
  return WriteTable(s, call, &result);
}

}  // namespace

std::span<const CommandEntry> WolCommands() {
  static const CommandEntry kCommands[] = {
      {
          .words = {"wol", "list"},
          .summary = "Wake-on-LAN table",
          .description = "Lists the Wake-on-LAN table: PC name and MAC address.\n"
                         "JSON: {\"entries\": [{name, mac}, ...]}.\n",
          .example = "kolmarasetting-cli --host 10.0.0.5 --id admin --json wol list\n",
          .run = RunWolList,
      },
      {
          .words = {"wol", "add"},
          .summary = "add a Wake-on-LAN entry",
          .description = "Reads the Wake-on-LAN table, adds one entry with the checks and messages of the\n"
                         "Wake-on-LAN page and writes the table back. Spaces are taken out of NAME; MAC\n"
                         "is six pairs of hexadecimal digits separated by ':' or by '-' (dashes are\n"
                         "stored as colons). At most 101 entries.\n"
                         "JSON keys: written, count (the number of entries sent).\n",
          .example = "kolmarasetting-cli --host 10.0.0.5 --id admin wol add OfficePC ab-39-22-44-12-aa\n",
          .arguments = {{.name = "NAME", .what = "the PC's name"}, {.name = "MAC", .what = "the MAC address"}},
          .run = RunWolAdd,
      },
      {
          .words = {"wol", "modify"},
          .summary = "change a Wake-on-LAN entry",
          .description = "Reads the Wake-on-LAN table, replaces name and MAC address of the entry with\n"
                         "list number NUMBER (as 'wol list' numbers them) with the page's checks, and\n"
                         "writes the table back. NAME is stored as given, spaces included.\n"
                         "JSON keys: written, count (the number of entries sent).\n",
          .example = "kolmarasetting-cli --host 10.0.0.5 --id admin wol modify 2 NAS d8:50:e6:7a:10:02\n",
          .arguments = {{.name = "NUMBER", .what = "the list number of the entry"},
                        {.name = "NAME", .what = "the PC's name"},
                        {.name = "MAC", .what = "the MAC address"}},
          .check = CheckNumbered,
          .run = RunWolModify,
      },
      {
          .words = {"wol", "delete"},
          .summary = "delete a Wake-on-LAN entry",
          .description = "Reads the Wake-on-LAN table, removes the entry with list number NUMBER (the\n"
                         "later ones move up) and writes the table back.\n"
                         "JSON keys: written, count (the number of entries sent).\n",
          .example = "kolmarasetting-cli --host 10.0.0.5 --id admin wol delete 3\n",
          .arguments = {{.name = "NUMBER", .what = "the list number of the entry"}},
          .check = CheckNumbered,
          .run = RunWolDelete,
      },
      {
          .words = {"wol", "export"},
          .summary = "save the Wake-on-LAN table as CSV",
          .description = "Saves the device's Wake-on-LAN table in the page's CSV form: one line\n"
                         "\"name, mac\" per entry in the ANSI code page, CR LF line ends. FILE '-'\n"
                         "writes to standard output. An empty table is refused, as on the page.\n"
                         "FILE is written whole or not at all, and an existing FILE (or a link or\n"
                         "anything else of that name) is replaced only with --force. {host} in FILE\n"
                         "becomes the device's address; with --hosts it is required.\n"
                         "JSON (not with '-'): {\"exported\": N}.\n",
          .example = "kolmarasetting-cli --host 10.0.0.5 --id admin wol export wol.csv\n",
          .arguments = {{.name = "FILE", .what = "the CSV file to write ('-': standard output)"}},
          .options = {{.name = "--force", .kind = OptionKind::kFlag, .help = "replace an existing FILE"}},
          .check = CheckWolExport,
          .run = RunWolExport,
      },
      {
          .words = {"wol", "import"},
          .summary = "replace the Wake-on-LAN table from CSV",
          .description = "Replaces the Wake-on-LAN table by the entries of a CSV file with the page's\n"
                         "rules (\"name,mac\" lines, at most 99 entries; lines without a name, without a\n"
                         "MAC, with a bad MAC or too long are skipped, dashes are kept) and writes it to\n"
                         "the device. The file may be in the code page or in UTF-8 (with or without a\n"
                         "byte-order mark). Prints the page's summary: entries read and the skipped\n"
                         "lines by number and reason (at most 10 listed). A file of more than 1 MiB,\n"
                         "or one that is not a regular file, is refused; one with no usable line\n"
                         "changes nothing (exit 1).\n"
                         "JSON keys: written, count (the number of entries sent), skipped,\n"
                         "skipped_lines ([{line, reason}], reason one of too_long, no_name, no_mac,\n"
                         "bad_mac, over_limit).\n",
          .example = "kolmarasetting-cli --host 10.0.0.5 --id admin wol import wol.csv\n",
          .arguments = {{.name = "FILE", .what = "the CSV file to read"}},
          .check = CheckWolImport,
          .run = RunWolImport,
      },
  };
  return kCommands;
}

}  // namespace kolmara::cli
