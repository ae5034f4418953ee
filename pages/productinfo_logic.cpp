/*
 * Turns a decoded device-information block into the texts shown on the product page, and writes
 * its values into the shared store. BuildProductSummary only reads. ApplyDeviceInfoToStore is
 * called from reply handling. StoreProductIdentity is called by the page just before it builds the
 * summary. So the summary's view-ID and connection counts are whatever the store last received,
 * not values from this block.
 */
#include "pages/productinfo_logic.h"

#include "connection/bytes_view.h"
#include "connection/conversions.h"
#include "connection/device_address.h"
#include "connection/global_data.h"

namespace kolmara {

// Each of the six bytes becomes two lower-case hex digits joined by colons, so the text is always
// 17 characters, e.g. bytes 0A and 1B begin "0a:1b:".
QString FormatMacLower(const Mac& mac) {
  return QString::asprintf("%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

ProductSummary BuildProductSummary(const DeviceInfoBlock& block, const CGlobalData& store) {
  ProductSummary s;
  s.firmwareVersion = AnsiToWide(block.FirmwareVersion());
  s.engineVersion = AnsiToWide(block.EngineVersion());
  s.deviceName = AnsiToWide(block.DeviceName());
  // Through the code page on purpose: what it cannot show becomes '?', as
  // everywhere else the device's texts are shown.
  const std::optional<QByteArray> companyAnsi = Utf8ToAnsi(block.Company());
  // When the company cannot be converted at all, the field is left empty rather than failing the
  // whole summary.
  s.company = companyAnsi ? AnsiToWide(View(*companyAnsi)) : QString();
  // The suffix is appended even when the name is empty, so an unset DDNS name shows the suffix
  // alone.
  s.ddns = AnsiToWide(block.DdnsName()) + QLatin1String(kDdnsSuffix);
  s.email = AnsiToWide(block.Email());
  s.macAddress = FormatMacLower(block.MacAddress());
  // Both counts come from the store, which login replies and device notices set, and not from this
  // block.
  s.maxViewId = QString::number(store.m_nViewIdCapacity);
  s.maxConnection = QString::number(store.m_nConnectionLimit);
  return s;
}

void ApplyDeviceInfoToStore(const DeviceInfoBlock& block, CGlobalData& store) {
  store.m_nBlankMode.store(block.BlankMode());
  store.m_nDeviceByte272 = block.DeviceByte272();
  store.m_nDeviceValue280 = block.DeviceValue280Clamped();
  store.m_nConnectionLimit = block.ConnectionLimit();
}

void StoreProductIdentity(const DeviceInfoBlock& block, CGlobalData& store) {
  store.m_strEngineVersion = NormaliseVersion(block.EngineVersion());
  store.m_strDeviceName = AnsiToWide(block.DeviceName());
}

}  // namespace kolmara
