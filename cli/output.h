#pragma once
// What each command prints: one JSON object with --json, a readable table
// otherwise. Pure functions of the page logic's results.
#include <QJsonObject>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pages/network_logic.h"
#include "pages/productinfo_logic.h"
#include "pages/viewid_logic.h"
#include "pages/wol_logic.h"

namespace kolmara::cli {

// Columns a text takes on a terminal: Hangul and other East Asian wide
// characters take two, so tables of Korean names stay aligned.
int DisplayWidth(const QString& text);

// A text from outside (a device, a file's header, a host name) as a
// terminal shows it: control characters (C0, DEL, C1) as \xNN, so that it
// cannot move the cursor, clear the screen or retitle the terminal.
QString VisibleText(const QString& text);
// The same for bytes in the code page that go to a terminal as they are:
// C0 controls but the line ends, and DEL, as \xNN.
QByteArray VisibleBytes(const QByteArray& bytes);

// Columns separated by two spaces, device texts with control characters
// escaped; for the tables of the backup commands and of --hosts.
std::string FormatColumns(const std::vector<QString>& headings, std::vector<std::vector<QString>> rows);

std::string FormatInfo(const ProductSummary& summary, bool json);
std::string FormatNetwork(const NetworkView& view, bool json);
// The keys of `network show --json`, shared by the backup and its diff.
QJsonObject NetworkViewToJson(const NetworkView& view);
std::string FormatViewIds(const std::vector<ViewIdRow>& rows, bool json);
std::string FormatWolEntries(const std::vector<WolRow>& rows, bool json);
// Nothing when the C library cannot turn the value into a local time.
std::optional<std::string> FormatServerTime(std::int32_t secondsSince1970, bool json);
// One stage report of an online update with the five rows as the update
// page shows them after it (kUpdateStatusCaptions order), one line.
std::string FormatUpdateStage(std::int32_t stage, const std::array<QString, 5>& rows, bool json);
// The confirmation of a command that changes a setting.
std::string FormatDone(const QString& message, std::int32_t value, bool json);
// The confirmation of a command that wrote a device table: the device's
// message, or {"written": true, "count": N} with the count sent (and, for an
// import, "skipped": the lines left out).
std::string FormatWritten(const QString& message, std::int32_t count, bool json,
                          std::optional<std::int32_t> skipped = std::nullopt);
// The confirmation of a written import: as FormatWritten, and in JSON also
// "skipped_lines": [{"line": N, "reason": "bad_mac"}, ...], every one of them.
std::string FormatImported(const QString& message, std::int32_t count, bool json, const WolImportResult& result);

}  // namespace kolmara::cli
