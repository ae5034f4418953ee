// The product summary and the device clock.
#include <QJsonObject>
#include <ctime>

#include "cli/commands/families.h"
#include "cli/output.h"
#include "cli/session.h"
#include "pages/productinfo_logic.h"
#include "pages/reply_messages_logic.h"

namespace kolmara::cli {
namespace {

// ReadDeviceInfo writes the product identity into the session's store before BuildProductSummary
// reads that store, so the summary combines the block with what was just stored. A nonzero code
// from the read is returned unchanged and nothing is printed.
int RunInfo(Session& s, CommandCall& call) {
  DeviceInfoBlock block;
  if (const int rc = ReadDeviceInfo(s, block); rc != kExitOk) return rc;
  call.io.out << FormatInfo(BuildProductSummary(block, s.Store()), call.Json());
  return kExitOk;
}

int RunTime(Session& s, CommandCall& call) {
  Notification n;
  // The exchange sends the request and waits for a kNotifyServerTime notification. Its value is
  // the device clock in seconds since 1970, which is what FormatServerTime takes.
  if (const int rc = s.Exchange([](CMySocket& c) { return c.RequestServerTime(); }, kNotifyServerTime, n);
      rc != kExitOk)
    return rc;
  const auto text = FormatServerTime(n.value, call.Json());
  // If the value has no local time, a note carrying the raw number goes out through the session,
  // and the command exits with kExitRefused instead of printing an empty line.
  if (!text) {
    s.Note("the device clock (" + std::to_string(n.value) + ") cannot be shown in local time");
    return kExitRefused;
  }
  call.io.out << *text;
  return kExitOk;
}

}  // namespace

int ReadDeviceInfo(Session& s, DeviceInfoBlock& info) {
  // ExchangeBlock fills info from the device's answer. StoreProductIdentity runs only when that
  // exchange returns kExitOk.
  if (const int rc = s.ExchangeBlock([](CMySocket& c) { return c.RequestDeviceInfo(); }, kNotifyDeviceInfo, info);
      rc != kExitOk)
    return rc;
  StoreProductIdentity(info, s.Store());
  return kExitOk;
}

std::string FormatInfo(const ProductSummary& s, bool json) {
  if (json) {
    QJsonObject o;
    o["firmware_version"] = s.firmwareVersion;
    o["device_name"] = s.deviceName;
    o["server_engine_version"] = s.engineVersion;
    o["mac_address"] = s.macAddress;
    o["company"] = s.company;
    o["ddns"] = s.ddns;
    o["email"] = s.email;
    // The two limits are text in the summary. toLongLong makes them JSON numbers, and text that
    // does not parse as a number becomes 0.
    o["max_view_id"] = s.maxViewId.toLongLong();
    o["max_connection"] = s.maxConnection.toLongLong();
    return JsonLine(o);
  }
  // The plain form passes the same nine values as text, under the page's captions, to
  // FormatKeyValues.
  return FormatKeyValues({
      {"Firmware Version", s.firmwareVersion},
      {"Device Name", s.deviceName},
      {"Server Engine Version", s.engineVersion},
      {"Mac Address", s.macAddress},
      {"Company", s.company},
      {"DDNS", s.ddns},
      {"e-Mail", s.email},
      {"Max View ID", s.maxViewId},
      {"Max Connection", s.maxConnection},
  });
}

std::optional<std::string> FormatServerTime(std::int32_t secondsSince1970, bool json) {
  // Plain output is the page's own message. An empty message is taken to mean the value cannot be
  // shown, and nothing is returned.
  const QString message = ServerTimeMessage(secondsSince1970);
  if (message.isEmpty()) return std::nullopt;
  if (!json) return message.toStdString() + "\n";
  // The JSON form also needs the broken-down time, so the conversion is done again here and can
  // fail on its own.
  const std::optional<std::tm> time = LocalTimeOf(secondsSince1970);
  if (!time) return std::nullopt;
  const std::tm local = *time;
  char text[32];
  // The pattern gives 19 characters plus the terminator for a four-digit year, within the 32-byte
  // buffer. For example, 0 seconds in a zone one hour ahead of UTC gives "1970-01-01 01:00:00".
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  QJsonObject o;
  o["seconds_since_1970"] = static_cast<qint64>(secondsSince1970);
  o["local_time"] = QString::fromLatin1(text);
  return JsonLine(o);
}

std::span<const CommandEntry> InfoCommands() {
  // The array is static so the returned span stays valid after the call. Neither entry has a check
  // step; each goes straight to its run function.
  static const CommandEntry kCommands[] = {
      {
          .words = {"info"},
          .summary = "product summary",
          .description = "Shows the product summary: firmware version, device name, server engine\n"
                         "version, MAC address, company, DDNS name, e-mail, max view ID, max connection.\n"
                         "JSON keys: firmware_version, device_name, server_engine_version, mac_address,\n"
                         "company, ddns, email, max_view_id, max_connection.\n",
          .example = "KOLMARA_PASSWORD=secret kolmarasetting-cli --host 192.168.0.20 --id admin info\n",
          .run = RunInfo,
      },
      {
          .words = {"time"},
          .summary = "the device's clock in local time",
          .description = "Shows the device's clock in this computer's local time.\n"
                         "JSON keys: seconds_since_1970, local_time.\n",
          .example = "kolmarasetting-cli --host mybox --id admin --password-file ~/.kolmara time\n",
          .run = RunTime,
      },
  };
  return kCommands;
}

}  // namespace kolmara::cli
