/*
 * Chooses, remembers and installs the program's display language. The installed translator and the
 * current language live in function-local statics, so UseLanguage can remove the previous
 * translator before loading another, and CurrentLanguage reports what the last call left in place.
 * The choice is kept in the per-user QSettings profile, named by the organisation and application
 * name, under the profile section's language key.
 */
#include "pages/translation.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTranslator>
#include <memory>

#include "pages/login_logic.h"

namespace kolmara {
namespace {

// Only the user-interface thread (the client's main thread) changes the
// language, before any text is shown or between windows.
std::unique_ptr<QTranslator>& Installed() {
  static std::unique_ptr<QTranslator> translator;
  return translator;
}

Language& Current() {
  static Language language = Language::kKorean;
  return language;
}

QSettings Profile() {
  return QSettings(QString::fromLatin1(kProfileOrganisation), QCoreApplication::applicationName());
}

QString ProfileLanguageKey() {
  return QString::fromLatin1(kProfileSection) + QLatin1Char('/') + QString::fromLatin1(kProfileLanguageKey);
}

}  // namespace

QString RememberedLanguage() { return Profile().value(ProfileLanguageKey()).toString(); }

void RememberLanguage(Language language) { Profile().setValue(ProfileLanguageKey(), LanguageCode(language)); }

std::optional<Language> LanguageFromCode(QStringView code) {
  // Surrounding spaces and case are ignored, so " EN " gives English; anything else, the empty
  // string included, gives nothing.
  const QString c = code.trimmed().toString().toLower();
  if (c == QLatin1String("ko")) return Language::kKorean;
  if (c == QLatin1String("en")) return Language::kEnglish;
  return std::nullopt;
}

QString LanguageCode(Language language) {
  return language == Language::kEnglish ? QStringLiteral("en") : QStringLiteral("ko");
}

QString LanguageName(Language language) {
  return language == Language::kEnglish ? QStringLiteral("English") : QString::fromUtf8("한국어");
}

Language ChooseLanguage(const QString& commandLine, const QString& environment, const QString& remembered) {
  // The order fixes precedence: a valid command-line code wins over the environment, which wins
  // over the profile, and an unrecognised code falls through to the next choice.
  for (const QString* choice : {&commandLine, &environment, &remembered})
    if (const std::optional<Language> language = LanguageFromCode(*choice)) return *language;
  return Language::kKorean;
}

bool UseLanguage(Language language) {
  std::unique_ptr<QTranslator>& installed = Installed();
  if (installed) {
    QCoreApplication::removeTranslator(installed.get());
    installed.reset();
  }
  // Reset before loading, so a failed load leaves CurrentLanguage matching the Korean source texts
  // actually shown.
  Current() = Language::kKorean;
  if (language == Language::kKorean) return true;
  auto translator = std::make_unique<QTranslator>();
  // Embedded by the build from translations/kolmarasetting_<code>.ts.
  const QString file = QStringLiteral(":/i18n/kolmarasetting_%1.qm").arg(LanguageCode(language));
  // On either failure the new translator is destroyed on return, no translator is installed, and
  // the language stays Korean.
  if (!translator->load(file) || !QCoreApplication::installTranslator(translator.get())) return false;
  installed = std::move(translator);
  Current() = language;
  return true;
}

Language CurrentLanguage() { return Current(); }

}  // namespace kolmara
