#pragma once
// What every command prints the same way: tables, escaped device texts,
// one JSON object with --json, and the confirmations of the commands that
// change something. A family's own formatters live in its file
// (cli/commands/), declared in cli/commands/families.h.
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pages/network_logic.h"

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
// escaped; the last column is not padded.
std::string FormatColumns(const std::vector<QString>& headings, std::vector<std::vector<QString>> rows);

// A device table's rows: with --json {"<key>": [one object a row]}, else
// columns under `headings`.
std::string FormatRows(bool json, const char* key, const std::vector<QJsonObject>& objects,
                       const std::vector<QString>& headings, std::vector<std::vector<QString>> cells);

// "Caption : value" lines with the values in one column, values escaped.
std::string FormatKeyValues(const std::vector<std::pair<QString, QString>>& rows);
// One JSON object on one line, as every command's --json prints it.
std::string JsonLine(const QJsonObject& object);

// The keys of `network show --json`, shared by the backup, its diff and apply.
QJsonObject NetworkViewToJson(const NetworkView& view);

// The confirmation of a command that changes a setting.
std::string FormatDone(const QString& message, std::int32_t value, bool json);
// The confirmation of a command that wrote a device table: the device's
// message, or {"written": true, "count": N} with the count sent (and, for an
// import, "skipped": the lines left out).
std::string FormatWritten(const QString& message, std::int32_t count, bool json,
                          std::optional<std::int32_t> skipped = std::nullopt);

}  // namespace kolmara::cli
