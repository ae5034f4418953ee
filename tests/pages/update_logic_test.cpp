// The online update page's rules without widgets: the stage table, what a
// stage or the firmware result changes on the page, and one run of stage
// reports: the rows they leave and how often the firmware request
// (CMD_FIRMWARE_UPDATE) goes out.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "pages/update_logic.h"
#include "protocol/catalogue.h"

namespace kolmara {
namespace {

TEST(OnlineUpdateProgress, TableCoversTheStagesAndNothingElse) {
  const struct { std::int32_t value; const char* f1047; bool found, enable, send; } cases[] = {
      {-1, nullptr, false, false, false}, {0, nullptr, true, false, false},
      {5, nullptr, true, false, false},   {7, "Start", true, false, false},
      {8, "Start F/W Update", true, false, true}, {9, nullptr, false, false, false},
      {98, nullptr, true, true, false},   {99, nullptr, true, true, false},
      {100, nullptr, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const UpdateProgressRow* row = FindUpdateProgress(c.value);
    ASSERT_EQ(row != nullptr, c.found);
    if (!row) continue;
    EXPECT_STREQ(row->fields[4], c.f1047);
    EXPECT_EQ(row->enableStartButton, c.enable);
    EXPECT_EQ(row->sendFirmwareUpdate, c.send);
  }
  // A stage marks every earlier field finished.
  const UpdateProgressRow* three = FindUpdateProgress(3);
  EXPECT_STREQ(three->fields[0], "Finished");
  EXPECT_STREQ(three->fields[2], "Finished");
  EXPECT_STREQ(three->fields[3], "Start");
}

TEST(UpdatePageChange, StagesAndTheFirmwareUpdateResult) {
  EXPECT_EQ(UpdatePageChange(kNotifyUpdateStage, 3), FindUpdateProgress(3));
  EXPECT_EQ(UpdatePageChange(kNotifyUpdateStage, 9), nullptr);
  for (const std::int32_t value : {1, 98, -1}) EXPECT_EQ(UpdatePageChange(kNotifyFirmwareUpdate, value), nullptr);
  // The firmware result 99 and the end of the connection only enable the
  // start button, which stage 8 left disabled.
  for (const int code : {int{kNotifyFirmwareUpdate}, int{kNotifyConnectionEnded}}) {
    const UpdateProgressRow* again = UpdatePageChange(code, 99);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->enableStartButton);
    EXPECT_FALSE(again->sendFirmwareUpdate);
    for (const char* field : again->fields) EXPECT_EQ(field, nullptr);
  }
  const UpdateProgressRow* done = UpdatePageChange(kNotifyFirmwareUpdate, 0);
  ASSERT_NE(done, nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(done->fields[i], "Finished");
  EXPECT_STREQ(done->fields[4], "F/W Update Finished");
  EXPECT_TRUE(done->enableStartButton);
  EXPECT_FALSE(done->sendFirmwareUpdate);
  EXPECT_EQ(UpdatePageChange(kNotifyViewIdTable, 0), nullptr) << "other codes leave the page alone";
}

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
