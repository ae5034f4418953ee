#include "cli/backup_file.h"

#include <sodium.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <future>
#include <atomic>
#include <mutex>
#include <vector>

#include "cli/backup_base64.h"
#include "connection/file_io.h"
#include "protocol/catalogue.h"

// The backup file around the document (backup_document.cpp): sealed with a
// key derived from the passphrase, or plain; read back with every header
// field bounded before anything is allocated.
namespace kolmara::cli {
namespace {

using backup::Base64;
using backup::FromBase64;

constexpr char kCipher[] = "xchacha20poly1305-ietf";
constexpr char kKdf[] = "argon2id13";
constexpr std::size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
// A backup holds at most 512 view-ID records and a few small blocks; its
// base64 and JSON stay far below this. Anything larger is not ours.
constexpr qint64 kMaxBackupFileBytes = 4 * 1024 * 1024;
// A header may not make the reader allocate without bound: it may ask for
// at most four times the memory that backup itself writes (64 MiB), so a
// later version can raise its cost a little and still be read, while a
// hostile header cannot ask for gigabytes per file.
constexpr std::uint64_t kMaxMemlimit = 4ull * crypto_pwhash_MEMLIMIT_INTERACTIVE;

// Derivations run one at a time in the process: each takes its memlimit for
// as long as it runs, and --hosts with --parallel may ask for many keys at
// once (one per file). With this the peak is one derivation's memory.
std::mutex g_deriving;
std::atomic<int> g_derivingNow{0};
std::atomic<int> g_derivingPeak{0};

bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

using Key = std::array<std::uint8_t, kKeyBytes>;
using Salt = std::array<std::uint8_t, crypto_pwhash_SALTBYTES>;

// One derived key per passphrase, salt and cost within a run: a backup of
// many devices derives once, not once per device, and the devices that
// need the key meanwhile wait for that one derivation instead of each
// running their own (64 MiB and the CPU apiece).
class KeyCache {
 public:
  // Starts the derivation unless it has started already.
  std::shared_future<std::optional<Key>> Start(const std::string& passphrase, const Salt& salt, const KdfParams& p) {
    std::array<std::uint8_t, crypto_generichash_BYTES> tag{};
    crypto_generichash(tag.data(), tag.size(), reinterpret_cast<const unsigned char*>(passphrase.data()),
                       passphrase.size(), salt.data(), salt.size());
    std::lock_guard lock(m_mutex);
    for (const Entry& e : m_entries)
      if (e.tag == tag && e.salt == salt && e.params.opslimit == p.opslimit && e.params.memlimit == p.memlimit)
        return e.key;
    std::shared_future<std::optional<Key>> key =
        std::async(std::launch::async, [passphrase, salt, p]() -> std::optional<Key> {
          std::lock_guard one(g_deriving);
          const int now = ++g_derivingNow;
          for (int peak = g_derivingPeak.load(); now > peak && !g_derivingPeak.compare_exchange_weak(peak, now);) {
          }
          struct Done {
            ~Done() { --g_derivingNow; }
          } done;
          Key k{};
          if (crypto_pwhash(k.data(), k.size(), passphrase.data(), passphrase.size(), salt.data(), p.opslimit,
                            static_cast<std::size_t>(p.memlimit), crypto_pwhash_ALG_ARGON2ID13) != 0)
            return std::nullopt;
          return k;
        }).share();
    m_entries.push_back(Entry{tag, salt, p, key});
    return key;
  }

  bool Derive(const std::string& passphrase, const Salt& salt, const KdfParams& p, Key& key) {
    const std::optional<Key> k = Start(passphrase, salt, p).get();
    if (!k) return false;
    key = *k;
    return true;
  }

