// The one reader of outside files, in both forms (the bytes, or a handle
// for a streaming reader), on whichever system it was built for: what each
// refuses and how fast, and that a handle reads what was checked.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "connection/file_io.h"

#include "tests/support/not_a_file.h"

namespace kolmara {
namespace {

using namespace std::chrono_literals;

// Both readers behind one face, so each case runs against both.
struct Reader {
  const char* name;
  std::function<std::optional<QByteArray>(const std::string&, qint64, std::string*, ReadFailure*)> read;
};

std::vector<Reader> Readers() {
  return {
      {"ReadRegularFile", [](const std::string& p, qint64 max, std::string* e,
                             ReadFailure* f) { return ReadRegularFile(p, max, e, f); }},
      {"OpenRegularFile",
       [](const std::string& p, qint64 max, std::string* e, ReadFailure* f) -> std::optional<QByteArray> {
         std::unique_ptr<QFile> file = OpenRegularFile(p, max, e, f);
         if (!file) return std::nullopt;
         EXPECT_TRUE(file->isOpen());
         EXPECT_FALSE(file->isWritable());
         EXPECT_EQ(file->pos(), 0);
         return file->readAll();
       }},
  };
}

class FileIo : public ::testing::Test {
 protected:
  std::string Make(const QString& name, const QByteArray& bytes) {
    QFile f(m_dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
    f.write(bytes);
    return f.fileName().toStdString();
  }
  QTemporaryDir m_dir;
};

TEST_F(FileIo, RegularFilesAreReadWholeUpToTheBound) {
  const QByteArray bytes("first line\r\nsecond\0line\xff", 25);
  const std::string plain = Make("plain.bin", bytes);
  ASSERT_TRUE(QDir(m_dir.path()).mkdir(QString::fromUtf8("펌웨어 폴더")));
  const std::string korean = Make(QString::fromUtf8("펌웨어 폴더/이미지.flashbin"), bytes);
  const std::string empty = Make("empty", {});
  for (const Reader& reader : Readers()) {
    for (const std::string& path : {plain, korean}) {
      SCOPED_TRACE(std::string(reader.name) + " " + path);
      std::string error;
      ReadFailure failure = ReadFailure::kReadError;
      const std::optional<QByteArray> got = reader.read(path, bytes.size(), &error, &failure);
      ASSERT_TRUE(got) << error;
      EXPECT_EQ(*got, bytes);
      EXPECT_EQ(failure, ReadFailure::kNone);
    }
    SCOPED_TRACE(reader.name);
    std::string error;
    EXPECT_EQ(reader.read(empty, 0, &error, nullptr), QByteArray()) << error;
  }
}

struct Refusal {
  const char* what;
  std::string path;
  qint64 maxBytes;
  ReadFailure failure;
  std::string errorHas;
};

// Every refusal within a second, by name: a FIFO without a writer or a pipe
// would block an open or a read for good, a device has no end.
TEST_F(FileIo, WhatIsNoRegularFileWithinTheBoundIsRefusedAtOnce) {
  const std::string big = Make("big.bin", QByteArray(4097, 'x'));
  const std::string folder = m_dir.path().toStdString();
  for (const Reader& reader : Readers()) {
    // A pipe with no client yet (a FIFO without a writer on Linux): opening
    // or reading it as a file would wait for good. One for each reader: a
    // Windows pipe is used up by the first client that opens it.
    const test::NotAFile notAFile(m_dir.filePath(QString("pipe-") + reader.name).toStdString());
    ASSERT_TRUE(notAFile.Made());
    const Refusal cases[] = {
        {"a file one byte over the bound", big, 4096, ReadFailure::kTooLarge, "too large (at most 4096 bytes)"},
        {"a folder", folder, 1 << 20, ReadFailure::kNotRegular, "is not a regular file"},
        {"a missing file", m_dir.filePath("missing").toStdString(), 1 << 20, ReadFailure::kCannotOpen, "cannot read "},
        {"a pipe nobody writes", notAFile.Waiting(), 1 << 20, ReadFailure::kNotRegular, "is not a regular file"},
        {"a device", test::NotAFile::Device(), 1 << 20, ReadFailure::kNotRegular, "is not a regular file"},
    };
    for (const Refusal& c : cases) {
      SCOPED_TRACE(std::string(reader.name) + ": " + c.what);
      std::string error;
      ReadFailure failure = ReadFailure::kNone;
      const auto start = std::chrono::steady_clock::now();
      EXPECT_FALSE(reader.read(c.path, c.maxBytes, &error, &failure));
      EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
      EXPECT_EQ(failure, c.failure);
      EXPECT_NE(error.find(c.errorHas), std::string::npos) << error;
      EXPECT_NE(error.find(c.path), std::string::npos) << error;
    }
  }
}

// Each handle has a position of its own, and the file stays open for others
// to read and delete while one streams it (as other programs open files on
// Windows; a matter of course on Linux).
TEST_F(FileIo, HandlesAreIndependentAndDoNotLockTheFile) {
  const std::string path = Make("shared.bin", "0123456789");
  std::unique_ptr<QFile> one = OpenRegularFile(path, 100, nullptr);
  std::unique_ptr<QFile> two = OpenRegularFile(path, 100, nullptr);
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->read(4), "0123");
  EXPECT_EQ(two->read(2), "01");
  EXPECT_EQ(one->read(3), "456");
  EXPECT_EQ(ReadRegularFile(path, 100, nullptr), QByteArray("0123456789"));
  std::string error;
  const bool replaced = WriteFileAtomically(path, "replaced", true, &error);
#ifdef _WIN32
  // Wine refuses to replace a file that is open (access denied); Windows
  // may too. Either way it is the old file or the new one, never half.
  EXPECT_EQ(ReadRegularFile(path, 100, nullptr), QByteArray(replaced ? "replaced" : "0123456789")) << error;
#else
  EXPECT_TRUE(replaced) << error;
  EXPECT_EQ(ReadRegularFile(path, 100, nullptr), QByteArray("replaced"));
#endif
  EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file is left";
  EXPECT_TRUE(QFile::remove(QString::fromStdString(path)));
  EXPECT_EQ(two->read(8), "23456789") << "the open handle still reads the file it checked";
  one.reset();
  two.reset();
  EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
}

}  // namespace
}  // namespace kolmara
