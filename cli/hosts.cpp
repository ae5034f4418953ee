/*
 * Runs one command on every device listed in a --hosts file. RunOnHosts reads the file, has
 * ParseHostsText split it into HostLine entries, and asks for the password and runs the command's
 * checks once. It then starts up to --parallel threads that take devices from a shared atomic
 * counter and call RunOnDevice with a NoTerminal, retrying failed connections after RetryPause.
 * Each worker stores its HostRun under a mutex and signals a condition variable, while the main
 * thread prints rows in file order, as a table or JSON lines, and returns the highest exit status.
 */
#include "cli/hosts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

#include "connection/file_io.h"

#include "cli/client.h"
#include "cli/output.h"
#include "connection/windows_text.h"

namespace kolmara::cli {
namespace {

// A list of devices, not a data file: anything larger is a wrong path.
constexpr qint64 kMaxHostsFileBytes = 1024 * 1024;

// The runs on the devices ask nothing: every question has been asked once,
// before the first device, or refused without --yes.
class NoTerminal : public ITerminal {
 public:
  bool IsInteractive() override { return false; }
  std::optional<std::string> ReadHidden(const std::string&, std::chrono::milliseconds) override { return std::nullopt; }
};

// rc stays -1 until the first attempt; attempts counts every try including the first, and seconds
// spans all attempts and the pauses between them.
struct HostRun {
  int rc = -1;
  int attempts = 0;
  double seconds = 0;
  std::string out, err;
};

// Drops trailing CR so Windows line ends vanish, and skips empty lines: "a\r\n\r\nb" gives {"a",
// "b"}.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The row's message: the first line printed on success, the last complaint otherwise.
QString Summary(const HostRun& r) {
  const std::vector<std::string> out = Lines(r.out), err = Lines(r.err);
  if (r.rc == kExitOk && !out.empty()) return QString::fromStdString(out.front());
  if (!err.empty()) return QString::fromStdString(err.back());
  if (!out.empty()) return QString::fromStdString(out.front());
  return {};
}

// What the command printed with --json: one object, or a list when it
// printed one a line (update online).
QJsonValue JsonResult(const std::string& out) {
  QJsonArray all;
  for (const std::string& line : Lines(out)) {
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line));
    // A single line that is not an object makes the whole output one string, so mixed output is
    // never half parsed.
    if (!doc.isObject()) return QJsonValue(QString::fromStdString(out));
    all.append(doc.object());
  }
  // Empty output gives null; one object is given bare, two or more as an array.
  if (all.isEmpty()) return QJsonValue::Null;
  return all.size() == 1 ? all.first() : QJsonValue(all);
}

std::string JsonLine(const HostLine& h, const HostRun& r) {
  // seconds is rounded to milliseconds (1.23456 becomes 1.235), and message appears only when
  // stderr had something.
  QJsonObject o{{"host", QString::fromStdString(h.address)},
                {"exit", r.rc},
                {"result", JsonResult(r.out)},
                {"attempts", r.attempts},
                {"seconds", std::round(r.seconds * 1000.0) / 1000.0}};
  if (!r.err.empty()) o["message"] = QString::fromStdString(r.err).trimmed();
  return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

}  // namespace

std::chrono::milliseconds RetryPause(int attempt) {
  // Attempt 1 gives 500 ms, 2 gives 1 s and 3 gives 2 s; the clamp caps the doubling at 8 s from
  // attempt 5 on, and treats 0 or less as 1.
  return std::chrono::milliseconds(500) * (1 << std::clamp(attempt - 1, 0, 4));
}

HostsParse ParseHostsText(const std::string& text) {
  HostsParse r;
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    // "dev#1" stays whole, while "dev #x" loses " #x" and "#x" alone empties the line.
    if (const auto hash = line.find('#'); hash != std::string::npos && (hash == 0 || std::isspace(static_cast<unsigned char>(line[hash - 1]))))
      line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
    if (w.empty()) continue;
    // number counts every physical line, blank and comment lines included, so messages point at
    // the right line of the file.
    const std::string where = "line " + std::to_string(number) + " of --hosts";
    if (w.size() > 2) {
      r.error = where + " has more than ADDR[:PORT] and ID";
      return r;
    }
    if (!IsValidUtf8(w[0]) || (w.size() == 2 && !IsValidUtf8(w[1]))) {
      r.error = where + " is not valid UTF-8";
      return r;
    }
    r.hosts.push_back(HostLine{w[0], w.size() == 2 ? std::optional<std::string>(w[1]) : std::nullopt, number});
  }
  // A file of only comments and blank lines is refused.
  if (r.hosts.empty()) {
    r.error = "--hosts lists no device";
    return r;
  }
  r.ok = true;
  return r;
}

