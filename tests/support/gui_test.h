#pragma once
// What every widget test starts from, written once: a fresh store and
// recording prompt for each case, a throw-away settings profile, the
// scripted peer or the substitute device to connect to, the main window,
// and controls found by object name, clicked and typed into.
//
// A test class derives from CGuiTest and adds its cases as private slots.
// One that needs more setup declares its own init() (or cleanup()) and calls
// CGuiTest's first (last); one that drives a single page or the login window
// points Controls() at it, so the lookups search there.
#include <QObject>
#include <QSettings>
#include <QString>
#include <cstdint>
#include <memory>

#include "app/kolmara_setting_dlg.h"
#include "connection/global_data.h"
#include "connection/my_socket.h"
#include "connection/notify.h"
#include "device/sim_device.h"
#include "tests/support/prompt_recording.h"
#include "tests/support/scripted_peer.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace kolmara::test {

// Texts as the program shows them (the sources hold them in UTF-8).
inline QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// A header-only reply as the dispatch receives it.
inline Notification Note(int code, std::int32_t value) { return Notification{code, value, std::nullopt}; }

// The program's settings profile (the login window's addresses, the language).
QSettings Profile();

// A control below `root` by its object name, as findChild() finds it; a
// missing one stops the test binary with its name instead of crashing on a
// null pointer later.
[[noreturn]] void NoControl(const char* name, const char* type);
template <class T>
T* Find(const QObject* root, const char* name) {
  T* found = root ? root->findChild<T*>(QString::fromLatin1(name)) : nullptr;
  if (!found) NoControl(name, T::staticMetaObject.className());
  return found;
}
QLineEdit* Edit(const QObject* root, const char* name);
QCheckBox* Check(const QObject* root, const char* name);
QString Text(const QObject* root, const char* edit);
// A left click on the button, as the administrator presses it.
void Click(const QObject* root, const char* button);
// Key by key, so the field's validator sees every character.
void Type(const QObject* root, const char* edit, const QString& keys);

class CGuiTest : public QObject {
  Q_OBJECT

 protected:
  // What the lookups below search: the main window unless a test says so.
  virtual QObject* Controls() const { return m_window.get(); }

  template <class T>
  T* Find(const char* name) const {
    return test::Find<T>(Controls(), name);
  }
  QLineEdit* Edit(const char* name) const { return test::Edit(Controls(), name); }
  QCheckBox* Check(const char* name) const { return test::Check(Controls(), name); }
  QString Text(const char* edit) const { return test::Text(Controls(), edit); }
  void Click(const char* button) const { test::Click(Controls(), button); }
  void Type(const char* edit, const QString& keys) const { test::Type(Controls(), edit, keys); }

  // Each of these says whether it worked, for the case to QVERIFY.
  // The store's connection to the scripted peer, opened as the login window
  // leaves it (by default the peer takes the login and answers the
  // information request with a blank block).
  [[nodiscard]] bool ConnectToPeer(
      ScriptedPeer::Script script = ScriptedPeer::AnswerLoginThen(150, ScriptedPeer::AnswerInfo()));
  // The substitute device on loopback, kept in m_device until cleanup.
  [[nodiscard]] bool StartDevice(device::SimConfig config = {});
  // Logs in as admin through the login window and hands its connection over.
  [[nodiscard]] bool LogIn(const QString& address);
  // How many requests of this code the scripted peer has read.
  int Count(std::uint8_t code) const;
  // The main window over the store, not shown yet, and shown.
  CKolmaraSettingDlg& CreateWindow();
  CKolmaraSettingDlg& OpenWindow();

  std::unique_ptr<CGlobalData> m_store;
  std::unique_ptr<CRecordingPrompt> m_prompt;
  std::unique_ptr<ScriptedPeer> m_peer;
  std::unique_ptr<device::SimDevice> m_device;
  std::unique_ptr<CKolmaraSettingDlg> m_window;

 protected slots:
  void initTestCase();
  void init();
  // The window goes first, then the store, which closes the connection
  // before the peer or the device it talks to goes.
  void cleanup();
};

}  // namespace kolmara::test
