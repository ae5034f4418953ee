#include "pages/update_logic.h"

#include "protocol/catalogue.h"

namespace kolmara {
namespace {

constexpr const char* F = kUpdateFinishedText;
constexpr const char* S = QT_TRANSLATE_NOOP("UpdateLogic", "Start");

constexpr UpdateProgressRow kProgress[] = {
    {0, 0, {S, nullptr, nullptr, nullptr, nullptr}, false, false},
    {1, 1, {F, S, nullptr, nullptr, nullptr}, false, false},
    {2, 2, {F, F, S, nullptr, nullptr}, false, false},
    {3, 3, {F, F, F, S, nullptr}, false, false},
    {4, 5, {F, F, F, F, nullptr}, false, false},
    {6, 7, {F, F, F, F, S}, false, false},
    // The device has fetched everything: the tool asks it to flash. The
    // start button stays disabled while it flashes, until the firmware
    // result or the end of the connection: a second update then would
    // interrupt the first.
    {8, 8, {F, F, F, F, QT_TRANSLATE_NOOP("UpdateLogic", "Start F/W Update")}, false, true},
    {98, 98, {}, true, false},
    {99, 99, {}, true, false},
};

constexpr UpdateProgressRow kFirmwareUpdated = {0, 0, {F, F, F, F, kUpdateFirmwareFinishedText}, true, false};
// The firmware could not be fetched, or the connection ended: the rows stay,
// the button may start again.
constexpr UpdateProgressRow kStartAgain = {0, 0, {}, true, false};

}  // namespace

std::span<const UpdateProgressRow> OnlineUpdateProgressTable() { return kProgress; }

const UpdateProgressRow* FindUpdateProgress(std::int32_t value) {
  for (const UpdateProgressRow& row : kProgress)
    if (value >= row.from && value <= row.to) return &row;
  return nullptr;
}

const UpdateProgressRow* UpdatePageChange(int code, std::int32_t value) {
  if (code == kNotifyUpdateStage) return FindUpdateProgress(value);
  if (code == kNotifyFirmwareUpdate && value == 0) return &kFirmwareUpdated;
  if (code == kNotifyFirmwareUpdate && value == 99) return &kStartAgain;
  if (code == kNotifyConnectionEnded) return &kStartAgain;
  return nullptr;
}

OnlineUpdateRun::Step OnlineUpdateRun::OnNotification(int code, std::int32_t value) {
  Step step;
  step.row = UpdatePageChange(code, value);
  if (!step.row || code != kNotifyUpdateStage) return step;
  if (value >= 0 && value < kFirmwareRequestStage) m_firmwareRequested = false;
  step.sendFirmwareUpdate = step.row->sendFirmwareUpdate && !m_firmwareRequested;
  return step;
}

}  // namespace kolmara
