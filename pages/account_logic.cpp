/*
 * Validates a new administrator ID and password and produces the ANSI bytes that are sent. A round
 * trip through the code page finds characters it cannot hold. Then the converted byte counts are
 * checked against the room in each field. CheckAdminChange runs the cheap text checks first and
 * fills idAnsi and passwordAnsi only after the characters pass.
 */
#include "pages/account_logic.h"

#include <QCoreApplication>

#include "connection/conversions.h"

namespace kolmara {

// Converts the text to ANSI bytes and back; if any character is lost or changed on the way, the
// result differs from the input.
bool FitsAnsiCodePage(const QString& text) { return AnsiToWide(WideToAnsiBytes(text).toStdString()) == text; }

std::optional<QString> CheckCredentialCharacters(const QString& id, const QString& password) {
  if (!FitsAnsiCodePage(id)) return QCoreApplication::translate("AccountLogic", kMsgIdBadCharacter);
  if (!FitsAnsiCodePage(password)) return QCoreApplication::translate("AccountLogic", kMsgPasswordBadCharacter);
  return std::nullopt;
}

std::optional<QString> CheckCredentialLengths(const QByteArray& idAnsi, const QByteArray& passwordAnsi) {
  if (idAnsi.size() > kMaxAdminIdBytes) return QCoreApplication::translate("AccountLogic", kMsgIdTooLong);
  if (passwordAnsi.size() > kMaxAdminPasswordBytes) return QCoreApplication::translate("AccountLogic", kMsgPasswordTooLong);
  return std::nullopt;
}

AdminChangeResult CheckAdminChange(const QString& id, const QString& password, const QString& confirm) {
  AdminChangeResult result;
  if (id.isEmpty()) {
    result.message = QCoreApplication::translate("AccountLogic", kMsgAdminIdEmpty);
    return result;
  }
  if (password.isEmpty()) {
    result.message = QCoreApplication::translate("AccountLogic", kMsgAdminPasswordEmpty);
    return result;
  }
  if (password != confirm) {
    result.message = QCoreApplication::translate("AccountLogic", kMsgAdminConfirmMismatch);
    return result;
  }
  if (auto lacking = CheckCredentialCharacters(id, password)) {
    result.message = *lacking;
    return result;
  }
  result.passwordAnsi = WideToAnsiBytes(password);
  result.idAnsi = WideToAnsiBytes(id);
  // The limit is measured on the converted bytes, not on characters: an ID that converts to 40
  // bytes is refused, while 39 bytes passes.
  if (auto tooLong = CheckCredentialLengths(result.idAnsi, result.passwordAnsi)) {
    result.message = *tooLong;
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace kolmara
