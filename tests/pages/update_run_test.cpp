// One run of online update stage reports: the rows they leave and how often
// the firmware request (command 19) goes out.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "pages/update_logic.h"
#include "protocol/catalogue.h"

namespace kolmara {
namespace {

// The rows and the firmware requests a run of stage reports leaves, as the
// page applies them.
struct RunOutcome {
  std::array<std::string, kUpdateStatusFields> rows;
  int firmwareRequests = 0;
  bool enabled = false;  // the start button was enabled on the way
};

RunOutcome Feed(OnlineUpdateRun& run, const std::vector<std::pair<int, std::int32_t>>& notes,
                RunOutcome outcome = {}) {
  for (const auto& [code, value] : notes) {
    const OnlineUpdateRun::Step step = run.OnNotification(code, value);
    if (!step.row) continue;
    for (int i = 0; i < kUpdateStatusFields; ++i)
      if (step.row->fields[i]) outcome.rows[static_cast<std::size_t>(i)] = step.row->fields[i];
    outcome.enabled |= step.row->enableStartButton;
    if (step.sendFirmwareUpdate) {
      ++outcome.firmwareRequests;
      run.FirmwareUpdateSent();
    }
  }
  return outcome;
}

std::vector<std::pair<int, std::int32_t>> Stages(std::initializer_list<std::int32_t> values) {
  std::vector<std::pair<int, std::int32_t>> notes;
  for (const std::int32_t v : values) notes.emplace_back(kNotifyUpdateStage, v);
  return notes;
}

TEST(OnlineUpdateRun, AWholeRunEndsWithOneFirmwareRequest) {
  OnlineUpdateRun run;
  run.Start();
  const RunOutcome o = Feed(run, Stages({0, 1, 2, 3, 4, 6, 8}));
  EXPECT_EQ(o.rows, (std::array<std::string, 5>{"Finished", "Finished", "Finished", "Finished", "Start F/W Update"}));
  EXPECT_EQ(o.firmwareRequests, 1);
  EXPECT_FALSE(o.enabled) << "the device flashes: no second update now";
  EXPECT_TRUE(Feed(run, {{kNotifyFirmwareUpdate, 0}}).enabled);
  EXPECT_TRUE(Feed(run, {{kNotifyFirmwareUpdate, 99}}).enabled);
  EXPECT_TRUE(Feed(run, {{kNotifyConnectionEnded, 0}}).enabled);
}

TEST(OnlineUpdateRun, ADeviceRepeatingStage8IsAskedToFlashOnce) {
  OnlineUpdateRun run;
  run.Start();
  std::vector<std::pair<int, std::int32_t>> loop(50, {kNotifyUpdateStage, 8});
  loop.emplace_back(kNotifyUpdateStage, 98);  // a refusal does not arm it either
  loop.emplace_back(kNotifyUpdateStage, 8);
  loop.emplace_back(kNotifyFirmwareUpdate, 99);
  loop.emplace_back(kNotifyUpdateStage, 8);
  EXPECT_EQ(Feed(run, loop).firmwareRequests, 1);
}

TEST(OnlineUpdateRun, TheStartButtonOrAStageBelow8ArmsItAgain) {
  OnlineUpdateRun run;
  run.Start();
  EXPECT_EQ(Feed(run, Stages({8, 8})).firmwareRequests, 1);
  run.Start();
  EXPECT_EQ(Feed(run, Stages({8, 8})).firmwareRequests, 1);
  // A new run of stages, without the button (another tool started it).
  EXPECT_EQ(Feed(run, Stages({7, 8, 8, 0, 8})).firmwareRequests, 2);
  // Values without a row are no stage: they do not arm it.
  EXPECT_EQ(Feed(run, Stages({-1, 9, 100, 8})).firmwareRequests, 0);
}

TEST(OnlineUpdateRun, AStage8WhileDisconnectedLeavesItArmed) {
  OnlineUpdateRun run;
  run.Start();
  // The page sends only while connected and says so; nothing was sent here.
  EXPECT_TRUE(run.OnNotification(kNotifyUpdateStage, 8).sendFirmwareUpdate);
  EXPECT_TRUE(run.OnNotification(kNotifyUpdateStage, 8).sendFirmwareUpdate);
  run.FirmwareUpdateSent();
  EXPECT_FALSE(run.OnNotification(kNotifyUpdateStage, 8).sendFirmwareUpdate);
}

TEST(OnlineUpdateRun, RowsOfTheOtherStages) {
  const struct {
    std::vector<std::int32_t> stages;
    std::array<std::string, 5> rows;
    bool enabled;
  } cases[] = {
      {{0}, {"Start", "", "", "", ""}, false},
      {{3, 5}, {"Finished", "Finished", "Finished", "Finished", ""}, false},
      {{3, 7}, {"Finished", "Finished", "Finished", "Finished", "Start"}, false},
      {{2, 98}, {"Finished", "Finished", "Start", "", ""}, true},  // rows untouched
      {{1, 99}, {"Finished", "Start", "", "", ""}, true},
      {{2, 42}, {"Finished", "Finished", "Start", "", ""}, false},
  };
  for (const auto& c : cases) {
    OnlineUpdateRun run;
    run.Start();
    std::vector<std::pair<int, std::int32_t>> notes;
    for (const std::int32_t v : c.stages) notes.emplace_back(kNotifyUpdateStage, v);
    const RunOutcome o = Feed(run, notes);
    EXPECT_EQ(o.rows, c.rows) << c.stages.back();
    EXPECT_EQ(o.enabled, c.enabled) << c.stages.back();
    EXPECT_EQ(o.firmwareRequests, 0);
  }
  // The firmware result 0 finishes every row.
  OnlineUpdateRun run;
  const RunOutcome done = Feed(run, {{kNotifyFirmwareUpdate, 0}});
  EXPECT_EQ(done.rows,
            (std::array<std::string, 5>{"Finished", "Finished", "Finished", "Finished", "F/W Update Finished"}));
}

}  // namespace
}  // namespace kolmara
