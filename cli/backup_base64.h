#pragma once
// Base64 in the backup's JSON: the document's byte sections and the sealed
// header's salt and nonce.
#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace kolmara::cli::backup {

inline QString Base64(const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); }
inline QString Base64(const std::uint8_t* p, std::size_t n) {
  return Base64(QByteArray(reinterpret_cast<const char*>(p), static_cast<qsizetype>(n)));
}

inline std::optional<QByteArray> FromBase64(const QJsonValue& v) {
  if (!v.isString()) return std::nullopt;
  const auto r = QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!r) return std::nullopt;
  return r.decoded;
}

}  // namespace kolmara::cli::backup
