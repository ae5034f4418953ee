// The firmware image header, the two edition tables, the firmware page's
// choice and upload checks, and the raw upload streamed to the substitute
// device: size limits at their edges (sparse files), the bytes on the wire,
// and a file that changes while it is sent.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "connection/records.h"
#include "pages/firmware_logic.h"
#include "pages/upload_logic.h"
#include "tests/device/device_fixture.h"
#include "tests/support/test_data.h"

namespace kolmara {
namespace {

using test::BinHead;
using test::Sha256Of;

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Owns a QTemporaryDir, so every file it makes is removed together with the Files object. Calling
// Make again with the same name overwrites the same file, which the flashbin test uses to swap the
// contents under a path that was already chosen.
class Files {
 public:
  // A file of `size` bytes that begins with `head`; the rest is a hole, so
  // 128 MiB cost no disk.
  QString Make(const QString& name, const QByteArray& head, qint64 size = -1) {
    const QString path = m_dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Writes at most `size` bytes of the head. With size 2 and a 10-byte head, only the first 2
    // bytes go out. With size -1 the whole head is written and the resize below is skipped.
    f.write(head.left(size < 0 ? head.size() : std::min<qint64>(size, head.size())));
    if (size >= 0) {
      // resize extends the file with zero bytes after the head, or cuts it, so the file has
      // exactly the length the limit cases need.
      EXPECT_TRUE(f.resize(size));
    }
    return path;
  }
  // Only builds the name inside the temporary directory and creates nothing, which is what the
  // missing-file tests need.
  QString Path(const QString& name) const { return m_dir.filePath(name); }

 private:
  QTemporaryDir m_dir;
};

TEST(FirmwareImageHeader, ReadsTheEditionAndFiveTextsAtTheirOffsets) {
  const QByteArray head = BinHead('O', "24.02.01", "3.3.0", "7.1", "5.0.2", "1.9");
  // FromPrefix takes a pointer and a length, so the header is parsed from however many bytes were
  // actually read. The tests below pass full, short and empty prefixes.
  const auto h = FirmwareImageHeader::FromPrefix(reinterpret_cast<const std::uint8_t*>(head.constData()), head.size());
  EXPECT_EQ(h.Kind(), FirmwareImageKind::kBin);
  EXPECT_EQ(h.Edition(), FirmwareEdition::kPro);
  EXPECT_EQ(h.ServerVersion(), "24.02.01");
  EXPECT_EQ(h.FirmwareVersion(), "3.3.0");
  EXPECT_EQ(h.DeskVersion(), "7.1");
  EXPECT_EQ(h.CallVersion(), "5.0.2");
  EXPECT_EQ(h.CallLiteVersion(), "1.9");
}

TEST(FirmwareImageHeader, TextWithoutNulEndsAtItsSpanAndNothingIsReadPastTheHeader) {
  // Every byte after the letter is 'x', so each text runs to the end of its span. The expected
  // lengths 16, 16, 16, 1056 and 64 are the widths reserved for the five texts.
  QByteArray head(FirmwareImageHeader::kSize, 'x');  // no NUL anywhere
  head[0] = 'E';
  const auto h = FirmwareImageHeader::FromPrefix(reinterpret_cast<const std::uint8_t*>(head.constData()), head.size());
  EXPECT_EQ(h.ServerVersion(), std::string(16, 'x'));
  EXPECT_EQ(h.FirmwareVersion(), std::string(16, 'x'));
  EXPECT_EQ(h.DeskVersion(), std::string(16, 'x'));
  EXPECT_EQ(h.CallVersion(), std::string(1056, 'x'));
  EXPECT_EQ(h.CallLiteVersion(), std::string(64, 'x'));  // ends with the header's last byte
}

TEST(FirmwareImageHeader, ShortFileReadsAsZeroPaddedAndFIsFlashbin) {
  // Six bytes: the letter, three zero bytes and "24". The server text therefore starts at offset
  // 4. The missing bytes read as zeros, so the server text stops after "24" and the last text is
  // empty.
  const std::uint8_t shortHead[] = {'S', 0, 0, 0, '2', '4'};
  const auto h = FirmwareImageHeader::FromPrefix(shortHead, sizeof shortHead);
  EXPECT_EQ(h.Edition(), FirmwareEdition::kStandard2);
  EXPECT_EQ(h.ServerVersion(), "24");
  EXPECT_EQ(h.CallLiteVersion(), "");
  // A leading 'F' makes the image a flashbin whatever byte follows.
  const std::uint8_t flash[] = {'F', 'E'};
  EXPECT_EQ(FirmwareImageHeader::FromPrefix(flash, 2).Kind(), FirmwareImageKind::kFlashbin);
  // A null pointer with length zero is accepted and yields the unknown edition.
  EXPECT_EQ(FirmwareImageHeader::FromPrefix(nullptr, 0).Edition(), FirmwareEdition::kUnknown);
}

// Editions E, O and S against the four platforms, at file choice and at
// upload: the two tables differ in their 5K row.
TEST(FirmwareEditionChecks, EveryEditionAgainstEveryPlatformAtChoiceAndAtUpload) {
  const char* std1 = "Invalid KolmaraQX firmware file. Please select KolmaraStandard firmware file.";
  const char* pro = "Invalid KolmaraQX firmware file. Please select KolmaraPro firmware file.";
  const char* std2 = "Invalid KolmaraQX firmware file. Please select KolmaraStandard2 firmware file.";
  const char* valid = "Invalid KolmaraQX firmware file. Please select valid firmware file.";
  struct Case {
    char letter;
    const char* platform;
    const char* atChoice;  // nullptr: no message
    const char* atUpload;  // nullptr: sent
  };
  // Read each row as: letter, platform, message at choice, message at upload. On QXPB5K, the E and
  // O images are warned about at choice but still sent at upload. On QXPA5K the choice only asks
  // for a valid file, while the upload names Standard2 and lets S through.
  const Case cases[] = {
      {'E', "QXPA4K", nullptr, nullptr}, {'O', "QXPA4K", std1, std1},     {'S', "QXPA4K", std1, std1},
      {'E', "QXPB4K", pro, pro},         {'O', "QXPB4K", nullptr, nullptr}, {'S', "QXPB4K", pro, pro},
      {'E', "QXPB5K", std2, nullptr},    {'O', "QXPB5K", std2, nullptr},   {'S', "QXPB5K", nullptr, nullptr},
      {'E', "QXPA5K", valid, std2},      {'O', "QXPA5K", valid, std2},     {'S', "QXPA5K", valid, nullptr},
  };
  Files files;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.letter) + " on " + c.platform);
    // 4096 bytes: the header of the given letter, then zeros.
    const QString path = files.Make(QStringLiteral("image.bin"), BinHead(c.letter), 4096);
    const FirmwareChoice choice = ChooseFirmwareFile(path, QString::fromLatin1(c.platform));
    ASSERT_TRUE(choice.readable);
    EXPECT_EQ(choice.kind, FirmwareImageKind::kBin);
    EXPECT_FALSE(choice.clearPath);
    ASSERT_TRUE(choice.texts.has_value());  // the fields are filled, whatever the message
    EXPECT_EQ(choice.texts->server, "24.02.01");
    EXPECT_EQ(choice.message, c.atChoice ? U(c.atChoice) : QString());
    // The upload check gets the path again together with the edition the choice found.
    const auto upload = CheckFirmwareBeforeUpload(path, FirmwareImageKind::kBin, choice.texts->edition,
                                                  QString::fromLatin1(c.platform));
    EXPECT_EQ(upload.value_or(QString()), c.atUpload ? U(c.atUpload) : QString());
  }
}

