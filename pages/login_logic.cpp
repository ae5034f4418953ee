/*
 * Widget-free login rules: credential conversion and checks, the capacity a login reply grants,
 * and the recent-device list.
 */
#include "pages/login_logic.h"

#include <algorithm>

#include "connection/conversions.h"
#include "pages/account_logic.h"

namespace kolmara {

LoginCredentials CheckLoginCredentials(const QString& id, const QString& password) {
  LoginCredentials result;
  if (auto lacking = CheckCredentialCharacters(id, password)) {
    result.message = *lacking;
    return result;
  }
  result.idAnsi = WideToAnsiBytes(id);
  result.passwordAnsi = WideToAnsiBytes(password);
  if (auto tooLong = CheckCredentialLengths(result.idAnsi, result.passwordAnsi)) {
    result.message = *tooLong;
    return result;
  }
  result.ok = true;
  return result;
}

// For example 150 gives 50 and 101 gives 1; 249 gives 149, clamped to 100; 100 or 250 give no
// value.
std::optional<std::int32_t> LoginCapacity(std::int32_t value) {
  if (value < 101 || value > 249) return std::nullopt;
  return std::clamp(value - 100, 1, 100);
}

std::vector<RecentDevice> RememberDevice(std::vector<RecentDevice> list, const RecentDevice& device) {
  // Removes the same address and any empty one in one pass, so an empty device only cleans the
  // list.
  std::erase_if(list, [&](const RecentDevice& d) { return d.address == device.address || d.address.isEmpty(); });
  if (!device.address.isEmpty()) list.insert(list.begin(), device);
  if (list.size() > static_cast<std::size_t>(kRecentDevices)) list.resize(kRecentDevices);
  return list;
}

}  // namespace kolmara
