#pragma once
// The backup file of `backup`, `diff` and `restore`: one versioned JSON
// document with the device's identity and, per table, the rows for people to
// read and the exact bytes the device sent, so that a restore puts every
// byte back. The view-ID table carries password digests and plain
// passwords, so the document is normally sealed:
//
//   line 1: plain header, JSON: format, version, cipher, kdf, opslimit,
//           memlimit, salt, nonce (base64)
//   line 2: base64 of XChaCha20-Poly1305(document), with line 1 as the
//           authenticated data
//
// The key comes from the passphrase with Argon2id. A changed byte anywhere,
// a cut file or a wrong passphrase fails the authentication and nothing of
// the file is used. An unsealed file (--no-encrypt) is the document alone.
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "connection/file_io.h"
#include "connection/records.h"

namespace kolmara::cli {

inline constexpr char kBackupFormat[] = "kolmarasetting-backup";
inline constexpr int kBackupVersion = 1;

// What a device holds that a backup keeps, as the device sent it.
struct DeviceTables {
  DeviceInfoBlock info;
  NetworkSettingsBlock network;
  std::int32_t viewIdCapacity = 0;  // reported at login; read, never restored
  std::int32_t viewIdCount = 0;
  QByteArray viewIdBytes;  // the table body as sent: ViewIdTableLength(count) bytes, none for 0
  std::int32_t wolCount = 0;
  QByteArray wolBytes;  // the 12,524-byte table

  // "00:1A:2B:3C:4D:5E", the identity a restore compares.
  QString MacText() const;
};

struct BackupDocument {
  int version = kBackupVersion;
  QString created;  // UTC, ISO 8601
  QString address;  // as the device was reached
  DeviceTables tables;
};

// A view ID's fields as the backup's rows and the comparison of a backup
// with a device name them; neither the ID (the key of a row) nor the
// password (compared as bytes, never shown) is among them.
QJsonObject ViewIdFieldsToJson(const ViewIdRecord& record);

// The document as JSON, with the rows for people (view-ID passwords are in
// the bytes only) and the bytes in base64.
QJsonObject BackupToJson(const BackupDocument& doc);

struct BackupParse {
  std::optional<BackupDocument> doc;
  std::string error;  // why the document is refused, in English
};
// Every section is checked: format, version, base64, each table's size
// against its count; a document that fails any of it is refused as a whole.
BackupParse BackupFromJson(const QJsonObject& json);

// Key derivation cost, kept in the header so that a later version may raise
// it and still read older files.
struct KdfParams {
  std::uint64_t opslimit = 0;
  std::uint64_t memlimit = 0;
};
KdfParams DefaultKdfParams();
// The most key derivations that have run at the same time in this process
// (one: they take turns, whatever --parallel is).
int PeakKeyDerivationsAtOnce();

// Starts deriving the key that EncodeBackupFile will seal with, so that the
// derivation runs while the device is being read.
void PrepareBackupKey(const std::string& passphrase);

// The whole file for `doc`: sealed with `passphrase`, or plain when none.
// Empty on a failure of the crypto library (out of memory in Argon2id).
QByteArray EncodeBackupFile(const BackupDocument& doc, const std::optional<std::string>& passphrase);

struct BackupRead {
  std::optional<BackupDocument> doc;
  bool sealed = false;
  bool needsPassphrase = false;  // sealed and no passphrase given
  std::string error;
};
// Opens a file's bytes. A sealed file needs `passphrase`; a plain one
// ignores it.
BackupRead DecodeBackupFile(const QByteArray& bytes, const std::optional<std::string>& passphrase);
// Whether the bytes look sealed (their first line is a sealed header), so
// the passphrase is asked for only when it is needed.
bool IsSealedBackup(const QByteArray& bytes);

using kolmara::WriteFileAtomically;

// A whole backup file, refusing anything that is not a regular file or is
// larger than any backup can be.
std::optional<QByteArray> ReadBackupFileBytes(const std::string& path, std::string* error);

}  // namespace kolmara::cli
