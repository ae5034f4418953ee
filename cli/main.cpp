// kolmarasetting-cli: the configuration tool's requests and checks, without
// the window, for scripts.
#include <QCoreApplication>
#include <clocale>
#include <iostream>
#include <string>

#include "cli/client.h"
#include "connection/windows_text.h"
#include "kolmara_version.h"

int main(int argc, char** argv) {
#ifdef _WIN32
  // The output is UTF-8, as on Linux; a console shows it as such.
  SetConsoleOutputCP(CP_UTF8);
#endif
  const std::vector<std::string> args = kolmara::Utf8Arguments(argc, argv);
  // Answered before anything else, so it works without a device or settings.
  for (const std::string& a : args) {
    if (a == "--") break;
    if (a == "--version") {
      std::cout << "kolmarasetting-cli " << kolmara::kProjectVersion << '\n';
      return 0;
    }
  }
  // The translations need an application object. Qt would switch the C
  // library to the user's locale; numbers and texts are read as before.
  const std::string locale = std::setlocale(LC_ALL, nullptr);
  QCoreApplication application(argc, argv);
  std::setlocale(LC_ALL, locale.c_str());
  kolmara::cli::ConsoleTerminal terminal;
  kolmara::cli::ClientIo io{std::cout, std::cerr, kolmara::cli::ProcessEnvironment(), terminal};
  const int rc = kolmara::cli::RunClient(args, io);
  std::cout.flush();
  return rc;
}
