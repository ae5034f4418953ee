// upload web, upload firmware and firmware inspect: the pages' checks and
// messages, the question and --yes, the device's answer as exit status, the
// progress bar only on a terminal, and the file as it reached the device.
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "cli_test_support.h"
#include "connection/records.h"
#include "device/sim_device.h"
#include "pages/firmware_logic.h"
#include "pages/upload_logic.h"
#include "protocol/frame.h"

namespace kolmara::cli::test {
namespace {

// A zero-filled header of FirmwareImageHeader::kSize bytes, with the edition letter in the first
// byte and the version texts at their offsets. In these tests 'O' is inspected as KolmaraPro, 'E'
// is refused as the wrong edition on QXPB4K, and 'X' is invalid.
QByteArray BinHead(char letter) {
  QByteArray h(FirmwareImageHeader::kSize, '\0');
  h[0] = letter;
  h.replace(FirmwareImageHeader::kServer, 8, "24.03.00");
  h.replace(FirmwareImageHeader::kFirmware, 5, "3.5.0");
  h.replace(FirmwareImageHeader::kDesk, 3, "7.1");
  h.replace(FirmwareImageHeader::kCall, 5, "5.0.2");
  h.replace(FirmwareImageHeader::kCallLite, 3, "1.9");
  return h;
}

// A terminal on stderr as well, where the bar is drawn.
class BarTerminal : public FakeTerminal {
 public:
  using FakeTerminal::FakeTerminal;
  // Reporting stderr as a terminal is what makes the upload draw its progress bar.
  bool ErrorIsTerminal() override { return true; }
};

class UploadCommands : public ::testing::Test {
 protected:
  // Every test starts with a QXPB4K device; StartDevice can replace it with another platform after
  // m_device.reset().
  void SetUp() override { StartDevice("QXPB4K"); }

  void StartDevice(const std::string& platform) {
    device::SimConfig config;
    config.platform = platform;
    m_device = std::make_unique<device::SimDevice>(config);
    std::string error;
    ASSERT_TRUE(m_device->Start(&error)) << error;
  }

