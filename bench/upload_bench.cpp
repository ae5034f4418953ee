// A 128 MiB firmware image uploaded over loopback to a reader that discards
// the bytes: streamed through CUploadFile and CMySocket against a plain
// read-and-send loop over the same file. Both count until the reader has
// every byte. Each reports the growth of the process's resident memory
// during its uploads (the peak, sampled from /proc, minus what the process
// held before its first upload, so later repetitions that reuse memory
// already taken still count it).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "connection/global_data.h"
#include "connection/my_socket.h"
#include "connection/net_platform.h"
#include "pages/upload_logic.h"
#include "protocol/frame.h"

namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kImageBytes = 134217727;  // the largest image the page sends
// The same piece size as the streamed upload, so the ratio shows what the
// file object, the connection and the progress count cost, not a buffer size.
constexpr std::size_t kPlainBuffer = kolmara::CMySocket::kRawChunkSize;

std::int64_t ResidentBytes() {
  long pages = 0, resident = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  const int n = std::fscanf(f, "%ld %ld", &pages, &resident);
  std::fclose(f);
  return n == 2 ? static_cast<std::int64_t>(resident) * sysconf(_SC_PAGESIZE) : 0;
}

// The highest resident size seen while it runs, every millisecond.
class PeakSampler {
 public:
  PeakSampler() : m_peak(ResidentBytes()), m_thread([this] {
      while (!m_stop.load()) {
        const std::int64_t now = ResidentBytes();
        if (now > m_peak.load()) m_peak = now;
        std::this_thread::sleep_for(1ms);
      }
    }) {}
  ~PeakSampler() { Stop(); }
  std::int64_t Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    return m_peak.load();
  }

 private:
  std::atomic<bool> m_stop{false};
  std::atomic<std::int64_t> m_peak;
  std::thread m_thread;
};

// The image, written once with real bytes (not a hole) and left in the page cache.
const QString& ImagePath() {
  static QTemporaryDir dir;
  static const QString path = [] {
    const QString p = dir.filePath(QStringLiteral("image.bin"));
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly)) std::exit(1);
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 13 + 1);
    block[0] = 'O';
    std::int64_t left = kImageBytes;
    while (left > 0) {
      const auto n = static_cast<qint64>(std::min<std::int64_t>(left, static_cast<std::int64_t>(block.size())));
      f.write(block.data(), n);
      left -= n;
    }
    return p;
  }();
  return path;
}

// Accepts one connection at a time and throws away what it receives,
// counting it.
class DiscardingReader {
 public:
  DiscardingReader() {
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listen, 4) != 0) {
      std::perror("bench reader");
      std::exit(1);
    }
    socklen_t len = sizeof addr;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~DiscardingReader() {
    m_stop = true;
    ::shutdown(m_listen, SHUT_RDWR);
    ::close(m_listen);
    m_thread.join();
  }
  std::uint16_t Port() const { return m_port; }
  std::int64_t Received() const { return m_received.load(); }
  void WaitFor(std::int64_t total) const {
    while (m_received.load() < total) std::this_thread::yield();
  }

 private:
  void Serve() {
    std::vector<char> sink(1 << 20);
    while (!m_stop.load()) {
      const int c = ::accept(m_listen, nullptr, nullptr);
      if (c < 0) return;
      for (;;) {
        const ssize_t r = ::recv(c, sink.data(), sink.size(), 0);
        if (r <= 0) break;
        m_received += r;
      }
      ::close(c);
    }
  }

  int m_listen = -1;
  std::uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<std::int64_t> m_received{0};
  std::thread m_thread;
};

void ReportMemory(benchmark::State& state, std::int64_t before, std::int64_t peak) {
  state.counters["rss_growth_mib"] = static_cast<double>(std::max<std::int64_t>(0, peak - before)) / 1048576.0;
  state.SetBytesProcessed(state.iterations() * kImageBytes);
}

void BM_UploadStreamed(benchmark::State& state) {
  const QString path = ImagePath();
  DiscardingReader reader;
  kolmara::CGlobalData store;
  kolmara::CMySocket connection(&store);
  if (!connection.Connect(nullptr, QStringLiteral("127.0.0.1"), reader.Port())) {
    state.SkipWithError("cannot connect");
    return;
  }
  static const std::int64_t before = ResidentBytes();
  PeakSampler sampler;
  std::int64_t expected = 0;
  for (auto _ : state) {
    kolmara::CUploadFile::Opened opened = kolmara::CUploadFile::Open(path, kolmara::kFirmwareUpload);
    if (!opened.file || opened.file->Send(connection) != kolmara::UploadOutcome::kSent) {
      state.SkipWithError("upload failed");
      break;
    }
    expected += kolmara::kHeaderSize + kImageBytes;
    reader.WaitFor(expected);
  }
  ReportMemory(state, before, sampler.Stop());
  connection.Disconnect();
}

// What anyone would write: a header, then read a buffer, send it, repeat.
void BM_UploadPlainLoop(benchmark::State& state) {
  const QByteArray path = QFile::encodeName(ImagePath());
  DiscardingReader reader;
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(reader.Port());
  const int one = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    state.SkipWithError("cannot connect");
    return;
  }
  static const std::int64_t before = ResidentBytes();
  std::unique_ptr<char[]> buffer(new char[kPlainBuffer]);
  PeakSampler sampler;
  std::int64_t expected = 0;
  for (auto _ : state) {
    const int fd = ::open(path.constData(), O_RDONLY);
    const kolmara::WireHeader header = kolmara::EncodeHeader(kolmara::CMD_UPLOAD_FIRMWARE, kImageBytes);
    bool ok = fd >= 0 && kolmara::net::SendAll(s, header.data(), header.size());
    for (ssize_t n; ok && (n = ::read(fd, buffer.get(), kPlainBuffer)) > 0;)
      ok = kolmara::net::SendAll(s, buffer.get(), static_cast<std::size_t>(n));
    if (fd >= 0) ::close(fd);
    if (!ok) {
      state.SkipWithError("send failed");
      break;
    }
    expected += kolmara::kHeaderSize + kImageBytes;
    reader.WaitFor(expected);
  }
  ReportMemory(state, before, sampler.Stop());
  ::close(s);
}

}  // namespace

BENCHMARK(BM_UploadStreamed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_UploadPlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
