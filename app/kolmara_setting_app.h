#pragma once
// Start-up: the data store, the login window and, after a successful login,
// the main window. When the device ends the connection, the main window
// gives way to the login window again; the program ends when the
// administrator closes either window.
#include <QStringList>
#include <memory>

namespace kolmara {

class CGlobalData;
class IPrompt;

class CKolmaraSettingApp {
 public:
  struct Options {
    // Starts the substitute device on a free loopback port and fills the
    // login window with its address and credentials.
    bool demo = false;
    // --lang ko|en: the language of this run, ahead of KOLMARA_LANG and of
    // the choice the login window remembers. Empty when not given.
    QString language;
  };
  static Options ParseArguments(const QStringList& arguments);

  CKolmaraSettingApp();
  ~CKolmaraSettingApp();  // the store, and with it the connection, goes first

  // Needs a QApplication. Returns the process's exit code.
  int Run(const Options& options);
  // Puts the language of the run in place: --lang, then KOLMARA_LANG, then
  // the remembered choice, else Korean. Needs a QCoreApplication.
  static void ApplyLanguage(const Options& options);
  // The same with the given prompt (tests answer the boxes through it).
  int Run(const Options& options, IPrompt& prompt);

 private:
  std::unique_ptr<CGlobalData> m_pStore;
};

}  // namespace kolmara