 private:
  struct Entry {
    std::array<std::uint8_t, crypto_generichash_BYTES> tag;
    Salt salt;
    KdfParams params;
    std::shared_future<std::optional<Key>> key;
  };
  std::mutex m_mutex;
  std::vector<Entry> m_entries;
};

KeyCache& Keys() {
  static KeyCache cache;
  return cache;
}

// The salt of every file this run seals, so that the key is derived once.
const std::array<std::uint8_t, crypto_pwhash_SALTBYTES>& RunSalt() {
  static const auto salt = [] {
    std::array<std::uint8_t, crypto_pwhash_SALTBYTES> s{};
    randombytes_buf(s.data(), s.size());
    return s;
  }();
  return salt;
}

}  // namespace

KdfParams DefaultKdfParams() {
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

int PeakKeyDerivationsAtOnce() { return g_derivingPeak.load(); }

void PrepareBackupKey(const std::string& passphrase) {
  if (SodiumReady()) Keys().Start(passphrase, RunSalt(), DefaultKdfParams());
}

QByteArray EncodeBackupFile(const BackupDocument& doc, const std::optional<std::string>& passphrase) {
  const QByteArray plain = QJsonDocument(BackupToJson(doc)).toJson(QJsonDocument::Indented);
  if (!passphrase) return plain;
  if (!SodiumReady()) return {};
  const KdfParams params = DefaultKdfParams();
  const auto& salt = RunSalt();
  std::array<std::uint8_t, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES> nonce{};
  randombytes_buf(nonce.data(), nonce.size());
  std::array<std::uint8_t, kKeyBytes> key{};
  if (!Keys().Derive(*passphrase, salt, params, key)) return {};

  QJsonObject header;
  header["format"] = kBackupFormat;
  header["version"] = kBackupVersion;
  header["cipher"] = kCipher;
  header["kdf"] = kKdf;
  header["opslimit"] = static_cast<qint64>(params.opslimit);
  header["memlimit"] = static_cast<qint64>(params.memlimit);
  header["salt"] = Base64(salt.data(), salt.size());
  header["nonce"] = Base64(nonce.data(), nonce.size());
  const QByteArray headerLine = QJsonDocument(header).toJson(QJsonDocument::Compact);

  QByteArray sealed(plain.size() + static_cast<qsizetype>(crypto_aead_xchacha20poly1305_ietf_ABYTES), '\0');
  unsigned long long sealedLength = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      reinterpret_cast<unsigned char*>(sealed.data()), &sealedLength,
      reinterpret_cast<const unsigned char*>(plain.constData()), static_cast<unsigned long long>(plain.size()),
      reinterpret_cast<const unsigned char*>(headerLine.constData()), static_cast<unsigned long long>(headerLine.size()),
      nullptr, nonce.data(), key.data());
  sodium_memzero(key.data(), key.size());
  sealed.resize(static_cast<qsizetype>(sealedLength));
  return headerLine + '\n' + sealed.toBase64() + '\n';
}

bool IsSealedBackup(const QByteArray& bytes) {
  const qsizetype nl = bytes.indexOf('\n');
  if (nl < 0) return false;
  const QJsonObject header = QJsonDocument::fromJson(bytes.left(nl)).object();
  return header.value("format").toString() == QLatin1String(kBackupFormat) && header.contains("cipher");
}

BackupRead DecodeBackupFile(const QByteArray& bytes, const std::optional<std::string>& passphrase) {
  BackupRead r;
  if (!IsSealedBackup(bytes)) {
    QJsonParseError error{};
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !json.isObject()) {
      r.error = "the backup is not a valid backup file (cut short or changed)";
      return r;
    }
    BackupParse p = BackupFromJson(json.object());
    r.doc = std::move(p.doc);
    r.error = std::move(p.error);
    return r;
  }
  r.sealed = true;
  if (!passphrase) {
    r.needsPassphrase = true;
    r.error = "the backup is encrypted: a passphrase is needed";
    return r;
  }
  if (!SodiumReady()) {
    r.error = "the crypto library cannot start";
    return r;
  }
  const qsizetype nl = bytes.indexOf('\n');
  const QByteArray headerLine = bytes.left(nl);
  const QByteArray rest = bytes.mid(nl + 1);
  const QJsonObject header = QJsonDocument::fromJson(headerLine).object();
  constexpr char kRefused[] = "the backup cannot be opened: wrong passphrase, or the file was cut short or changed";
  // Exactly one base64 line and its end: nothing may be added or dropped.
  if (!rest.endsWith('\n') || rest.count('\n') != 1) {
    r.error = kRefused;
    return r;
  }
  const auto body = QByteArray::fromBase64Encoding(rest.chopped(1), QByteArray::AbortOnBase64DecodingErrors);
  const auto salt = FromBase64(header.value("salt"));
  const auto nonce = FromBase64(header.value("nonce"));
  const double ops = header.value("opslimit").toDouble(-1), mem = header.value("memlimit").toDouble(-1);
  if (header.value("version").toInt(-1) > kBackupVersion) {
    r.error = "the backup was written by a newer version";
    return r;
  }
  if (header.value("version").toInt(-1) != kBackupVersion || header.value("cipher").toString() != kCipher ||
      header.value("kdf").toString() != kKdf || !body || !salt ||
      salt->size() != static_cast<qsizetype>(crypto_pwhash_SALTBYTES) || !nonce ||
      nonce->size() != static_cast<qsizetype>(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES) ||
      ops < crypto_pwhash_OPSLIMIT_MIN || ops > crypto_pwhash_OPSLIMIT_SENSITIVE || mem < crypto_pwhash_MEMLIMIT_MIN ||
      mem > static_cast<double>(kMaxMemlimit) ||
      body.decoded.size() < static_cast<qsizetype>(crypto_aead_xchacha20poly1305_ietf_ABYTES)) {
    r.error = kRefused;
    return r;
  }
  std::array<std::uint8_t, crypto_pwhash_SALTBYTES> saltBytes{};
  std::memcpy(saltBytes.data(), salt->constData(), saltBytes.size());
  std::array<std::uint8_t, kKeyBytes> key{};
  if (!Keys().Derive(*passphrase, saltBytes, KdfParams{static_cast<std::uint64_t>(ops), static_cast<std::uint64_t>(mem)},
                     key)) {
    r.error = "the passphrase cannot be turned into a key (out of memory?)";
    return r;
  }
  const QByteArray& sealed = body.decoded;
  QByteArray plain(sealed.size(), '\0');
  unsigned long long plainLength = 0;
  const int opened = crypto_aead_xchacha20poly1305_ietf_decrypt(
      reinterpret_cast<unsigned char*>(plain.data()), &plainLength, nullptr,
      reinterpret_cast<const unsigned char*>(sealed.constData()), static_cast<unsigned long long>(sealed.size()),
      reinterpret_cast<const unsigned char*>(headerLine.constData()), static_cast<unsigned long long>(headerLine.size()),
      reinterpret_cast<const unsigned char*>(nonce->constData()), key.data());
  sodium_memzero(key.data(), key.size());
  if (opened != 0) {
    r.error = kRefused;
    return r;
  }
  plain.resize(static_cast<qsizetype>(plainLength));
  const QJsonDocument json = QJsonDocument::fromJson(plain);
  sodium_memzero(plain.data(), static_cast<std::size_t>(plain.size()));
  BackupParse p = BackupFromJson(json.object());
  r.doc = std::move(p.doc);
  r.error = std::move(p.error);
  return r;
}

std::optional<QByteArray> ReadBackupFileBytes(const std::string& path, std::string* error) {
  ReadFailure why = ReadFailure::kNone;
  std::optional<QByteArray> bytes = ReadRegularFile(path, kMaxBackupFileBytes, error, &why);
  if (!bytes && why == ReadFailure::kTooLarge && error) *error = path + " is too large for a backup";
  return bytes;
}

}  // namespace kolmara::cli
