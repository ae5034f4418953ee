#pragma once
// What the online update page shows of the device's progress reports, apart
// from the widgets: the stages of an online update (notification 12) and
// the end of the firmware update it leads to (notification 18).
#include <QtGlobal>
#include <cstdint>
#include <span>

namespace kolmara {

// The five status fields, in the order of their controls 1040 (firmware),
// 1041 (control server), 1042 (relay server), 1043 (watchdog) and 1047
// (update completion).
inline constexpr int kUpdateStatusFields = 5;
inline constexpr int kUpdateStatusControlIds[kUpdateStatusFields] = {1040, 1041, 1042, 1043, 1047};
// The label beside each field, in the same order.
inline constexpr const char* kUpdateStatusCaptions[kUpdateStatusFields] = {
    QT_TRANSLATE_NOOP("UpdateLogic", "Firmware"), QT_TRANSLATE_NOOP("UpdateLogic", "Control 서버"),
    QT_TRANSLATE_NOOP("UpdateLogic", "Relay 서버"), QT_TRANSLATE_NOOP("UpdateLogic", "Watch Dog"),
    QT_TRANSLATE_NOOP("UpdateLogic", "업데이트 완료")};

struct UpdateProgressRow {
  std::int32_t from;
  std::int32_t to;
  const char* fields[kUpdateStatusFields];  // nullptr leaves a field as it is
  bool enableStartButton;
  bool sendFirmwareUpdate;  // command 19, only while connected
};
std::span<const UpdateProgressRow> OnlineUpdateProgressTable();
// Nothing for a value without a row: such a value changes nothing.
const UpdateProgressRow* FindUpdateProgress(std::int32_t value);

// What the firmware-update result 0 (notification 18) writes on the page.
inline constexpr char kUpdateFinishedText[] = QT_TRANSLATE_NOOP("UpdateLogic", "Finished");
inline constexpr char kUpdateFirmwareFinishedText[] = QT_TRANSLATE_NOOP("UpdateLogic", "F/W Update Finished");

// The page's change for notification `code` with `value`: a progress row for
// code 12, the finished row for code 18 with value 0, the start button
// enabled for code 18 with value 99 and for the end of the connection (255),
// else nothing. The
// messages of these codes are the reply tables' (DescribeReply).
const UpdateProgressRow* UpdatePageChange(int code, std::int32_t value);

inline constexpr char kQuestionStartUpdate[] = QT_TRANSLATE_NOOP("UpdateLogic", "FW/SW 업데이트후 서버가 재부팅됩니다. \r\n계속하시겠습니까?");
inline constexpr std::int32_t kFirmwareRequestStage = 8;

// One run of stage reports, from the start button to the firmware request.
// Stage 8 asks the device to flash (command 19) once per run: a device that
// repeats stage 8 must not be told to flash again and again. The request is
// armed again by the start button or by a stage below 8, which begins a run.
class OnlineUpdateRun {
 public:
  struct Step {
    const UpdateProgressRow* row = nullptr;  // nothing: the page does not change
    bool sendFirmwareUpdate = false;         // command 19, only while connected
  };

  void Start() { m_firmwareRequested = false; }
  // What notification `code` with `value` does to the page. The caller sends
  // command 19 when asked to, and only then; a stage 8 that finds the
  // connection down has asked nothing, so it leaves the run armed.
  Step OnNotification(int code, std::int32_t value);
  void FirmwareUpdateSent() { m_firmwareRequested = true; }
  bool FirmwareRequested() const { return m_firmwareRequested; }

 private:
  bool m_firmwareRequested = false;
};

}  // namespace kolmara
