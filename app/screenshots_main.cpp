// Renders the login window, the main window on every tab (the firmware page
// also with a bin image chosen, the online update page mid-update) and the
// About box to PNG files, against the in-process substitute device with its
// sample tables. Run it under the offscreen platform (scripts/screenshots
// does). It fails when a field that holds text shows none of it.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>
#include <atomic>
#include <cstdio>
#include <functional>

#include "app/about_dlg.h"
#include "app/kolmara_setting_dlg.h"
#include "app/login_dlg.h"
#include "connection/global_data.h"
#include "connection/records.h"
#include "device/sim_device.h"
#include "pages/firmware_page.h"
#include "pages/translation.h"
#include "pages/login_logic.h"
#include "pages/prompt.h"
#include "pages/wol_page.h"
#include "pages/upload_progress.h"
#include "tests/support/drawn_text.h"
#include "tests/support/prompt_recording.h"

namespace {

// Lets queued events and replies arrive until `done` holds, at most `ms`.
bool WaitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

// A small KolmaraPro image: the header's edition and five versions, then a
// little padding.
bool WriteSampleBinImage(const QString& path) {
  QByteArray bytes(4096, '\0');
  auto put = [&](std::size_t offset, const char* text) {
    bytes.replace(static_cast<qsizetype>(offset), qstrlen(text), text);
  };
  bytes[0] = 'O';
  put(kolmara::FirmwareImageHeader::kServer, "24.03.00");
  put(kolmara::FirmwareImageHeader::kFirmware, "3.5.0");
  put(kolmara::FirmwareImageHeader::kDesk, "7.1.4");
  put(kolmara::FirmwareImageHeader::kCall, "5.0.2");
  put(kolmara::FirmwareImageHeader::kCallLite, "1.9.0");
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

void Settle() { WaitFor([] { return false; }, 150); }

// A field that holds text but draws none makes a picture that misleads (the
// window under Wine without a Korean dialog font did); the run fails on it.
bool ShowsItsText(const QWidget* w, const QPixmap& shot, const QString& name) {
  const QStringList blank = kolmara::test::LineEditsShowingNoText(*w, shot.toImage());
  for (const QString& edit : blank)
    std::fprintf(stderr, "screenshots: %s: %s holds text but shows none of it\n", qPrintable(name),
                 edit.toUtf8().constData());
  return blank.isEmpty();
}

bool Save(QWidget* w, const QDir& dir, const QString& name) {
  Settle();
  const QString path = dir.filePath(name);
  const QPixmap shot = w->grab();
  if (!shot.save(path)) {
    std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return ShowsItsText(w, shot, name);
}

// A window with its open drop-down list drawn over it where it shows.
bool SaveWithPopup(QWidget* w, QWidget* popup, const QDir& dir, const QString& name) {
  Settle();
  QPixmap shot = w->grab();
  const bool showsText = ShowsItsText(w, shot, name);
  if (popup && popup->isVisible()) {
    const QPoint at = w->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0)));
    const QRect area = QRect(QPoint(0, 0), shot.size()).united(QRect(at, popup->size()));
    QPixmap whole(area.size());
    whole.fill(Qt::transparent);
    QPainter painter(&whole);
    painter.drawPixmap(-area.topLeft(), shot);
    painter.drawPixmap(at - area.topLeft(), popup->grab());
    painter.end();
    shot = whole;
  }
  const QString path = dir.filePath(name);
  if (!shot.save(path)) {
    std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return showsText;
}

// Devices logged in to before, as the login window's list shows them.
void WriteSampleRecentDevices() {
  QSettings profile(QString::fromLatin1(kolmara::kProfileOrganisation), QCoreApplication::applicationName());
  profile.clear();
  profile.beginGroup(QString::fromLatin1(kolmara::kProfileSection));
  const char* const samples[][2] = {{"qx-seoul-office", "admin"}, {"10.20.0.5", "admin"},
                                    {"qx-busan.example.org:9502", "operator"}};
  profile.beginWriteArray(QString::fromLatin1(kolmara::kProfileRecentKey));
  for (int i = 0; i < 3; ++i) {
    profile.setArrayIndex(i);
    profile.setValue(QStringLiteral("address"), QString::fromLatin1(samples[i][0]));
    profile.setValue(QStringLiteral("id"), QString::fromLatin1(samples[i][1]));
  }
  profile.endArray();
}

}  // namespace

