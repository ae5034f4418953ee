// `backup` of 32 substitute devices by the real client program: with
// --parallel 8 against one device after another (--parallel 1), and the
// peak memory of the client process. Each device answers every request
// after a pause, as a device reached over the internet does; without it
// loopback answers in microseconds and nothing would be waited for.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "device/sim_device.h"

extern char** environ;

namespace {

constexpr int kDevices = 32;
constexpr int kReplyDelayMs = 20;  // one round trip to a remote device

struct Fleet {
  QTemporaryDir dir;
  std::vector<std::unique_ptr<kolmara::device::SimDevice>> devices;
  std::string hostsFile;

  Fleet() {
    std::ofstream hosts(dir.filePath("hosts").toStdString());
    for (int i = 0; i < kDevices; ++i) {
      kolmara::device::SimConfig config;
      config.adminPassword = "bench-pw";
      config.sampleData = true;
      config.replyDelayMs = kReplyDelayMs;
      auto d = std::make_unique<kolmara::device::SimDevice>(config);
      if (!d->Start()) std::abort();
      hosts << "127.0.0.1:" << d->Port() << "\n";
      devices.push_back(std::move(d));
    }
    hostsFile = dir.filePath("hosts").toStdString();
  }
};

Fleet& TheFleet() {
  static Fleet fleet;
  return fleet;
}

struct ChildRun {
  int status = -1;
  double seconds = 0;
  long peakKib = 0;
};

// The client as its own process, so its peak memory is its own.
ChildRun RunClient(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string program = KOLMARA_CLI_PATH;
  argv.push_back(program.data());
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env{"KOLMARA_PASSWORD=bench-pw", "KOLMARA_BACKUP_PASSPHRASE=bench passphrase",
                               "KOLMARA_ID=admin"};
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  ChildRun run;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) return run;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peakKib = usage.ru_maxrss;  // KiB on Linux
  return run;
}

void Backup(benchmark::State& state, int parallel) {
  Fleet& fleet = TheFleet();
  const std::string pattern = fleet.dir.filePath("qx-{host}.kbak").toStdString();
  long peak = 0;
  for (auto _ : state) {
    const ChildRun r = RunClient({"--hosts", fleet.hostsFile, "--parallel", std::to_string(parallel), "--timeout", "10",
                                  "backup", pattern, "--force"});
    if (r.status != 0) {
      state.SkipWithError("the client failed");
      return;
    }
    state.SetIterationTime(r.seconds);
    peak = std::max(peak, r.peakKib);
  }
  state.counters["peak_rss_kib"] = static_cast<double>(peak);
  state.counters["devices"] = kDevices;
}

void BM_Backup32Parallel8(benchmark::State& state) { Backup(state, 8); }
void BM_Backup32OneAfterAnother(benchmark::State& state) { Backup(state, 1); }

BENCHMARK(BM_Backup32Parallel8)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Backup32OneAfterAnother)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
