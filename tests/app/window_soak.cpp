// The window for scripts/soak: logs in to the device at the address given,
// keeps switching tabs (each asks the device for its data) and closes every
// message box as an administrator would, until the window ends. scripts/soak
// makes the device vanish meanwhile; the window must then end on its own
// with its message.
//   app_window_soak HOST:PORT [SECONDS]
// Prints "logged in" once the main window is up and every message it closes.
// Exit status: 0 the window ended, 2 usage, 3 no login, 4 still open after
// SECONDS (default 60).
#include <QApplication>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>

#include "app/kolmara_setting_dlg.h"
#include "app/login_dlg.h"
#include "connection/global_data.h"
#include "pages/prompt.h"

using namespace kolmara;

namespace {

void Say(const QString& line) {
  std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

// Closes the message boxes that are open, innermost first.
void CloseBoxes() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box || !box->isVisible()) continue;
    Say(QStringLiteral("message: ") + box->text());
    box->done(QMessageBox::Ok);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: app_window_soak HOST:PORT [SECONDS]\n");
    return 2;
  }
  const QString address = QString::fromLocal8Bit(argv[1]);
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
  if (seconds <= 0) return 2;

  CGlobalData store;
  CQtPrompt prompt;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, &CloseBoxes);
  closer.start(20);

  {
    CLoginDlg login(store, prompt);
    login.SetFields(address, QStringLiteral("admin"), QStringLiteral("admin"));
    QTimer::singleShot(0, &login, [&login] { login.OnLoginButton(); });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &login, &QDialog::reject);
    giveUp.start(seconds * 1000);
    // A refused login or an unreachable device shows its box (closed above)
    // and leaves the window idle: press again until the deadline.
    QTimer retry;
    QObject::connect(&retry, &QTimer::timeout, &login, [&login] {
      if (login.LoginState() == CLoginDlg::kIdle) login.OnLoginButton();
    });
    retry.start(500);
    if (login.exec() != QDialog::Accepted) {
      Say(QStringLiteral("no login"));
      return 3;
    }
    login.HandOver();
  }

  CKolmaraSettingDlg window(store, prompt);
  window.show();
  Say(QStringLiteral("logged in"));
  QTimer tabs;
  QObject::connect(&tabs, &QTimer::timeout, &window, [&window] {
    QTabWidget* strip = window.TabControl();
    strip->setCurrentIndex((strip->currentIndex() + 1) % strip->count());
  });
  tabs.start(50);
  bool timedOut = false;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &window, [&] {
    timedOut = true;
    window.reject();
  });
  deadline.start(seconds * 1000);
  window.exec();
  if (timedOut) {
    Say(QStringLiteral("still open"));
    return 4;
  }
  Say(window.HasEnded() ? QStringLiteral("ended") : QStringLiteral("closed"));
  return window.HasEnded() ? 0 : 4;
}