  // Writes the header, cut to size when the file is shorter, then extends the file with zeros to
  // size. From 4096 onward, every 64 KiB the offset is written as decimal text, so the hash
  // depends on the file's contents. Example: for 3 MiB + 17 the marks land at 4096, 69632, 135168
  // and so on.
  std::string MakeFile(const std::string& name, const QByteArray& head, qint64 size) {
    const QString path = m_dir.filePath(QString::fromStdString(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(head.left(std::min<qint64>(size, head.size())));
    EXPECT_TRUE(f.resize(size));
    for (qint64 at = 4096; at < size; at += 65536) {  // something to hash besides zeros
      f.seek(at);
      f.write(QByteArray::number(at));
    }
    return path.toStdString();
  }

  // The hex SHA-256 of the file, or an empty string if it cannot be opened; it is compared with
  // the digest the device recorded.
  static std::string Sha256Of(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex().toStdString();
  }

  RunResult Run(std::vector<std::string> words, ITerminal* terminal = nullptr) {
    std::vector<std::string> args{"--host", "127.0.0.1:" + std::to_string(m_device->Port()), "--id", "admin",
                                  "--timeout", "10"};
    args.insert(args.end(), words.begin(), words.end());
    // The simulated device is left at its default configuration, and the test expects the password
    // "admin" to log in.
    return RunInProcess(args, {{"KOLMARA_PASSWORD", "admin"}}, terminal);
  }

  // Holds every file MakeFile creates and is removed with the fixture.
  QTemporaryDir m_dir;
  std::unique_ptr<device::SimDevice> m_device;
};

TEST_F(UploadCommands, WebArchiveReachesTheDeviceWhole) {
  const std::string path = MakeFile("site.zip", "PK\x03\x04", 3 * 1024 * 1024 + 17);
  const RunResult r = Run({"upload", "web", path});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  EXPECT_EQ(r.out, "WEB Page 업로드가 완료되었습니다.\n");
  EXPECT_EQ(r.err, "");  // not a terminal: no bar
  const device::DeviceState s = m_device->State();
  EXPECT_EQ(s.lastUploadCode, CMD_UPLOAD_WEB);
  // The whole length, not a multiple of some piece size, must arrive, and the hash must match the
  // file on disk.
  EXPECT_EQ(s.lastUploadLength, 3u * 1024 * 1024 + 17);
  EXPECT_EQ(s.lastUploadSha256, Sha256Of(path));
}

TEST_F(UploadCommands, RefusalsBeforeConnectingCarryThePagesMessages) {
  const struct {
    std::vector<std::string> words;
    int rc;
    std::string err;
  } cases[] = {
      {{"upload", "web", ""}, kExitRefused, std::string(kMsgChooseFile) + "\n"},
      {{"upload", "web", MakeFile("big.zip", "PK", 83886080)}, kExitRefused, std::string(kMsgWebArchiveTooLarge) + "\n"},
      {{"upload", "firmware", "--yes", MakeFile("x.bin", BinHead('X'), 4096)}, kExitRefused,
       std::string(kMsgInvalidFirmware) + "\n"},
      {{"upload", "firmware", MakeFile("ok.bin", BinHead('O'), 4096)}, kExitUsage, ""},  // no --yes, no terminal
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.back());
    const RunResult r = Run(c.words);
    EXPECT_EQ(r.rc, c.rc) << r.err;
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
  }
  // No case sent a byte or logged in: every check ran before connecting.
  EXPECT_EQ(m_device->UploadedBytes(), 0u);
  EXPECT_EQ(m_device->LoggedInCount(), 0u);

  const std::string missing = m_dir.filePath("missing.zip").toStdString();
  // A missing file is refused, and the message must name it.
  const RunResult r = Run({"upload", "web", missing});
  EXPECT_EQ(r.rc, kExitRefused);
  EXPECT_NE(r.err.find("missing.zip"), std::string::npos) << r.err;
}

TEST_F(UploadCommands, FirmwareAsksOnATerminalAndSendsOnlyOnYes) {
  const std::string path = MakeFile("pro.bin", BinHead('O'), 64 * 1024);
  // Answering "n" refuses with the usage exit after one prompt that contains the upload question.
  FakeTerminal no(true, {"n"});
  const RunResult refused = Run({"upload", "firmware", path}, &no);
  EXPECT_EQ(refused.rc, kExitUsage);
  ASSERT_EQ(no.prompts.size(), 1u);
  EXPECT_NE(no.prompts[0].find(kQuestionUploadFirmware), std::string::npos);
  EXPECT_EQ(m_device->UploadedBytes(), 0u);

  BarTerminal yes(true, {"y"});
  // With "y" on a terminal whose stderr shows the bar, the JSON carries the device's message and
  // value 0, and the bar reaches 100%.
  const RunResult r = Run({"--json", "upload", "firmware", path}, &yes);
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
  EXPECT_EQ(o["message"].toString(), QString::fromUtf8("Firmware 업로드가 완료되었습니다."));
  EXPECT_EQ(o["value"].toInt(), 0);
  EXPECT_NE(r.err.find("100%"), std::string::npos) << r.err;  // the bar, on the terminal
  EXPECT_EQ(m_device->State().lastUploadSha256, Sha256Of(path));
}

// The page's edition check refuses before sending; what it lets through
// the device may still refuse, and its answer becomes the exit status.
TEST_F(UploadCommands, EditionChecksOnTheToolAndOnTheDevice) {
  // An 'E' image on the QXPB4K device is refused with the edition message before anything is sent.
  const RunResult wrong = Run({"upload", "firmware", "--yes", MakeFile("std.bin", BinHead('E'), 4096)});
  EXPECT_EQ(wrong.rc, kExitRefused);
  EXPECT_EQ(wrong.err, "Invalid KolmaraQX firmware file. Please select KolmaraPro firmware file.\n");
  EXPECT_EQ(m_device->UploadedBytes(), 0u);

  // QXPB5K is not in the upload's table, so the tool sends a Standard image;
  // the board itself takes only Standard2.
  m_device.reset();
  StartDevice("QXPB5K");
  const RunResult device = Run({"upload", "firmware", "--yes", MakeFile("std.bin", BinHead('E'), 4096)});
  EXPECT_EQ(device.rc, kExitRefused);
  EXPECT_EQ(device.err, "업로드한 Firmware의 platform이 장비와 일치하지 않습니다.\n");
  // The 4096 bytes did reach the device, and only then came its platform refusal.
  EXPECT_EQ(m_device->UploadedBytes(), 4096u);

  // .flashbin images are judged by size: 2048 bytes passes and 1023 is refused with the size
  // message.
  const RunResult flash = Run({"upload", "firmware", "--yes", MakeFile("f.flashbin", "F", 2048)});
  EXPECT_EQ(flash.rc, kExitOk) << flash.err;
  const RunResult small = Run({"upload", "firmware", "--yes", MakeFile("s.flashbin", "F", 1023)});
  EXPECT_EQ(small.rc, kExitRefused);
  EXPECT_EQ(small.err, std::string(kMsgFirmwareSize) + "\n");
}

TEST_F(UploadCommands, InspectNeedsNoDevice) {
  const std::string bin = MakeFile("pro.bin", BinHead('O'), 2048);
  // No --host is given: inspect only reads the file.
  const RunResult json = RunInProcess({"--json", "firmware", "inspect", bin});
  ASSERT_EQ(json.rc, kExitOk) << json.err;
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
  QStringList keys = o.keys();
  keys.sort();
  // The sorted keys must be exactly these seven, no more and no fewer.
  EXPECT_EQ(keys, QStringList({"call", "call_lite", "desk", "edition", "firmware", "kind", "server"}));
  EXPECT_EQ(o["kind"].toString(), "bin");
  EXPECT_EQ(o["edition"].toString(), "KolmaraPro");
  EXPECT_EQ(o["server"].toString(), "24.03.00");
  EXPECT_EQ(o["firmware"].toString(), "3.5.0");
  EXPECT_EQ(o["desk"].toString(), "7.1");
  EXPECT_EQ(o["call"].toString(), "5.0.2");
  EXPECT_EQ(o["call_lite"].toString(), "1.9");

  const RunResult text = RunInProcess({"firmware", "inspect", bin});
  ASSERT_EQ(text.rc, kExitOk) << text.err;
  EXPECT_NE(text.out.find("KolmaraQX Device      : KolmaraPro\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("KolmaraCallLite Ver.  : 1.9\n"), std::string::npos) << text.out;

  const RunResult flash = RunInProcess({"--json", "firmware", "inspect", MakeFile("a.flashbin", "F", 10)});
  ASSERT_EQ(flash.rc, kExitOk) << flash.err;
  const QJsonObject f = QJsonDocument::fromJson(QByteArray::fromStdString(flash.out)).object();
  EXPECT_EQ(f["kind"].toString(), "flashbin");
  // A .flashbin image has no edition, so the key is present with a null value.
  EXPECT_TRUE(f["edition"].isNull());

  const RunResult bad = RunInProcess({"firmware", "inspect", MakeFile("x.bin", "X", 10)});
  EXPECT_EQ(bad.rc, kExitRefused);
  EXPECT_EQ(bad.err, std::string(kMsgInvalidFirmware) + "\n");
}

// A device that takes the login and then stops reading: the upload's pieces
// are under the send limit, so the client ends within its --timeout and that
// limit (10 s) instead of sending for good.
TEST_F(UploadCommands, ADeviceThatStopsReadingEndsTheUploadInTime) {
  // Lets the peer's handler stop waiting once the test has its result.
  std::atomic<bool> release{false};
  ScriptedPeer stalls(ScriptedPeer::Silent());
  stalls.SetScript([&](const PeerFrame& f) -> std::optional<std::vector<PeerReply>> {
    // Frames other than the login get no reply.
    if (f.code != CMD_LOGIN) return std::vector<PeerReply>{};
    // The login answer is sent by hand, after which the handler keeps the peer from reading
    // anything more.
    if (!stalls.Send(EncodeFrame(CMD_LOGIN, 110))) return std::nullopt;
    // Reads nothing more until the test is over (60 s at most).
    for (int i = 0; i < 6000 && !release.load(); ++i) std::this_thread::sleep_for(10ms);
    return std::nullopt;
  });
  // A 48 MiB archive, the upload the stalled peer stops reading.
  const std::string path = MakeFile("big.zip", "PK", 48 * 1024 * 1024);
  const auto start = std::chrono::steady_clock::now();
  const RunResult r = RunInProcess({"--host", stalls.Host(), "--id", "admin", "--timeout", "3", "upload", "web", path},
                                   {{"KOLMARA_PASSWORD", "admin"}});
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  release = true;
  EXPECT_EQ(r.rc, kExitConnection) << r.out << r.err;
  // At least 5 seconds: the test expects the upload not to end before the send limit.
  EXPECT_GE(took, 5.0) << "ended before the send limit: " << r.err;
  // The upper bound is the 3 s --timeout plus the 10 s send limit plus 8 s of slack, 21 s in all.
  EXPECT_LE(took, 3.0 + 10.0 + 8.0) << "the upload outlived --timeout and the send limit";
}

// Inputs that are no regular file are refused by name within a second:
// a FIFO would block the open for good, /dev/zero has no end.
TEST_F(UploadCommands, FilesThatAreNoRegularFileAreRefusedAtOnce) {
  const std::string fifo = m_dir.filePath("image.fifo").toStdString();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = m_dir.filePath("folder").toStdString();
  std::filesystem::create_directories(folder);
  // 134217728 bytes is 128 MiB; sent below as a web upload, it must be refused for size before
  // anything reaches the device.
  const std::string oversized = MakeFile("huge.flashbin", "F", 134217728);
  // Each of the FIFO, /dev/zero and a folder is tried with upload web, upload firmware and
  // firmware inspect; each attempt must be refused within a second with the cannot-open message
  // for that path.
  for (const std::string& path : {fifo, std::string("/dev/zero"), folder}) {
    const std::string cannotOpen = CannotOpenMessage(QString::fromStdString(path)).toStdString() + "\n";
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"upload", "web", path}, std::vector<std::string>{"upload", "firmware", "--yes", path}}) {
      SCOPED_TRACE(words[1] + " " + path);
      const auto start = std::chrono::steady_clock::now();
      const RunResult r = Run(words);
      EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
      EXPECT_EQ(r.rc, kExitRefused);
      EXPECT_EQ(r.err, cannotOpen);
    }
    SCOPED_TRACE("inspect " + path);
    const auto start = std::chrono::steady_clock::now();
    const RunResult inspect = RunInProcess({"firmware", "inspect", path});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(inspect.rc, kExitRefused);
    EXPECT_EQ(inspect.err, cannotOpen);
  }
  const RunResult big = Run({"upload", "web", oversized});
  EXPECT_EQ(big.rc, kExitRefused);
  EXPECT_EQ(big.err, std::string(kMsgWebArchiveTooLarge) + "\n");
  EXPECT_EQ(m_device->State().lastUploadLength, 0u) << "nothing reached the device";
}

// An image whose header texts carry terminal controls (retitle, clear the
// screen, return to the line start) is shown with them escaped.
TEST_F(UploadCommands, InspectEscapesTheHeadersTexts) {
  QByteArray head = BinHead('O');
  // The 12 bytes are ESC ] 0;pwn BEL followed by ESC [2J.
  head.replace(FirmwareImageHeader::kServer, 12, QByteArray("\x1b]0;pwn\x07\x1b[2J", 12));
  // Six bytes: "1.9", CR, the byte 0x9B, then "K". The string literal is split so that K is not
  // read as part of the \x9b hex escape.
  head.replace(FirmwareImageHeader::kCallLite, 6, QByteArray("1.9\r\x9b" "K", 6));
  const RunResult r = RunInProcess({"firmware", "inspect", MakeFile("evil.bin", head, 2048)});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  // Apart from newline, no byte below 0x20 and no DEL may reach the output.
  for (unsigned char c : r.out) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7F)) << int(c) << "\n" << r.out;
  EXPECT_NE(r.out.find("\\x1b]0;pwn\\x07\\x1b[2J"), std::string::npos) << r.out;
  // The carriage return after 1.9 is shown as the text \x0d.
  EXPECT_NE(r.out.find("KolmaraCallLite Ver.  : 1.9\\x0d"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace kolmara::cli::test
