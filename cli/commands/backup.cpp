// A device's tables and settings kept in a file, compared with the device,
// and put back: backup, diff, restore.
#include <QDateTime>
#include <QCoreApplication>
#include <QJsonDocument>
#include <algorithm>
#include <tuple>
#include <optional>

#include "cli/backup_diff.h"
#include "cli/backup_file.h"
#include "cli/commands/families.h"
#include "cli/device_table.h"
#include "cli/hosts.h"
#include "cli/output.h"
#include "cli/session.h"
#include "connection/bytes_view.h"
#include "pages/network_logic.h"
#include "pages/productinfo_logic.h"
#include "pages/reply_messages_logic.h"
#include "pages/viewid_logic.h"

namespace kolmara::cli {
namespace {

// Shared by backup, diff and restore. Backup asks its prompt twice (the last argument of
// ReadBackupPassphrase is true there); diff and restore ask once.
constexpr OptionDecl kPassphraseFileOption{
    .name = "--passphrase-file",
    .kind = OptionKind::kFile,
    .value = "FILE",
    .help = "read the backup's passphrase from the first line of FILE\n"
            "(else KOLMARA_BACKUP_PASSPHRASE, else a prompt)",
};

// The file this run uses: FILE with {host} replaced by this run's --host. The path is read from
// the first argument, which the entries declare as FILE.
std::string PathFor(const CommandCall& call) { return WithHost(call.options.arguments.at(0), call.options.host); }

bool HasPlaceholder(const CommandCall& call) { return HasHostPlaceholder(call.options.arguments.at(0)); }

// Reads what a backup keeps, each as the page reads it when its tab is shown.
int ReadDeviceTables(Session& s, DeviceTables& t) {
  if (const int rc = ReadDeviceInfo(s, t.info); rc != kExitOk) return rc;
  if (const int rc = ReadNetworkBlock(s, t.network); rc != kExitOk) return rc;
  // Both tables are read into the session's store, and CopyTables then takes them from there into
  // `t`. Reading a table after the copy would leave `t` without it.
  for (const DeviceTable table : {DeviceTable::kViewIds, DeviceTable::kWol})
    if (const int rc = ReadDeviceTable(s, table); rc != kExitOk) return rc;
  CopyTables(s.Store(), t);
  return kExitOk;
}

// ---- backup

struct BackupInput {
  std::optional<std::string> passphrase;  // none: --no-encrypt
};

// Settles, before connecting, the file name, the overwrite rule and the passphrase. It also starts
// the key derivation, so that the Argon2id work overlaps the login and the reads.
int CheckBackup(CommandCall& call, BackupInput& in) {
  const std::string path = call.options.arguments.at(0);
  if (path.empty()) return UsageError(call.io, "backup needs a file name");
  // Every device would write the one file, each replacing the last.
  if (call.options.hostsFile && !HasPlaceholder(call))
    return UsageError(call.io, "with --hosts, the backup FILE needs {host}, so that each device has a file of its own");
  // Settled before connecting; the write itself refuses again should the
  // file appear meanwhile.
  if (!HasPlaceholder(call) && !call.options.Has("--force") && NameExists(path)) return RefuseExisting(call, path);
  if (call.options.Has("--no-encrypt")) {
    if (call.options.Has(kPassphraseFileOption.name))
      return UsageError(call.io, "--no-encrypt and --passphrase-file exclude each other");
    call.io.err << kProgramName
                << ": warning: --no-encrypt: the backup holds the view IDs' passwords in plain text; keep it "
                   "private\n";
  } else {
    // The prompt is asked twice here (true), so that a mistyped passphrase cannot seal a file that
    // nobody can open.
    const SecretResult secret = ReadBackupPassphrase(call.options, call.io.env, call.io.terminal, true);
    if (!secret.ok) return UsageError(call.io, secret.error);
    in.passphrase = secret.password;
    PrepareBackupKey(secret.password);
  }
  return kExitOk;
}

int RunBackup(Session& s, CommandCall& call, const BackupInput& in) {
  BackupDocument doc;
  if (const int rc = ReadDeviceTables(s, doc.tables); rc != kExitOk) return rc;
  // The creation time in UTC, in ISO 8601 form, as BackupDocument::created expects.
  doc.created = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
  doc.address = QString::fromStdString(call.options.host);
  // Empty only when the crypto library failed; nothing has been written in that case, and the
  // refusal is exit 1.
  const QByteArray bytes = EncodeBackupFile(doc, in.passphrase);
  if (bytes.isEmpty()) return call.Refuse(QStringLiteral("the backup cannot be encrypted (out of memory?)"));
  const std::string path = PathFor(call);
  std::string error;
  // Without --force, the write refuses an existing file, which also covers one that appeared after
  // the check.
  if (!WriteFileAtomically(path, bytes, call.options.Has("--force"), &error))
    return call.Refuse(QString::fromStdString(error));
  const DeviceTables& t = doc.tables;
  if (call.Json()) {
    QJsonObject o{{"file", QString::fromStdString(path)},
                  {"mac_address", t.MacText()},
                  {"view_ids", t.viewIdCount},
                  {"wol_entries", t.wolCount},
                  {"encrypted", in.passphrase.has_value()}};
    call.io.out << QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString() << "\n";
  } else {
    // Text mode states plainly whether the file is encrypted, because an unencrypted file holds
    // the view IDs' passwords.
    call.io.out << path << ": " << t.viewIdCount << " view IDs, " << t.wolCount << " Wake-on-LAN entries, network "
                << "settings of " << t.MacText().toStdString() << (in.passphrase ? " (encrypted)" : " (NOT encrypted)")
                << "\n";
  }
  return kExitOk;
}

// ---- diff and restore: the file is opened before connecting

struct OpenedBackup {
  std::optional<std::string> passphrase;
  std::optional<BackupDocument> doc;  // none yet while FILE names {host}
};

// Refusals of the file are exit 1, and nothing has been sent to a device.
int OpenBackup(CommandCall& call, const std::string& path, const std::optional<std::string>& passphrase,
               BackupDocument& doc) {
  std::string error;
  // A file that is not regular or is too large is refused here, before any decoding.
  const std::optional<QByteArray> bytes = ReadBackupFileBytes(path, &error);
  if (!bytes) return call.Refuse(QString::fromStdString(error));
  // A wrong passphrase, a changed byte or a section that fails its check all leave `doc` empty,
  // with the reason in `error`.
  BackupRead read = DecodeBackupFile(*bytes, passphrase);
  if (!read.doc) return call.Refuse(QString::fromStdString(path + ": " + read.error));
  doc = std::move(*read.doc);
  return kExitOk;
}

// The check shared by diff and restore. Without {host}, the file is read, decrypted and parsed
// now, so that a bad file costs no login. With {host}, only the passphrase is settled, and each
// device's file is opened in its own run.
int PrepareBackup(CommandCall& call, OpenedBackup& opened) {
  const std::string path = call.options.arguments.at(0);
  if (HasPlaceholder(call)) {
    // One file per device: each is opened on its own run, with the one
    // passphrase asked for now.
    const SecretResult secret = ReadBackupPassphrase(call.options, call.io.env, call.io.terminal, false);
    if (secret.ok) opened.passphrase = secret.password;
    return kExitOk;
  }
  std::string error;
  const std::optional<QByteArray> bytes = ReadBackupFileBytes(path, &error);
  if (!bytes) return call.Refuse(QString::fromStdString(error));
  // A plain file never prompts; a sealed one without a passphrase is a usage error, exit 2.
  if (IsSealedBackup(*bytes)) {
    const SecretResult secret = ReadBackupPassphrase(call.options, call.io.env, call.io.terminal, false);
    if (!secret.ok) return UsageError(call.io, secret.error);
    opened.passphrase = secret.password;
  }
  BackupDocument doc;
  if (const int rc = OpenBackup(call, path, opened.passphrase, doc); rc != kExitOk) return rc;
  opened.doc = std::move(doc);
  return kExitOk;
}

// Uses the document opened by the check when there is one. Otherwise it opens this device's own
// file now, after login, so a refusal of that file comes only after connecting.
int DocumentFor(CommandCall& call, const OpenedBackup& opened, BackupDocument& doc) {
  if (opened.doc) {
    // Copied, because `opened` is const and, with --hosts, every run reads the same one.
    doc = *opened.doc;
    return kExitOk;
  }
  return OpenBackup(call, PathFor(call), opened.passphrase, doc);
}

// The fields of `network show` that the page's settings form sends.
bool IsSettingsFormField(const QString& key) {
  // Exactly the keys whose difference needs the settings form, and so a reboot; ntp_server and the
  // DDNS fields are not among them.
  static const QStringList kFields{"ip",         "netmask",          "gateway",    "dhcp",
                                   "upnp",       "tcp_control_port", "relay_port", "web_server_port",
                                   "web_ssl_port", "web_server_off"};
  return kFields.contains(key);
}

int CheckDiff(CommandCall& call, OpenedBackup& opened) { return PrepareBackup(call, opened); }

int RunDiff(Session& s, CommandCall& call, const OpenedBackup& opened) {
  BackupDocument doc;
  if (const int rc = DocumentFor(call, opened, doc); rc != kExitOk) return rc;
  DeviceTables device;
  if (const int rc = ReadDeviceTables(s, device); rc != kExitOk) return rc;
  // The backup comes first, so "added" means on the device only and "removed" means in the backup
  // only.
  const BackupDiff diff = CompareTables(doc.tables, device);
  call.io.out << FormatDiff(diff, call.Json());
  // Like diff(1): 0 when they match, 1 when they differ.
  return diff.Same() ? kExitOk : kExitRefused;
}

struct RestoreInput {
  OpenedBackup opened;
  // By default view IDs and Wake-on-LAN, not the network, because restoring the network reboots
  // the device.
  Sections sections{true, true, false};
};

int CheckRestore(CommandCall& call, RestoreInput& in) {
  // --only replaces the default rather than adding to it. For example, "wol, network" selects wol
  // and network, since each word is trimmed. In "viewid," the empty last word is refused, with the
  // text "not ''".
  if (const auto only = call.options.Value("--only")) {
    in.sections = Sections{false, false, false};
    for (const QString& word : QString::fromStdString(*only).split(QLatin1Char(','))) {
      const QString w = word.trimmed();
      if (w == QLatin1String("viewid"))
        in.sections.viewid = true;
      else if (w == QLatin1String("wol"))
        in.sections.wol = true;
      else if (w == QLatin1String("network"))
        in.sections.network = true;
      else
        return UsageError(call.io, "--only takes viewid, wol and network, separated by commas, not '" +
                                       w.toStdString() + "'");
    }
  }
  // The sections are settled before the file is opened, so a bad --only costs no passphrase
  // prompt.
  if (const int rc = PrepareBackup(call, in.opened); rc != kExitOk) return rc;
  // A dry run sends nothing, so it asks no question even when network is chosen.
  const bool reboots = in.sections.network && !call.options.Has("--dry-run");
  // The device reboots with restored network settings: the page's question.
  return reboots ? call.Confirm(QCoreApplication::translate("NetworkLogic", kQuestionSaveNetwork)) : kExitOk;
}

struct StepResult {
  QString message;
  std::int32_t value = 0;
};

// The order is: open the backup, read the device, compare identities, compare the tables, settle
// every refusal, stop on a dry run, then write view IDs, Wake-on-LAN, the NTP server and finally
// the settings form.
int RunRestore(Session& s, CommandCall& call, const RestoreInput& in) {
  BackupDocument doc;
  if (const int rc = DocumentFor(call, in.opened, doc); rc != kExitOk) return rc;
  const DeviceTables& backup = doc.tables;
  DeviceTables device;
  if (const int rc = ReadDeviceTables(s, device); rc != kExitOk) return rc;

  // Identity is the MAC address as text; both come from the information block, one from the file
  // and one read just now.
  if (backup.MacText() != device.MacText() && !call.options.Has("--other-device"))
    return call.Refuse(QStringLiteral("the backup was taken from the device %1, this is %2; give --other-device to "
                                      "restore it here")
                           .arg(backup.MacText(), device.MacText()));
  // Compared only over the chosen sections, so the printed differences and the writes cover the
  // same ground.
  const BackupDiff diff = CompareTables(backup, device, in.sections);
  const bool dryRun = call.options.Has("--dry-run");
  QJsonObject result{{"differences", DiffToJson(diff)}, {"dry_run", dryRun}};
  // In text mode the differences are printed now. In JSON they go into `result`, which is printed
  // once, at the end.
  if (!call.Json()) call.io.out << FormatDiff(diff, false);

  // Everything that can refuse is settled before the first write.
  if (in.sections.viewid && backup.viewIdCount > device.viewIdCapacity)
    return call.Refuse(QCoreApplication::translate("ViewIdLogic", kMsgViewIdLimit));
  // What the settings form carries goes back with a reboot; the NTP server
  // has its own request; the DDNS texts belong to the DDNS services.
  std::optional<SettingsFormRequest> form;
  std::optional<NtpServerRequest> ntp;
  std::vector<std::string> notRestored;
  if (in.sections.network) {
    const NetworkView view = BuildNetworkView(backup.network);
    // Only fields that differ are looked at. ntp_server gives the NTP request, any settings-form
    // field gives the form, and every other field is noted as not restored.
    for (const EntryChange& e : diff.network.entries) {
      if (e.key == QLatin1String("ntp_server")) {
        ntp = CheckNtpServer(view.ntpServer);
        if (!ntp->ok) return call.Refuse(ntp->message);
      } else if (IsSettingsFormField(e.key)) {
        // Built once, however many form fields differ, and built from the backup's whole network
        // view, so every field of the form takes the backup's value.
        if (!form) form = BuildSettingsRequest(InputFromView(view));
        if (!form->ok) return call.Refuse(form->message);
      } else {
        notRestored.push_back(e.key.toStdString());
      }
    }
  }
  for (const std::string& key : notRestored)
    s.Note(key + " differs and is not restored (ddns register sets the DDNS name, e-mail and company)");
  // Returns before any write. The JSON result then carries the differences and dry_run, but no
  // "written".
  if (dryRun) {
    if (call.Json())
      call.io.out << QJsonDocument(result).toJson(QJsonDocument::Compact).toStdString() << "\n";
    else
      call.io.out << "dry run: nothing was sent\n";
    return kExitOk;
  }

  std::vector<std::pair<QString, StepResult>> steps;
  // Reports whatever was written so far, even when a later step fails: text mode prints only the
  // messages of accepted steps, JSON prints the whole result once.
  auto finish = [&](int rc) {
    QJsonObject written;
    for (const auto& [name, step] : steps) {
      written[name] = QJsonObject{{"message", step.message}, {"value", step.value}};
      if (!call.Json() && step.value == kDeviceAccepted) call.io.out << step.message.toStdString() << "\n";
    }
    result["written"] = written;
    if (call.Json()) call.io.out << QJsonDocument(result).toJson(QJsonDocument::Compact).toStdString() << "\n";
    return rc;
  };
  // The backup's bytes, not the store's: a restore is byte for byte.
  const std::tuple<bool, DeviceTable, std::int32_t, const QByteArray*, const char*> tables[] = {
      {in.sections.viewid, DeviceTable::kViewIds, backup.viewIdCount, &backup.viewIdBytes, "viewid"},
      {in.sections.wol, DeviceTable::kWol, backup.wolCount, &backup.wolBytes, "wol"}};
  for (const auto& [wanted, table, count, bytes, name] : tables) {
    if (!wanted) continue;
    const TableWriteResult w =
        WriteDeviceTable(s, table, count, reinterpret_cast<const std::uint8_t*>(bytes->constData()));
    // Any answer is recorded, accepted or not, so that the output shows which table the device
    // turned down.
    if (w.answered) steps.push_back({name, {w.message, w.value}});
    // The first failure stops the restore; the later tables, the NTP server and the form are not
    // sent.
    if (w.rc != kExitOk) return finish(w.rc);
  }
  // Sent before the form, because the form makes the device reboot and close the connection.
  if (ntp) {
    Notification n;
    const std::string_view server = View(ntp->serverAnsi);
    if (const int rc = s.Exchange([&](CMySocket& c) { return c.SetNtpServer(server); }, kNotifyNtpServer, n);
        rc != kExitOk)
      return finish(rc);
    steps.push_back({"ntp_server", {DescribeReply(kNotifyNtpServer, n.value).message, n.value}});
  }
  if (form) {
    // A failed send counts as a lost connection, and its status ends the run after the steps so
    // far are reported.
    if (!s.Connection().SendNetworkSettings(form->form.bytes.data())) return finish(s.Lost());
    // The device takes the settings and reboots: its closing the connection
    // is the only answer there is.
    if (const int rc = s.AwaitClose(); rc != kExitOk) return finish(rc);
    // Recorded as accepted, with the page's connection-closed message, since the close is the
    // device's only answer.
    steps.push_back({"network", {QCoreApplication::translate("ReplyMessages", kMsgConnectionClosed), kDeviceAccepted}});
  } else if (in.sections.network) {
    s.Note("the settings that need a reboot match the backup: not sent, the device does not reboot");
  }
  return finish(kExitOk);
}

using Backup = WithInput<CheckBackup, RunBackup>;
using Diff = WithInput<CheckDiff, RunDiff>;
using Restore = WithInput<CheckRestore, RunRestore>;

}  // namespace

// Three entries: backup, diff and restore. In each, the check and the run are tied by WithInput,
// so what a check settles before connecting is what its run reads.
std::span<const CommandEntry> BackupCommands() {
  static const CommandEntry kCommands[] = {
      {
          .words = {"backup"},
          .summary = "save the device's tables and settings to FILE",
          .description =
              "Reads the information block, the network settings, the view-ID table and the\n"
              "Wake-on-LAN table and writes them to FILE: identity, time, and per table the\n"
              "rows and the exact bytes, so that a restore is byte for byte. The file is\n"
              "written whole or not at all, readable by its owner only (0600); an existing\n"
              "FILE is replaced only with --force. {host} in FILE becomes the device's\n"
              "address as listed; with --hosts it is required.\n"
              "The view-ID table holds passwords, so the file is encrypted (Argon2id,\n"
              "XChaCha20-Poly1305) with a passphrase from --passphrase-file,\n"
              "KOLMARA_BACKUP_PASSPHRASE or a prompt asked twice, unless --no-encrypt.\n"
              "JSON keys: file, mac_address, view_ids, wol_entries, encrypted.\n",
          .example = "KOLMARA_BACKUP_PASSPHRASE=... kolmarasetting-cli --host 10.0.0.5 --id admin backup qx.kbak\n",
          .arguments = {{.name = "FILE", .what = "the backup file"}},
          .options =
              {
                  kPassphraseFileOption,
                  {.name = "--no-encrypt",
                   .kind = OptionKind::kFlag,
                   .help = "write the file unencrypted (it holds passwords in plain text)"},
                  {.name = "--force", .kind = OptionKind::kFlag, .help = "replace an existing FILE"},
              },
          .check = Backup::Check,
          .run = Backup::Run,
      },
      {
          .words = {"diff"},
          .summary = "compare the device with a backup",
          .description =
              "Compares the device with the backup in FILE: view IDs by ID and Wake-on-LAN\n"
              "entries by name (added: on the device only; removed: in the backup only;\n"
              "changed: with the fields that differ, passwords never shown), and the\n"
              "network fields. Exit 0 when they match, 1 when they differ, like diff(1).\n"
              "JSON keys: same, viewid and wol ([{change, id|name, fields}]),\n"
              "network ([{field, backup, device}]).\n",
          .example = "kolmarasetting-cli --host 10.0.0.5 --id admin diff qx.kbak\n",
          .arguments = {{.name = "FILE", .what = "the backup file"}},
          .options = {kPassphraseFileOption},
          .check = Diff::Check,
          .run = Diff::Run,
      },
      {
          .words = {"restore"},
          .summary = "put a backup back on the device",
          .description =
              "Shows the differences, then writes the view-ID and Wake-on-LAN tables from\n"
              "the backup's bytes and waits for each answer. The network settings are\n"
              "restored only when --only names network, after the page's question, because\n"
              "the device reboots: the NTP server with its own request, the addresses,\n"
              "ports and switches with the page's form (only when one of them differs).\n"
              "DDNS name, e-mail and company are not restored (see ddns register).\n"
              "A backup of another device (other MAC address) is refused unless\n"
              "--other-device; more view IDs than the device allows are refused with the\n"
              "page's message. Nothing is sent before every check has passed.\n"
              "JSON keys: differences (as diff), dry_run, written ({viewid, wol, ntp_server,\n"
              "network: {message, value}}).\n",
          .example = "kolmarasetting-cli --host 10.0.0.5 --id admin restore qx.kbak --only viewid,wol\n",
          .arguments = {{.name = "FILE", .what = "the backup file"}},
          .options =
              {
                  kPassphraseFileOption,
                  {.name = "--only",
                   .kind = OptionKind::kText,
                   .value = "LIST",
                   .help = "what to restore, of viewid,wol,network (default viewid,wol)"},
                  {.name = "--dry-run", .kind = OptionKind::kFlag, .help = "show the differences, send nothing"},
                  {.name = "--other-device",
                   .kind = OptionKind::kFlag,
                   .help = "restore a backup taken from another device"},
                  kYesOption,
              },
          .check = Restore::Check,
          .run = Restore::Run,
      },
  };
  return kCommands;
}

}  // namespace kolmara::cli
