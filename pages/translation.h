#pragma once
// The language of the window's and the client's texts. The Korean texts in
// the sources are the program's own and stay its source texts; another
// language is a compiled translation (translations/*.ts) embedded in the
// program and put in front of them at start-up.
#include <QString>
#include <QStringView>
#include <optional>

namespace kolmara {

enum class Language { kKorean, kEnglish };

// The environment variable that chooses the language of every program.
inline constexpr char kLanguageEnvironment[] = "KOLMARA_LANG";
// Where the login window remembers the administrator's choice: the value
// beside the last address in the per-user profile.
inline constexpr char kProfileLanguageKey[] = "Language";

// "ko" or "en" (case ignored); nothing for any other text.
std::optional<Language> LanguageFromCode(QStringView code);
QString LanguageCode(Language language);
// The language's own name ("한국어", "English"), as a language menu lists it.
QString LanguageName(Language language);

// The language the login window last chose, from the per-user profile
// (empty when none was chosen), and the writing of it.
QString RememberedLanguage();
void RememberLanguage(Language language);

// The first choice that names a language: the command line, then the
// environment, then what the profile remembers; Korean when none does.
// Unset choices are empty.
Language ChooseLanguage(const QString& commandLine, const QString& environment, const QString& remembered);

// Puts the translation of `language` in front of the source texts of this
// process (Korean: takes any translation away). Needs a QCoreApplication.
// False when the embedded translation cannot be loaded; the texts then stay
// Korean.
bool UseLanguage(Language language);
// The language UseLanguage last put in place; Korean before any call.
Language CurrentLanguage();

}  // namespace kolmara