TEST(FirmwareChoice, UnknownEditionLetterEmptiesThePathAndShowsNoTexts) {
  Files files;
  // 'e' shows that the letter is matched with its case. '\0' gives an empty leading byte. All
  // three stay readable but clear the path.
  for (const char letter : {'X', 'e', '\0'}) {
    const FirmwareChoice c = ChooseFirmwareFile(files.Make("x.bin", BinHead(letter), 2048), "QXPB4K");
    EXPECT_TRUE(c.readable);
    EXPECT_TRUE(c.clearPath);
    EXPECT_FALSE(c.texts.has_value());
    EXPECT_EQ(c.message, U(kMsgInvalidFirmware));
  }
}

TEST(FirmwareChoice, FlashbinIsNotLookedIntoAndIsCheckedAgainAtUpload) {
  Files files;
  // Only the leading 'F' matters. The rest is arbitrary because a flashbin's contents are not
  // parsed for version texts.
  const QString path = files.Make("image.flashbin", QByteArray("F\x01garbage"), 4096);
  const FirmwareChoice c = ChooseFirmwareFile(path, "QXPA5K");
  EXPECT_EQ(c.kind, FirmwareImageKind::kFlashbin);
  EXPECT_TRUE(c.message.isEmpty());
  EXPECT_FALSE(c.texts.has_value());
  EXPECT_EQ(CheckFirmwareBeforeUpload(path, FirmwareImageKind::kFlashbin, {}, "QXPA5K"), std::nullopt);
  // Replaced by a bin image after it was chosen.
  files.Make("image.flashbin", BinHead('S'), 4096);
  EXPECT_EQ(CheckFirmwareBeforeUpload(path, FirmwareImageKind::kFlashbin, {}, "QXPA5K"), U(kMsgInvalidFlashbin));
}