int RunOnHosts(const Options& o, ClientIo& io) {
  // Without blocking: a FIFO named by mistake must not hold the run.
  ReadFailure why = ReadFailure::kNone;
  // why tells an oversized file apart from the other read failures, which all share one message.
  const std::optional<QByteArray> bytes = ReadRegularFile(*o.hostsFile, kMaxHostsFileBytes, nullptr, &why);
  if (why == ReadFailure::kTooLarge) return UsageError(io, "the --hosts file is too large");
  if (!bytes) return UsageError(io, "cannot read the --hosts file");
  const std::string text = bytes->toStdString();
  const HostsParse hosts = ParseHostsText(text);
  if (!hosts.ok) return UsageError(io, hosts.error);
  // Every line needs its own ID or the common one, checked before any password prompt so a bad
  // file never asks for one.
  for (const HostLine& h : hosts.hosts)
    if (!h.id && o.id.empty())
      return UsageError(io, "line " + std::to_string(h.line) + " of --hosts names no ID: add one, or give --id ID");

  // Once for every device: the password, and the command's own checks and
  // questions (which refuse without --yes here).
  const SecretResult secret = ReadLoginPassword(o, io.env, io.terminal);
  if (!secret.ok) return UsageError(io, secret.error);
  CommandCall call{o, io};
  // A refusal or failed check ends the run before any device is contacted.
  if (const int rc = call.Check(); rc != kExitOk) return rc;

  const std::size_t count = hosts.hosts.size();
  std::vector<HostRun> runs(count);
  std::vector<bool> done(count, false);
  std::mutex mutex;
  std::condition_variable finished;
  // Each fetch_add hands out a distinct index, so every device is run by exactly one worker.
  std::atomic<std::size_t> next{0};

  auto worker = [&] {
    NoTerminal none;
    for (std::size_t i; (i = next.fetch_add(1)) < count;) {
      const HostLine& h = hosts.hosts[i];
      // Each device gets a copy of the options; the ID is replaced only when its line names one.
      Options mine = o;
      mine.host = h.address;
      if (h.id) mine.id = *h.id;
      HostRun run;
      const auto start = std::chrono::steady_clock::now();
      for (;;) {
        std::ostringstream out, err;
        // Fresh streams per attempt: a retry's output replaces that of the failed attempt rather
        // than adding to it.
        ClientIo hostIo{out, err, io.env, none};
        bool started = false;
        run.rc = RunOnDevice(mine, hostIo, secret.password, call.input, &started);
        run.out = out.str();
        run.err = err.str();
        ++run.attempts;
        // Only a device that was never reached, or lost before its login was
        // accepted, is tried again: once the command's requests have begun
        // they may have changed it (a restore half done, an update started).
        if (run.rc != kExitConnection || started || run.attempts > o.retry) break;
        std::this_thread::sleep_for(RetryPause(run.attempts));
      }
      run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      {
        std::lock_guard lock(mutex);
        runs[i] = std::move(run);
        done[i] = true;
      }
      finished.notify_all();
    }
  };
  std::vector<std::thread> threads;
  // No more threads than devices.
  const std::size_t workers = std::min<std::size_t>(static_cast<std::size_t>(o.parallel), count);
  for (std::size_t t = 0; t < workers; ++t) threads.emplace_back(worker);

  // Rows in the order of the file, each as soon as it and those above it are done.
  int width = 4;
  // The column is as wide as the widest visible address, and at least 4 for the heading "Host".
  for (const HostLine& h : hosts.hosts)
    width = std::max(width, DisplayWidth(VisibleText(QString::fromStdString(h.address))));
  auto row = [&](const QString& host, const QString& exit, const QString& result) {
    QString line = host + QString(std::max(0, width - DisplayWidth(host)) + 2, QLatin1Char(' '));
    line += exit.leftJustified(4) + QStringLiteral("  ") + result;
    return line.toStdString() + "\n";
  };
  if (!o.json) io.out << row(QStringLiteral("Host"), QStringLiteral("Exit"), QStringLiteral("Result")) << std::flush;
  int worst = kExitOk;
  for (std::size_t i = 0; i < count; ++i) {
    std::unique_lock lock(mutex);
    // Waits for row i only; rows finished earlier stay stored until every row above them has
    // printed.
    finished.wait(lock, [&] { return done[i]; });
    const HostRun& r = runs[i];
    // runs[i] is not written again after done[i] is set, so it is printed without the lock and
    // workers are not held up by slow output.
    lock.unlock();
    worst = std::max(worst, r.rc);
    if (o.json)
      io.out << JsonLine(hosts.hosts[i], r);
    else
      io.out << row(VisibleText(QString::fromStdString(hosts.hosts[i].address)), QString::number(r.rc),
                    VisibleText(Summary(r)));
    io.out << std::flush;
  }
  // Every row has printed, so each worker is past its last device and the joins end promptly.
  for (std::thread& t : threads) t.join();
  return worst;
}

bool HasHostPlaceholder(const std::string& path) { return path.find(kHostPlaceholder) != std::string::npos; }

std::string WithHost(std::string path, const std::string& host) {
  for (std::size_t at; (at = path.find(kHostPlaceholder)) != std::string::npos;)
    path.replace(at, std::size(kHostPlaceholder) - 1, host);
  return path;
}

bool NameExists(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as existing; an error reports
  // false.
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found && !ec;
}

int RefuseExisting(CommandCall& call, const std::string& path) {
  return call.Refuse(QString::fromStdString(path + " exists; give --force to replace it"));
}

}  // namespace kolmara::cli
