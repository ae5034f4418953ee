// The Wake-on-LAN page's table: list, the page's edits and its CSV files,
// each edit written back to the device as the apply button does.
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <memory>

#include "cli/commands/families.h"
#include "cli/device_table.h"
#include "cli/hosts.h"
#include "cli/output.h"
#include "cli/session.h"
#include "connection/file_io.h"
#include "pages/reply_messages_logic.h"
#include "pages/wol_logic.h"

namespace kolmara::cli {
namespace {

// Reads the Wake-on-LAN table into the store first; only a successful read is listed, as text or
// as JSON.
int RunWolList(Session& s, CommandCall& call) {
  if (const int rc = ReadDeviceTable(s, DeviceTable::kWol); rc != kExitOk) return rc;
  call.io.out << FormatWolEntries(ListWolEntries(s.Store()), call.Json());
  return kExitOk;
}

// Returns the positional argument at index i. The positions follow the command's declared
// arguments, so NUMBER, when present, takes index 0.
QString Arg(const CommandCall& call, std::size_t i) { return QString::fromStdString(call.options.arguments.at(i)); }

// Add declares only NAME and MAC, so they are arguments 0 and 1; the row is unused because add
// takes no NUMBER.
int RunWolAdd(Session& s, CommandCall& call) {
  return EditDeviceTableAndReport(s, call, DeviceTable::kWol, [&](CGlobalData& store, int) {
    return Changed(call, AddWolEntry(store, Arg(call, 0), Arg(call, 1)));
  });
}

// Argument 0 is NUMBER, which EditDeviceTable has already resolved to row, so the name and MAC are
// arguments 1 and 2.
int RunWolModify(Session& s, CommandCall& call) {
  return EditDeviceTableAndReport(s, call, DeviceTable::kWol, [&](CGlobalData& store, int row) {
    return Changed(call, ModifyWolEntry(store, row, Arg(call, 1), Arg(call, 2)));
  });
}

// Removes the row from the store and writes the shortened table back.
int RunWolDelete(Session& s, CommandCall& call) {
  return EditDeviceTableAndReport(s, call, DeviceTable::kWol, [&](CGlobalData& store, int row) {
    return Changed(call, DeleteWolEntry(store, row));
  });
}

// Export reads the device's table before anything is written. An empty table is refused with the
// page's message, before any file is touched.
int RunWolExport(Session& s, CommandCall& call) {
  if (const int rc = ReadDeviceTable(s, DeviceTable::kWol); rc != kExitOk) return rc;
  if (WolCountOf(s.Store()) == 0) return call.Refuse(QCoreApplication::translate("WolLogic", kMsgWolExportEmpty));
  // The CSV is built once from the store and used for both standard output and the file.
  const QByteArray csv = WolCsv(s.Store());
  const std::string& path = call.options.arguments.at(0);
  // "-" writes straight to standard output; neither the JSON object nor the count line is printed
  // in this branch.
  if (path == "-") {
    // The names are the device's: on a terminal their control characters
    // are escaped; into a pipe or a file the bytes go as they are.
    const QByteArray shown = call.io.terminal.OutputIsTerminal() ? VisibleBytes(csv) : csv;
    call.io.out.write(shown.constData(), shown.size());
    call.io.out.flush();
    return kExitOk;
  }
  // WithHost replaces {host} in the path with this device's address, giving each device under
  // --hosts its own file.
  const std::string file = WithHost(path, call.options.host);
  // Written as a backup is: never half a file, and an existing name (a
  // file, a link, a FIFO) only replaced with --force, the link itself then.
  const bool force = call.options.Has("--force");
  // This repeats the check made before connecting, because the name may have appeared since then.
  if (!force && NameExists(file)) return RefuseExisting(call, file);
  std::string error;
  // force lets the write replace an existing name. On failure the refusal names only the file,
  // with the page's create-failed message; the error text filled in here is not shown.
  if (!WriteFileAtomically(file, csv, force, &error))
    return call.Refuse(QCoreApplication::translate("WolLogic", kMsgWolFileCreateFailed).arg(QString::fromStdString(file)));
  // The count reported is the store's count, the same table that was just written out.
  if (call.Json())
    call.io.out << "{\"exported\":" << WolCountOf(s.Store()) << "}\n";
  else
    call.io.out << WolCountOf(s.Store()) << " entries written to " << file << "\n";
  return kExitOk;
}

// Runs before connecting and needs only the path and the options. An empty FILE is a usage error.
int CheckWolExport(CommandCall& call) {
  const std::string& path = call.options.arguments.at(0);
  if (path.empty()) return UsageError(call.io, "wol export needs a file name ('-': standard output)");
  // The placeholder decides both the --hosts rule and whether the name can be checked for
  // existence yet: a name with {host} is known only per device.
  const bool placeholder = HasHostPlaceholder(path);
  // One file for every device would mix their lines.
  if (call.options.hostsFile && !placeholder && path != "-")
    return UsageError(call.io, "with --hosts, the export FILE needs {host}, so that each device has a file of its own");
  // Under --hosts every device would write to the one standard output.
  if (call.options.hostsFile && path == "-")
    return UsageError(call.io, "with --hosts, wol export cannot write to standard output: give FILE with {host}");
  // Settled before connecting so that no device is asked in vain; the write
  // refuses again should the name appear meanwhile.
  if (path != "-" && !placeholder && !call.options.Has("--force") && NameExists(path))
    return RefuseExisting(call, path);
  return kExitOk;
}

// The file's bytes, read before connecting: a file that cannot be read must
// not cost the device its table. Bytes, not an open file, are what every
// run of --hosts gets: a handle would be read to its end by the first.
struct WolCsv {
  // Each run under --hosts reads from these same bytes, so every device gets the whole file.
  QByteArray bytes;
};

// ReadWolCsvFile yields either bytes or a message, such as for a file over 1 MiB or one that is
// not a regular file. Without bytes the command is refused before connecting; otherwise the bytes
// are moved into csv for Run.
int CheckWolImport(CommandCall& call, WolCsv& csv) {
  WolCsvFile file = ReadWolCsvFile(QString::fromStdString(call.options.arguments.at(0)));
  if (!file.bytes) return call.Refuse(file.message);
  csv.bytes = std::move(*file.bytes);
  return kExitOk;
}

// result is filled inside the edit and read after the write, so the JSON report can list the
// skipped lines.
int RunWolImport(Session& s, CommandCall& call, const WolCsv& csv) {
  WolImportResult result;
  // Calls EditDeviceTable directly, not the AndReport form, because the report here needs the
  // import result as well.
  const TableWriteResult w = EditDeviceTable(s, call, DeviceTable::kWol, [&](CGlobalData& store, int) -> int {
    // ImportWolCsvFile replaces the store's table with the usable lines of the file.
    result = ImportWolCsvFile(store, csv.bytes);
    // Nothing taken: the device keeps its table and nothing is sent.
    if (result.taken == 0)
      return call.Refuse(QCoreApplication::translate("WolLogic", kMsgWolImportNothing).arg(result.Skipped()));
    // The page's summary, word for word.
    if (!call.Json()) call.io.out << WolImportSummary(result).toStdString() << "\n";
    // The text summary is printed before the table is sent, so it appears whatever the device then
    // answers.
    return kExitOk;
  });
  // Only a table the device accepted is reported, as its message or as JSON.
  if (w.rc == kExitOk) call.io.out << FormatImported(w.message, w.count, call.Json(), result);
  return w.rc;
}

using WolImport = WithInput<CheckWolImport, RunWolImport>;

}  // namespace

// Same pattern as the view-ID list: the list number goes only into the text cells; JSON carries
// name and mac.
std::string FormatWolEntries(const std::vector<WolRow>& rows, bool json) {
  std::vector<QJsonObject> objects;
  std::vector<std::vector<QString>> cells;
  for (const WolRow& r : rows) {
    objects.push_back(QJsonObject{{"name", r.name}, {"mac", r.mac}});
    cells.push_back({QString::number(r.number), r.name, r.mac});
  }
  return FormatRows(json, "entries", objects, {"No.", "Name", "Mac Address"}, std::move(cells));
}

// In text mode only the device's message is printed, since RunWolImport has already printed the
// summary. JSON adds the count sent, the number skipped from Skipped() and one object per entry of
// result.skipped.
std::string FormatImported(const QString& message, std::int32_t count, bool json, const WolImportResult& result) {
  if (!json) return message.toStdString() + "\n";
  QJsonObject o;
  o["written"] = true;
  o["count"] = static_cast<qint64>(count);
  o["skipped"] = static_cast<qint64>(result.Skipped());
  QJsonArray lines;
  for (const WolSkippedLine& l : result.skipped)
    lines.append(QJsonObject{{"line", l.line}, {"reason", QString::fromLatin1(WolSkipReasonKey(l.reason))}});
  o["skipped_lines"] = lines;
  return JsonLine(o);
}

// Export and import have checks that run before connecting. Import goes through WithInput, so the
// bytes read in its check reach its run; export declares --force inline. The other commands have
// no check.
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
          .arguments = {{.name = "NUMBER", .what = "the list number of the entry", .kind = ArgKind::kListNumber},
                        {.name = "NAME", .what = "the PC's name"},
                        {.name = "MAC", .what = "the MAC address"}},
          .run = RunWolModify,
      },
      {
          .words = {"wol", "delete"},
          .summary = "delete a Wake-on-LAN entry",
          .description = "Reads the Wake-on-LAN table, removes the entry with list number NUMBER (the\n"
                         "later ones move up) and writes the table back.\n"
                         "JSON keys: written, count (the number of entries sent).\n",
          .example = "kolmarasetting-cli --host 10.0.0.5 --id admin wol delete 3\n",
          .arguments = {{.name = "NUMBER", .what = "the list number of the entry", .kind = ArgKind::kListNumber}},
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
          .check = WolImport::Check,
          .run = WolImport::Run,
      },
  };
  // The array converts to a span covering all six entries.
  return kCommands;
}

}  // namespace kolmara::cli