TEST(FirmwareChoice, FileThatCannotBeReadIsNamedInTheMessage) {
  Files files;
  const QString missing = files.Path("missing.bin");
  // The file is never created, so the choice reports it unreadable and names it.
  const FirmwareChoice c = ChooseFirmwareFile(missing, "QXPB4K");
  EXPECT_FALSE(c.readable);
  EXPECT_TRUE(c.message.contains("missing.bin")) << c.message.toStdString();
  // The upload check gives the very same message text as the choice.
  EXPECT_EQ(CheckFirmwareBeforeUpload(missing, FirmwareImageKind::kFlashbin, {}, "QXPB4K"), CannotOpenMessage(missing));
}

TEST(FirmwarePageTexts, FilterByEngineVersionCaptionAndVersionLine) {
  // Version texts from 24.02.01 on get the flashbin filter. Earlier ones and the empty text get
  // the bin filter.
  EXPECT_EQ(FirmwareFileFilter("24.02.01"), U(kFlashbinFileFilter));
  EXPECT_EQ(FirmwareFileFilter("24.10.00"), U(kFlashbinFileFilter));
  EXPECT_EQ(FirmwareFileFilter("23.12.31"), U(kBinFileFilter));
  EXPECT_EQ(FirmwareFileFilter(""), U(kBinFileFilter));  // not yet known counts as older
  EXPECT_TRUE(U(kBinFileFilter).startsWith(U("bin파일 (*.bin)")));
  EXPECT_EQ(CurrentEngineVersionText("23.11.07"), "(Current Server Engine Version : 23.11.07)");
  EXPECT_EQ(UploadButtonCaption(FirmwareImageKind::kBin), U("bin 파일 업로드"));
  EXPECT_EQ(UploadButtonCaption(FirmwareImageKind::kFlashbin), U("flashbin 파일 업로드"));
}

TEST(UploadProgressText, CountsAndRate) {
  // 134217727 bytes show as 128.0 MB after rounding to one decimal. With 0.0 as the third value,
  // the rate part is left out.
  EXPECT_EQ(UploadProgressText(0, 134217727, 0.0), "0.0 MB / 128.0 MB");
  // 52428800 and 104857600 bytes are 50.0 and 100.0 MB. The rate is the sent megabytes divided by
  // the third value: 50.0 / 2.0 = 25.0 MB/s.
  EXPECT_EQ(UploadProgressText(52428800, 104857600, 2.0), "50.0 MB / 100.0 MB (25.0 MB/s)");
}

// ---- the raw upload against the substitute device ---------------------------

class RawUpload : public device::testing::DeviceFixture {
 protected:
  // Each raw upload test starts connected and logged in to the substitute device.
  void SetUp() override {
    DeviceFixture::SetUp();
    ASSERT_GT(Login(), 100);
  }
  // A snapshot of what the substitute device recorded, including the code, length and SHA-256 of
  // its last upload.
  device::DeviceState State() const { return m_device->State(); }

  Files m_files;
};

