#pragma once
// Start-up: the data store, the login window and, after a successful login,
// the main window. The program ends when the window that is open ends.
#include <QStringList>
#include <memory>

namespace kolmara {

class CGlobalData;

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

 private:
  std::unique_ptr<CGlobalData> m_pStore;
};

}  // namespace kolmara
