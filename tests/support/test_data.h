#pragma once
// Data helpers the test families share, header-only and on Qt Core alone, so
// both the Qt-free rule tests and the widget tests take them: the head of a
// firmware image, a file's digest as the device reports it, and whether a
// text holds Hangul.
#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>
#include <string>

#include "connection/records.h"

namespace kolmara::test {

// A bin header with the given edition letter and five version texts.
inline QByteArray BinHead(char letter, const char* server = "24.02.01", const char* firmware = "3.3.0",
                          const char* desk = "7.1", const char* call = "5.0.2", const char* callLite = "1.9") {
  QByteArray h(FirmwareImageHeader::kSize, '\0');
  h[0] = letter;
  auto put = [&](std::size_t offset, const char* text) { h.replace(static_cast<qsizetype>(offset), qstrlen(text), text); };
  put(FirmwareImageHeader::kServer, server);
  put(FirmwareImageHeader::kFirmware, firmware);
  put(FirmwareImageHeader::kDesk, desk);
  put(FirmwareImageHeader::kCall, call);
  put(FirmwareImageHeader::kCallLite, callLite);
  return h;
}

// The SHA-256 of a file in lower-case hex; empty when it cannot be read.
inline std::string Sha256Of(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash h(QCryptographicHash::Sha256);
  h.addData(&f);
  return h.result().toHex().toStdString();
}

// Hangul syllables or jamo anywhere in the text.
inline bool HasHangul(const QString& text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if ((u >= 0xAC00 && u <= 0xD7A3) || (u >= 0x1100 && u <= 0x11FF)) return true;
  }
  return false;
}

}  // namespace kolmara::test