int main(int argc, char** argv) {
  // The profile the login window reads and writes is a test one: the
  // screenshots leave the user's own recent devices alone.
  QStandardPaths::setTestModeEnabled(true);
  QApplication application(argc, argv);
  QStringList args = application.arguments();
  // --lang ko|en before DIR: the windows in that language (default Korean).
  kolmara::Language language = kolmara::Language::kKorean;
  if (args.size() == 4 && args[1] == QLatin1String("--lang")) {
    const std::optional<kolmara::Language> chosen = kolmara::LanguageFromCode(args[2]);
    if (!chosen) {
      std::fprintf(stderr, "screenshots: --lang takes ko or en\n");
      return 2;
    }
    language = *chosen;
    args.remove(1, 2);
  }
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: KolmaraSettingScreenshots [--lang ko|en] DIR\n");
    return 2;
  }
  if (!kolmara::UseLanguage(language)) {
    std::fprintf(stderr, "screenshots: the translation could not be loaded\n");
    return 1;
  }
  QDir dir(args[1]);
  if (!dir.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "screenshots: cannot create %s\n", qPrintable(args[1]));
    return 1;
  }

  kolmara::device::SimConfig config;
  config.sampleData = true;  // the demo's view IDs and Wake-on-LAN entries fill their pages
  kolmara::device::SimDevice sim(config);
  std::string error;
  if (!sim.Start(&error)) {
    std::fprintf(stderr, "screenshots: substitute device: %s\n", error.c_str());
    return 1;
  }
  bool ok = true;
  {
    kolmara::CGlobalData store;
    kolmara::CRecordingPrompt prompt;
    WriteSampleRecentDevices();
    {
      // The login window with its recent devices open.
      kolmara::CLoginDlg recent(store, prompt);
      recent.show();
      Settle();
      auto* combo = recent.findChild<QComboBox*>(QStringLiteral("addressCombo"));
      combo->showPopup();
      ok &= SaveWithPopup(&recent, combo->view()->window(), dir, QStringLiteral("login_recent.png"));
      combo->hidePopup();
    }
    {
      kolmara::CLoginDlg login(store, prompt);
      login.SetFields(QStringLiteral("127.0.0.1:%1").arg(sim.Port()), QStringLiteral("admin"),
                      QStringLiteral("admin"));
      login.show();
      ok &= Save(&login, dir, QStringLiteral("login.png"));
      login.OnLoginButton();
      if (!WaitFor([&] { return login.result() == QDialog::Accepted; }, 10000)) {
        std::fprintf(stderr, "screenshots: login did not succeed: %s\n", qPrintable(prompt.Messages().join("; ")));
        return 1;
      }
      login.HandOver();

      kolmara::CKolmaraSettingDlg main(store, prompt);
      main.show();
      auto* firmware = main.findChild<QLineEdit*>(QStringLiteral("firmwareVersionEdit"));
      WaitFor([&] { return firmware && !firmware->text().isEmpty(); }, 5000);
      for (int i = 0; i < kolmara::kTabCount; ++i) {
        main.TabControl()->setCurrentIndex(i);
        if (i == 4) {  // the network page fills in once its block has come
          auto* mac = main.findChild<QLineEdit*>(QStringLiteral("networkMacEdit"));
          WaitFor([&] { return mac && !mac->text().isEmpty(); }, 5000);
        }
        // A page that lists a device table is saved once the table has come.
        for (const char* list : {"viewIdList", "wolList"})
          if (auto* rows = main.TabControl()->currentWidget()->findChild<QTreeWidget*>(QString::fromLatin1(list)))
            WaitFor([&] { return rows->topLevelItemCount() > 0; }, 5000);
        ok &= Save(&main, dir, QStringLiteral("main_tab%1.png").arg(i));
      }
      // The online update page in the middle of an update: the stage
      // reports go through the window's dispatch as the device's would.
      main.TabControl()->setCurrentIndex(5);
      for (const int stage : {0, 1, 2, 3})
        main.OnReplyNotification(kolmara::Notification{kolmara::kNotifyUpdateStage, stage, std::nullopt});
      ok &= Save(&main, dir, QStringLiteral("main_tab5_progress.png"));
      // The firmware page once more, with a bin image's header shown.
      QTemporaryDir images;
      const QString image = images.filePath(QStringLiteral("QXPB4K_3.5.0.bin"));
      if (WriteSampleBinImage(image)) {
        main.TabControl()->setCurrentIndex(7);
        prompt.QueueFile(image);
        static_cast<kolmara::CFirmwarePage*>(main.Page(7))->OnBrowse();
        ok &= Save(&main, dir, QStringLiteral("main_tab7_bin.png"));
      } else {
        std::fprintf(stderr, "screenshots: cannot write a sample image\n");
        ok = false;
      }
      {
        // The upload's progress dialog, part way through a 128 MiB image.
        std::atomic<std::int64_t> sent{60397977};
        std::atomic<bool> finished{false};
        kolmara::CUploadProgressDlg progress(image, 134217727, sent, finished, &main);
        progress.show();
        ok &= Save(&progress, dir, QStringLiteral("upload_progress.png"));
        finished = true;
        progress.Refresh();
      }
      {
        // Wake-on-LAN: an import with lines left out, its summary as the
        // box shows it, and the tab marked for the edits not yet applied.
        main.TabControl()->setCurrentIndex(3);
        // The table the tab asked for arrives first; the import replaces it.
        Settle();
        Settle();
        auto* wol = static_cast<kolmara::CWolPage*>(main.Page(3));
        const QString csv = images.filePath(QStringLiteral("wol.csv"));
        QFile file(csv);
        if (file.open(QIODevice::WriteOnly)) {
          file.write(QStringLiteral("사무실PC, ab:39:22:44:12:aa\r\n회의실, 00-1A-2B-3C-4D-5E\r\n"
                                    "프린터, zz:bb:cc:dd:ee:07\r\n, 00:11:22:33:44:55\r\nNAS\r\n"
                                    "창고PC, d8:50:e6:7a:10:02\r\n")
                         .toUtf8());
          file.close();
        }
        prompt.Clear();
        prompt.QueueFile(csv);
        wol->OnImport();
        ok &= Save(&main, dir, QStringLiteral("main_tab3_edited.png"));
        if (prompt.Messages().isEmpty()) {
          std::fprintf(stderr, "screenshots: the import showed no summary\n");
          ok = false;
        } else {
          const std::unique_ptr<QMessageBox> box = kolmara::CQtPrompt::MakeMessageBox(&main, prompt.Messages().last());
          box->show();
          ok &= Save(box.get(), dir, QStringLiteral("wol_import_summary.png"));
        }
      }
      kolmara::CAboutDlg about(&main);
      about.show();
      ok &= Save(&about, dir, QStringLiteral("about.png"));
    }
  }
  sim.Stop();
  return ok ? 0 : 1;
}
