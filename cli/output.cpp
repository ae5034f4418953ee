/*
 * Formats command results either as aligned text for a terminal or as one compact JSON object per
 * line. Text from a device goes through VisibleText before it lands in a table. DisplayWidth
 * measures cells, and PadRight uses it, so wide characters still line up. FormatRows, FormatDone
 * and FormatWritten pick plain text or JSON by their `json` flag; their JSON output goes through
 * JsonLine.
 */
#include "cli/output.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <utility>

namespace kolmara::cli {
namespace {

QString Visible(const QString& text) { return VisibleText(text); }

}  // namespace

std::string JsonLine(const QJsonObject& object) {
  // Compact JSON holds no line breaks, so the appended "\n" makes each object exactly one line.
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

// JSON escapes control characters already; tables and plain lines use this.
QString VisibleText(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    // C0 (below 0x20), DEL and C1 (0x80–0x9F) become \x with two hex digits, e.g. ESC 0x1B gives
    // "\x1b"; tab and newline are escaped too, so a value cannot break a table row.
    if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
      out += QStringLiteral("\\x%1").arg(static_cast<unsigned>(u), 2, 16, QLatin1Char('0'));
    else
      out += c;
  }
  return out;
}

QByteArray VisibleBytes(const QByteArray& bytes) {
  QByteArray out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    // Unlike VisibleText, CR and LF pass so multi-line text keeps its lines, and bytes from 0x80
    // up are untouched; e.g. 0x07 becomes "\x07".
    if ((b < 0x20 && b != '\r' && b != '\n') || b == 0x7F)
      out += QByteArray("\\x") + QByteArray::number(b, 16).rightJustified(2, '0');
    else
      out += ch;
  }
  return out;
}

namespace {

QString PadRight(const QString& text, int width) {
  // Counts terminal columns, not QChars: a two-Hangul caption is 4 wide, so padding to 6 adds 2
  // spaces; text already as wide or wider is returned as is.
  const int missing = width - DisplayWidth(text);
  return missing > 0 ? text + QString(missing, QLatin1Char(' ')) : text;
}

// "Caption : value" lines with the values in one column.
std::string KeyValueTable(const std::vector<std::pair<QString, QString>>& rows) {
  int width = 0;
  for (const auto& [caption, value] : rows) width = std::max(width, DisplayWidth(caption));
  QString out;
  for (const auto& [caption, value] : rows)
    out += PadRight(caption, width) + QStringLiteral(" : ") + Visible(value) + '\n';
  return out.toStdString();
}

// Columns separated by two spaces; the last column is not padded.
std::string ColumnTable(const std::vector<QString>& headings, std::vector<std::vector<QString>> rows) {
  // Cells are escaped before measuring, so widths count the \xNN forms as they will appear.
  for (auto& row : rows)
    for (QString& cell : row) cell = Visible(cell);
  std::vector<int> widths;
  for (const QString& h : headings) widths.push_back(DisplayWidth(h));
  for (const auto& row : rows)
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], DisplayWidth(row[c]));
  auto line = [&](const std::vector<QString>& cells) {
    QString text;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      // The last cell gets no padding or separator, so lines carry no trailing spaces.
      const bool last = c + 1 == cells.size();
      text += last ? cells[c] : PadRight(cells[c], widths[c]) + QStringLiteral("  ");
    }
    return text + '\n';
  };
  QString out = line(headings);
  for (const auto& row : rows) out += line(row);
  return out.toStdString();
}

}  // namespace

std::string FormatColumns(const std::vector<QString>& headings, std::vector<std::vector<QString>> rows) {
  return ColumnTable(headings, std::move(rows));
}

std::string FormatRows(bool json, const char* key, const std::vector<QJsonObject>& objects,
                       const std::vector<QString>& headings, std::vector<std::vector<QString>> cells) {
  // `objects` feed only the JSON form and `headings`/`cells` only the table, so callers build
  // both.
  if (!json) return ColumnTable(headings, std::move(cells));
  QJsonArray list;
  for (const QJsonObject& o : objects) list.append(o);
  return JsonLine(QJsonObject{{QLatin1String(key), list}});
}

std::string FormatKeyValues(const std::vector<std::pair<QString, QString>>& rows) { return KeyValueTable(rows); }

int DisplayWidth(const QString& text) {
  int width = 0;
  for (char32_t c : text.toUcs4()) {
    // Code points in these ranges take two columns and all others one; toUcs4 makes a surrogate
    // pair count once, e.g. "가A" gives 3.
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
    width += wide ? 2 : 1;
  }
  return width;
}

QJsonObject NetworkViewToJson(const NetworkView& v) {
  QJsonObject o;
  o["ip"] = v.ip;
  o["netmask"] = v.netmask;
  o["gateway"] = v.gateway;
  o["mac_address"] = v.macAddress;
  o["dhcp"] = v.dhcp;
  o["upnp"] = v.upnp;
  o["tcp_control_port"] = v.tcpControlPort;
  o["relay_port"] = v.relayPort;
  o["config_port"] = v.configPort;
  o["web_server_port"] = v.webServerPort;
  o["web_server_off"] = v.webServerOff;
  o["web_ssl_port"] = v.webSslPort;
  o["ddns"] = v.ddnsName;
  o["email"] = v.email;
  o["company"] = v.company;
  o["ntp_server"] = v.ntpServer;
  return o;
}

std::string FormatDone(const QString& message, std::int32_t value, bool json) {
  if (!json) return message.toStdString() + "\n";
  QJsonObject o;
  o["message"] = message;
  o["value"] = static_cast<qint64>(value);
  return JsonLine(o);
}

std::string FormatWritten(const QString& message, std::int32_t count, bool json,
                          std::optional<std::int32_t> skipped) {
  if (!json) return message.toStdString() + "\n";
  QJsonObject o;
  o["written"] = true;
  o["count"] = static_cast<qint64>(count);
  // "skipped" appears only when given, so a plain table write prints just "written" and "count".
  if (skipped) o["skipped"] = static_cast<qint64>(*skipped);
  return JsonLine(o);
}

}  // namespace kolmara::cli
