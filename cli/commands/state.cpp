// Desired state: `apply` makes a device hold what a state document declares,
// with the pages' rules and messages, writing each table at most once and
// nothing at all when the device already matches; `facts` reports what the
// device holds, also as such a document.
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <filesystem>

#include "cli/backup_diff.h"
#include "cli/backup_file.h"
#include "connection/bytes_view.h"
#include "connection/file_io.h"
#include "cli/commands/families.h"
#include "cli/device_table.h"
#include "cli/output.h"
#include "cli/session.h"
#include "cli/state_file.h"
#include "connection/conversions.h"
#include "pages/network_logic.h"
#include "pages/productinfo_logic.h"
#include "pages/reply_messages_logic.h"
#include "pages/viewid_logic.h"
#include "pages/wol_logic.h"

namespace kolmara::cli {
namespace {

std::string Utf8(const QString& s) { return s.toStdString(); }
QString FromUtf8(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QJsonObject ParseObject(const std::string& json) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
}

// ---- apply: the checks before connecting

struct ApplyInput {
  DesiredState state;
};

// The same ID twice would be the page's duplicate; the same Wake-on-LAN name
// twice could never be matched to one entry.
std::optional<std::string> FileDuplicates(const DesiredState& state) {
  if (state.viewIds) {
    QSet<QString> seen;
    for (const DesiredViewId& v : *state.viewIds) {
      const QString id = v.id.trimmed();
      if (seen.contains(id)) return EntryLabel(v) + ": " + kMsgViewIdDuplicate;
      seen.insert(id);
    }
  }
  if (state.wol) {
    QSet<QString> seen;
    for (const DesiredWol& w : *state.wol) {
      if (seen.contains(w.name)) return EntryLabel(w) + ": the name is declared twice";
      seen.insert(w.name);
    }
  }
  return std::nullopt;
}

int CheckApply(CommandCall& call, ApplyInput& in) {
  const std::string path = call.options.arguments.at(0);
  std::string error;
  // A FIFO or a huge file named by mistake must not hang or swallow the run.
  const std::optional<QByteArray> bytes = ReadRegularFile(path, kMaxStateFileBytes, &error);
  if (!bytes) return call.Refuse(QString::fromStdString(error));
  StateParse parsed = ParseStateDocument(*bytes);
  if (!parsed.state) return call.Refuse(QString::fromStdString(path + ": " + parsed.error));
  // A password file named in the document is found beside it.
  const std::string dir = std::filesystem::path(path).parent_path().string();
  if (!ResolvePasswords(*parsed.state, dir, call.io.env, call.options.timeout, &error))
    return call.Refuse(QString::fromStdString(error));
  if (const auto twice = FileDuplicates(*parsed.state)) return call.Refuse(QString::fromStdString(*twice));
  in.state = std::move(*parsed.state);
  return kExitOk;
}

// ---- apply: the edits, made in the store with the pages' rules

int FindViewId(const CGlobalData& store, const QString& id) {
  const QByteArray wanted = id.trimmed().toUtf8();
  const std::int32_t n = ViewIdCountOf(store);
  for (std::int32_t i = 0; i < n; ++i)
    if (ViewIdRecord::FromBytes(store.m_pViewIdTable.get() + i * kViewIdRecordSize).Id() == View(wanted)) return i;
  return -1;
}

int FindWol(const CGlobalData& store, const QString& name) {
  const QByteArray wanted = name.toUtf8();
  const std::int32_t n = WolCountOf(store);
  for (std::int32_t i = 0; i < n; ++i)
    if (WolEntry::FromBytes(store.m_WolTable.data() + i * kWolEntrySize).Name() == View(wanted)) return i;
  return -1;
}

// Deletions first, so that they make room for the additions; existing view
// IDs keep their place, new ones are appended in the document's order.
std::optional<std::string> EditViewIds(CGlobalData& store, const std::vector<DesiredViewId>& want, bool exclusive) {
  if (exclusive) {
    QSet<QString> declared;
    for (const DesiredViewId& v : want) declared.insert(v.id.trimmed());
    for (std::int32_t i = ViewIdCountOf(store) - 1; i >= 0; --i) {
      const ViewIdRecord r = ViewIdRecord::FromBytes(store.m_pViewIdTable.get() + i * kViewIdRecordSize);
      if (!declared.contains(FromUtf8(r.Id()))) {
        const ViewIdEdit e = DeleteViewId(store, i);
        if (!e.changed) return "view ID " + std::string(r.Id()) + ": " + Utf8(e.message);
      }
    }
  }
  for (const DesiredViewId& d : want) {
    const int index = FindViewId(store, d.id);
    ViewIdInput in = index >= 0 ? ViewIdInputOf(store, index) : ViewIdInput{};
    in.id = d.id;
    if (d.name) in.name = *d.name;
    if (d.group) in.group = *d.group;
    if (d.superUser) in.superUser = *d.superUser;
    if (d.noFileTransfer) in.noFileTransfer = *d.noFileTransfer;
    if (d.noLogDelete) in.noLogDelete = *d.noLogDelete;
    if (d.noServerControl) in.noServerControl = *d.noServerControl;
    if (d.noRemoteControl) in.noRemoteControl = *d.noRemoteControl;
    ViewIdEdit e;
    if (index >= 0) {
      // The device keeps only the digest worth comparing: a password whose
      // digest it already holds is left alone (modify keeps it when empty).
      const ViewIdRecord r = ViewIdRecord::FromBytes(store.m_pViewIdTable.get() + index * kViewIdRecordSize);
      const QByteArray ansi = d.password ? WideToAnsiBytes(*d.password) : QByteArray();
      const bool differs = d.password && ViewIdPasswordDigest(View(ansi)) != r.PasswordHash();
      in.password = differs ? *d.password : QString();
      e = ModifyViewId(store, index, in);
    } else {
      in.password = d.password.value_or(QString());
      e = AddViewId(store, in);
    }
    if (!e.changed) return EntryLabel(d) + ": " + Utf8(e.message);
  }
  return std::nullopt;
}

std::optional<std::string> EditWol(CGlobalData& store, const std::vector<DesiredWol>& want, bool exclusive) {
  if (exclusive) {
    QSet<QString> declared;
    for (const DesiredWol& w : want) declared.insert(w.name);
    for (std::int32_t i = WolCountOf(store) - 1; i >= 0; --i) {
      const WolEntry entry = WolEntry::FromBytes(store.m_WolTable.data() + i * kWolEntrySize);
      if (!declared.contains(FromUtf8(entry.Name()))) {
        const WolEdit e = DeleteWolEntry(store, i);
        if (!e.changed) return "wol entry " + std::string(entry.Name()) + ": " + Utf8(e.message);
      }
    }
  }
  for (const DesiredWol& d : want) {
    int index = FindWol(store, d.name);
    // An entry that already reads as declared is left as it is: the page
    // would only rewrite a dashed address that an import stored.
    if (index >= 0 && WolEntry::FromBytes(store.m_WolTable.data() + index * kWolEntrySize).MacText() ==
                          std::string_view(d.mac.toUtf8().constData()))
      continue;
    if (index < 0) {
      // The page's add holds the count and the MAC rule; it takes the spaces
      // out of a name, so the page's modify then stores the name as
      // declared, where the next run finds it again.
      const WolEdit added = AddWolEntry(store, d.name, d.mac);
      if (!added.changed) return EntryLabel(d) + ": " + Utf8(added.message);
      index = WolCountOf(store) - 1;
    }
    const WolEdit e = ModifyWolEntry(store, index, d.name, d.mac);
    if (!e.changed) return EntryLabel(d) + ": " + Utf8(e.message);
    // Characters outside the code page come back as '?': the entry would
    // never be found under its name, and every run would add it again.
    if (FindWol(store, d.name) != index)
      return EntryLabel(d) + ": the name cannot be stored as given (characters outside the code page)";
  }
  return std::nullopt;
}

const char* const kSettableNetworkKeys[] = {"ip",         "netmask",          "gateway",        "dhcp",
                                            "upnp",       "web_server_off",   "tcp_control_port", "relay_port",
                                            "web_server_port", "web_ssl_port"};

struct NetworkPlan {
  std::optional<NtpServerRequest> ntp;
  std::optional<SettingsFormRequest> form;
};

std::optional<std::string> PlanNetwork(const DesiredState& want, const NetworkView& view, NetworkPlan& plan,
                                       SectionDiff& changes) {
  if (want.ntpServer) {
    NtpServerRequest r = CheckNtpServer(*want.ntpServer);
    if (!r.ok) return "ntp_server: " + Utf8(r.message);
    if (AnsiToWide(View(r.serverAnsi)) != view.ntpServer) {
      changes.entries.push_back({ChangeKind::kChanged,
                                 QStringLiteral("ntp_server"),
                                 {{QStringLiteral("ntp_server"), view.ntpServer, *want.ntpServer}}});
      plan.ntp = std::move(r);
    }
  }
  if (!want.network || want.network->Empty()) return std::nullopt;
  const DesiredNetwork& d = *want.network;
  // The page's controls as the block left them, then what is declared.
  const NetworkSettingsInput now = InputFromView(view);
  NetworkSettingsInput in = now;
  if (d.ip) in.ip = FormatIpv4(*d.ip);
  if (d.netmask) in.netmask = FormatIpv4(*d.netmask);
  if (d.gateway) in.gateway = FormatIpv4(*d.gateway);
  if (d.dhcp) in.dhcp = *d.dhcp;
  if (d.upnp) in.upnp = *d.upnp;
  if (d.webServerOff) in.webServerOff = *d.webServerOff;
  const std::pair<const std::optional<int>*, QString*> ports[] = {{&d.tcpControlPort, &in.tcpControlPort},
                                                                  {&d.relayPort, &in.relayPort},
                                                                  {&d.webServerPort, &in.webServerPort},
                                                                  {&d.webSslPort, &in.webSslPort}};
  for (const auto& [port, text] : ports)
    if (*port) *text = **port == 0 ? QString() : QString::number(**port);  // 0: the default, as `network set`
  // Under DHCP the page holds 0.0.0.0 for every address; sent as a static
  // address it would leave the device unreachable.
  if (view.dhcp && !in.dhcp && !(d.ip && d.netmask && d.gateway))
    return std::string("network: the device takes its address by DHCP: turning DHCP off needs ip, netmask and gateway");
  const SettingsFormRequest before = BuildSettingsRequest(now);
  SettingsFormRequest after = BuildSettingsRequest(in);
  if (!after.ok) return "network: " + Utf8(after.message);
  if (before.ok && before.form.bytes == after.form.bytes) return std::nullopt;
  const QJsonObject was = NetworkViewToJson(BuildNetworkView(before.form));
  const QJsonObject will = NetworkViewToJson(BuildNetworkView(after.form));
  for (const char* key : kSettableNetworkKeys)
    if (was.value(QLatin1String(key)) != will.value(QLatin1String(key)))
      changes.entries.push_back({ChangeKind::kChanged,
                                 QString::fromLatin1(key),
                                 {{QString::fromLatin1(key), was.value(QLatin1String(key)),
                                   will.value(QLatin1String(key))}}});
  plan.form = std::move(after);
  return std::nullopt;
}

// ---- apply: the run

int RunApply(Session& s, CommandCall& call, const ApplyInput& in) {
  const DesiredState& want = in.state;
  const bool checkOnly = call.options.Has("--check");
  CGlobalData& store = s.Store();

  // Only what the document names is read.
  if (want.viewIds)
    if (const int rc = ReadDeviceTable(s, DeviceTable::kViewIds); rc != kExitOk) return rc;
  if (want.wol)
    if (const int rc = ReadDeviceTable(s, DeviceTable::kWol); rc != kExitOk) return rc;
  NetworkView view;
  if (want.ntpServer || want.network)
    if (const int rc = ReadNetworkView(s, view); rc != kExitOk) return rc;

  // Every edit is made and checked before the first write: one refused
  // entry refuses the whole document, and the device is left as it was.
  DeviceTables before;
  CopyTables(store, before);
  std::optional<std::string> refused;
  if (want.viewIds) refused = EditViewIds(store, *want.viewIds, want.viewIdsExclusive);
  if (!refused && want.wol) refused = EditWol(store, *want.wol, want.wolExclusive);
  NetworkPlan plan;
  SectionDiff networkChanges;
  if (!refused) refused = PlanNetwork(want, view, plan, networkChanges);
  if (refused) return call.Refuse(QString::fromStdString(*refused));

  DeviceTables after;
  CopyTables(store, after);
  BackupDiff diff = CompareTables(before, after, Sections{want.viewIds.has_value(), want.wol.has_value(), false});
  diff.network = networkChanges;
  const bool changed = !diff.Same();

  QJsonArray written;
  auto report = [&](int rc, const std::vector<QString>& messages) {
    if (call.Json()) {
      const QJsonObject o{{"changed", changed}, {"changes", DiffChangeList(diff, kBeforeAfter)}, {"written", written}};
      call.io.out << QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString() << "\n";
      return rc;
    }
    // The first line sums it up: it is what --hosts shows per device.
    call.io.out << "changed: " << (changed ? "true" : "false") << (checkOnly && changed ? " (check: nothing was sent)" : "")
                << "\n";
    if (call.options.Has("--diff") && changed) call.io.out << FormatDiff(diff, false, kBeforeAfter);
    for (const QString& m : messages) call.io.out << m.toStdString() << "\n";
    return rc;
  };
  if (!changed || checkOnly) return report(kExitOk, {});
  // The device reboots with new network settings: the page's question,
  // asked only when they differ and before anything is written.
  if (plan.form)
    if (const int rc = call.Confirm(kQuestionSaveNetwork); rc != kExitOk) return rc;

  std::vector<QString> messages;
  const std::pair<DeviceTable, const char*> tables[] = {{DeviceTable::kViewIds, "viewid"}, {DeviceTable::kWol, "wol"}};
  for (const auto& [table, name] : tables) {
    const SectionDiff& section = table == DeviceTable::kViewIds ? diff.viewid : diff.wol;
    if (section.entries.empty()) continue;
    const TableWriteResult w = WriteDeviceTable(s, table);
    if (w.rc != kExitOk) return report(w.rc, messages);
    written.append(QString::fromLatin1(name));
    messages.push_back(w.message);
  }
  if (plan.ntp) {
    const std::string_view server = View(plan.ntp->serverAnsi);
    Notification n;
    if (const int rc = s.Exchange([&](CMySocket& c) { return c.SetNtpServer(server); }, kNotifyNtpServer, n);
        rc != kExitOk)
      return report(rc, messages);
    written.append(QStringLiteral("ntp_server"));
    messages.push_back(DescribeReply(kNotifyNtpServer, n.value).message);
  }
  if (plan.form) {
    if (!s.Connection().SendNetworkSettings(plan.form->form.bytes.data())) return report(s.Lost(), messages);
    // The device takes the settings and reboots: its closing the connection
    // is the only answer there is.
    if (const int rc = s.AwaitClose(); rc != kExitOk) return report(rc, messages);
    written.append(QStringLiteral("network"));
    messages.push_back(QCoreApplication::translate("ReplyMessages", kMsgConnectionClosed));
  }
  return report(kExitOk, messages);
}

using Apply = WithInput<CheckApply, RunApply>;

// ---- facts

QJsonObject StateDocument(const CGlobalData& store, const NetworkView& view) {
  QJsonArray viewIds;
  for (const ViewIdRow& r : ListViewIds(store)) {
    auto prohibition = [](bool denied) { return denied ? QStringLiteral("deny") : QStringLiteral("allow"); };
    viewIds.append(QJsonObject{{"id", r.id},
                               {"name", r.name},
                               {"group", r.group},
                               {"super_user", r.superUser != 0},
                               {"file_transfer", prohibition(r.noFileTransfer)},
                               {"log_delete", prohibition(r.noLogDelete)},
                               {"server_control", prohibition(r.noServerControl)},
                               {"remote_control", prohibition(r.noRemoteControl)}});
  }
  QJsonArray wol;
  for (const WolRow& r : ListWolEntries(store)) wol.append(QJsonObject{{"name", r.name}, {"mac", r.mac}});
  QJsonObject network{{"dhcp", view.dhcp},
                      {"upnp", view.upnp},
                      {"web_server_off", view.webServerOff},
                      {"tcp_control_port", view.tcpControlPort},
                      {"relay_port", view.relayPort},
                      {"web_server_port", view.webServerPort},
                      {"web_ssl_port", view.webSslPort}};
  // Under DHCP the addresses are not the device's to keep.
  if (!view.dhcp) {
    network["ip"] = view.ip;
    network["netmask"] = view.netmask;
    network["gateway"] = view.gateway;
  }
  return QJsonObject{{"format", kStateFormat},
                     {"version", kStateVersion},
                     {"view_ids", QJsonObject{{"exclusive", true}, {"entries", viewIds}}},
                     {"wol", QJsonObject{{"exclusive", true}, {"entries", wol}}},
                     {"ntp_server", view.ntpServer},
                     {"network", network}};
}

int RunFacts(Session& s, CommandCall& call) {
  DeviceInfoBlock info;
  if (const int rc = ReadDeviceInfo(s, info); rc != kExitOk) return rc;
  NetworkView view;
  if (const int rc = ReadNetworkView(s, view); rc != kExitOk) return rc;
  if (const int rc = ReadDeviceTable(s, DeviceTable::kViewIds); rc != kExitOk) return rc;
  if (const int rc = ReadDeviceTable(s, DeviceTable::kWol); rc != kExitOk) return rc;
  if (call.options.Has("--as-state")) {
    call.io.out << QJsonDocument(StateDocument(s.Store(), view)).toJson(QJsonDocument::Indented).toStdString();
    return kExitOk;
  }
  const QJsonObject facts{
      {"info", ParseObject(FormatInfo(BuildProductSummary(info, s.Store()), true))},
      {"network", NetworkViewToJson(view)},
      {"view_ids", ParseObject(FormatViewIds(ListViewIds(s.Store()), true)).value(QLatin1String("view_ids"))},
      {"wol", ParseObject(FormatWolEntries(ListWolEntries(s.Store()), true)).value(QLatin1String("entries"))}};
  call.io.out << QJsonDocument(facts).toJson(QJsonDocument::Compact).toStdString() << "\n";
  return kExitOk;
}

}  // namespace

std::span<const CommandEntry> StateCommands() {
  static const CommandEntry kCommands[] = {
      {
          .words = {"apply"},
          .summary = "make the device hold what a state file declares",
          .description =
              "Reads what FILE (format kolmarasetting-state, version 1) declares: view_ids\n"
              "and wol ({entries, exclusive}), ntp_server, network (the settable fields of\n"
              "'network show --json'). Reads those tables and settings from the device,\n"
              "makes the changes with the pages' checks and messages, and refuses the whole\n"
              "file before any write if one entry is refused (exit 1, the page's message\n"
              "and the entry). Then writes each changed table once, the NTP server, and\n"
              "last the network settings, after which the device reboots (the page's\n"
              "question, or --yes). With nothing to change nothing is written.\n"
              "View IDs are matched by ID, Wake-on-LAN entries by name; existing ones keep\n"
              "their place, new ones are appended; exclusive true deletes the others. A\n"
              "password is named by password_file (relative to FILE) or password_env and\n"
              "changed only when the device's digest differs.\n"
              "--check computes and reports, writes nothing; --diff shows the changes as\n"
              "diff does (Before = the device now, After = once applied).\n"
              "JSON keys: changed, changes (diff's change objects with section, before\n"
              "and after), written (the parts sent: viewid, wol, ntp_server, network).\n",
          .example = "kolmarasetting-cli --host 10.0.0.5 --id admin apply office.json --diff\n",
          .arguments = {{.name = "FILE", .what = "the state file"}},
          .options =
              {
                  {.name = "--check", .kind = OptionKind::kFlag, .help = "compute and report the changes, send none"},
                  {.name = "--diff", .kind = OptionKind::kFlag, .help = "show the changes as a table"},
                  kYesOption,
              },
          .check = Apply::Check,
          .run = Apply::Run,
      },
      {
          .words = {"facts"},
          .summary = "everything the device holds, as one JSON object",
          .description =
              "Reads the information block, the network settings, the view IDs (no\n"
              "passwords, no digests) and the Wake-on-LAN table and prints them as one JSON\n"
              "object: info (as info --json), network (as network show --json), view_ids,\n"
              "wol. With --as-state: a state document of the device as it is, for apply,\n"
              "passwords left out.\n",
          .example = "kolmarasetting-cli --host 10.0.0.5 --id admin facts --as-state > office.json\n",
          .options = {{.name = "--as-state",
                       .kind = OptionKind::kFlag,
                       .help = "print a state document for apply instead"}},
          .run = RunFacts,
      },
  };
  return kCommands;
}

}  // namespace kolmara::cli