TEST_F(RawUpload, SizeLimitsAtTheirEdgesAndTheBytesArriveWhole) {
  struct Case {
    const char* name;
    const UploadRule& rule;
    qint64 size;
    const char* refusal;  // nullptr: sent
  };
  // Edges: firmware accepts 1024 to 134217727 bytes (128 × 1048576 − 1), and a web archive accepts
  // 0 to 83886079 bytes (80 × 1048576 − 1). The case one byte past each edge is refused.
  const Case cases[] = {
      {"firmware 1023", kFirmwareUpload, 1023, kMsgFirmwareSize},
      {"firmware 1024", kFirmwareUpload, 1024, nullptr},
      {"firmware 128 MiB - 1", kFirmwareUpload, 134217727, nullptr},
      {"firmware 128 MiB", kFirmwareUpload, 134217728, kMsgFirmwareSize},
      {"web 0", kWebArchiveUpload, 0, nullptr},
      {"web 80 MiB - 1", kWebArchiveUpload, 83886079, nullptr},
      {"web 80 MiB", kWebArchiveUpload, 83886080, kMsgWebArchiveTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before Open, so a refused file can be shown to have sent nothing.
    const std::uint64_t before = m_device->UploadedBytes();
    // The device is a QXPB4K: a KolmaraPro image is installed.
    const QString path = m_files.Make(QStringLiteral("upload.bin"), BinHead('O'), c.size);
    // The size is checked against the rule when the file is opened. A refusal returns no file and
    // the page's message.
    CUploadFile::Opened opened = CUploadFile::Open(path, c.rule);
    if (c.refusal) {
      EXPECT_EQ(opened.file, nullptr);
      EXPECT_EQ(opened.message, U(c.refusal));
      EXPECT_EQ(m_device->UploadedBytes(), before);
      continue;
    }
    ASSERT_NE(opened.file, nullptr) << opened.message.toStdString();
    EXPECT_EQ(opened.file->Length(), c.size);
    // Starts at -1, so a zero-byte body, which reports no progress, leaves it there.
    std::atomic<std::int64_t> sent{-1};
    ASSERT_EQ(opened.file->Send(Socket(), &sent), UploadOutcome::kSent);
    EXPECT_EQ(sent.load(), c.size == 0 ? -1 : c.size);  // an empty body reports nothing
    // A web archive answers with the web upload notice. Only the firmware answer's value is
    // checked for 0.
    const bool web = c.rule.code == CMD_UPLOAD_WEB;
    const Notification n = Expect(web ? kNotifyWebUpload : kNotifyFirmwareUpload);
    if (!web) {
      EXPECT_EQ(n.value, 0);
    }
    const device::DeviceState s = State();
    EXPECT_EQ(s.lastUploadCode, c.rule.code);
    EXPECT_EQ(s.lastUploadLength, static_cast<std::uint64_t>(c.size));
    // The large edges are holes: their length says enough, and hashing
    // them here again would double the test's time.
    if (c.size <= 1024 * 1024) {
      EXPECT_EQ(s.lastUploadSha256, Sha256Of(path));
    }
    // A completed upload keeps the connection, so the next case reuses the same socket.
    EXPECT_TRUE(Socket().IsConnected());
  }
}

TEST_F(RawUpload, FileThatCannotBeOpenedIsNamed) {
  // A Korean file name checks that the message keeps non-ASCII names intact.
  const QString missing = m_files.Path(QStringLiteral("없는파일.zip"));
  const CUploadFile::Opened opened = CUploadFile::Open(missing, kWebArchiveUpload);
  EXPECT_EQ(opened.file, nullptr);
  EXPECT_EQ(opened.message, CannotOpenMessage(missing));
  EXPECT_TRUE(opened.message.contains(U("없는파일.zip")));
  // A folder is not a file to send either.
  QTemporaryDir dir;
  // A directory path opens as no file.
  EXPECT_EQ(CUploadFile::Open(dir.path(), kWebArchiveUpload).file, nullptr);
}

// A file that shrinks or grows after its length was taken: the connection
// is closed before the last announced byte, so the device takes nothing.
TEST_F(RawUpload, FileThatChangesWhileSentIsAReadErrorAndTheDeviceKeepsNothing) {
  for (const bool grows : {false, true}) {
    SCOPED_TRACE(grows ? "grows" : "shrinks");
    // The previous pass ended with the connection closed, so it logs in again.
    if (!Socket().IsConnected()) {
      ASSERT_GT(Login(), 100);
    }
    // Three raw chunks plus 100 bytes, so the body is sent in several chunks.
    const qint64 size = 3 * static_cast<qint64>(CMySocket::kRawChunkSize) + 100;
    const QString path = m_files.Make(QStringLiteral("moving.zip"), QByteArray("PK\x03\x04"), size);
    CUploadFile::Opened opened = CUploadFile::Open(path, kWebArchiveUpload);
    ASSERT_NE(opened.file, nullptr);
    QFile change(path);
    // The change happens after Open took the length. The file grows by 4 bytes or shrinks by 10.
    if (grows) {
      ASSERT_TRUE(change.open(QIODevice::Append));
      change.write("more");
      change.close();
    } else {
      ASSERT_TRUE(change.resize(size - 10));
    }
    const std::uint64_t before = m_device->UploadedBytes();
    EXPECT_EQ(opened.file->Send(Socket()), UploadOutcome::kReadError);
    // A read error closes the connection instead of leaving a partial body on it.
    EXPECT_FALSE(Socket().IsConnected());
    EXPECT_TRUE(m_queue.WaitFor(kNotifyConnectionEnded, device::testing::kWait).has_value());
    EXPECT_TRUE(device::testing::Eventually([&] { return m_device->ClientCount() == 0; }));
    EXPECT_EQ(m_device->UploadedBytes(), before);
    // Code 0 means the device recorded no finished upload.
    EXPECT_EQ(State().lastUploadCode, 0);
  }
}

TEST_F(RawUpload, NothingIsSentWhileDisconnected) {
  const QString path = m_files.Make(QStringLiteral("site.zip"), QByteArray("PK"), 4096);
  CUploadFile::Opened opened = CUploadFile::Open(path, kWebArchiveUpload);
  ASSERT_NE(opened.file, nullptr);
  // Disconnecting before Send makes it return kNotConnected with zero bytes counted by the device.
  Socket().Disconnect();
  EXPECT_EQ(opened.file->Send(Socket()), UploadOutcome::kNotConnected);
  EXPECT_EQ(m_device->UploadedBytes(), 0u);
}

}  // namespace
}  // namespace kolmara
