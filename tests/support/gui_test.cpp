/*
 * Implements the shared widget-test fixture. The free helpers find controls by object name below a
 * root and drive them through QTest, while CGuiTest owns a store, a recording prompt, an optional
 * scripted peer or substitute device, and the main window. init gives each case a cleared profile
 * and a fresh store and prompt. ConnectToPeer or LogIn then fill the store's connection, and
 * CreateWindow builds the window over that same store and prompt.
 */
#include "tests/support/gui_test.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>
#include <algorithm>

#include "app/login_dlg.h"
#include "pages/login_logic.h"

namespace kolmara::test {

// Built from the same organisation and application name on every call, so clearing one instance in
// init clears what every later instance reads.
QSettings Profile() {
  return QSettings(QString::fromLatin1(kProfileOrganisation), QCoreApplication::applicationName());
}

void NoControl(const char* name, const char* type) { qFatal("no control %s (%s)", name, type); }

QLineEdit* Edit(const QObject* root, const char* name) { return Find<QLineEdit>(root, name); }
QCheckBox* Check(const QObject* root, const char* name) { return Find<QCheckBox>(root, name); }
QString Text(const QObject* root, const char* edit) { return Edit(root, edit)->text(); }

void Click(const QObject* root, const char* button) {
  QTest::mouseClick(Find<QPushButton>(root, button), Qt::LeftButton);
}

void Type(const QObject* root, const char* edit, const QString& keys) { QTest::keyClicks(Edit(root, edit), keys); }

void CGuiTest::initTestCase() { QStandardPaths::setTestModeEnabled(true); }

// Runs before each case: a language or addresses saved by an earlier case are dropped, and
// replacing the prompt discards its recorded messages and queued answers.
void CGuiTest::init() {
  Profile().clear();
  m_store = std::make_unique<CGlobalData>();
  m_prompt = std::make_unique<CRecordingPrompt>();
}

void CGuiTest::cleanup() {
  m_window.reset();
  m_store.reset();
  m_peer.reset();
  m_device.reset();
  m_prompt.reset();
}

// The peer must be listening before the connection exists; the result is whether the store's new
// connection reaches the peer's loopback port.
bool CGuiTest::ConnectToPeer(ScriptedPeer::Script script) {
  m_peer = std::make_unique<ScriptedPeer>(std::move(script));
  if (!m_peer->Listening()) {
    qWarning("the scripted peer does not listen");
    return false;
  }
  m_store->m_pConnection = std::make_unique<CMySocket>(m_store.get());
  return m_store->m_pConnection->Connect(nullptr, QStringLiteral("127.0.0.1"), m_peer->Port());
}

bool CGuiTest::StartDevice(device::SimConfig config) {
  m_device = std::make_unique<device::SimDevice>(std::move(config));
  std::string error;
  if (m_device->Start(&error)) return true;
  qWarning("the substitute device does not start: %s", error.c_str());
  return false;
}

// The dialog lives only for this call; qWaitFor polls until it is accepted or its timeout passes,
// and the connection is handed over only after acceptance.
bool CGuiTest::LogIn(const QString& address) {
  CLoginDlg login(*m_store, *m_prompt);
  login.SetFields(address, QStringLiteral("admin"), QStringLiteral("admin"));
  login.OnLoginButton();
  if (!QTest::qWaitFor([&] { return login.result() == QDialog::Accepted; })) {
    qWarning() << "the login was not accepted:" << m_prompt->Messages();
    return false;
  }
  login.HandOver();
  return true;
}

// Counts only the frames the peer has read so far, from a copy taken under its lock, so a case may
// need to wait for a request first.
int CGuiTest::Count(std::uint8_t code) const {
  const std::vector<std::uint8_t> codes = m_peer->Codes();
  return static_cast<int>(std::count(codes.begin(), codes.end(), code));
}

CKolmaraSettingDlg& CGuiTest::CreateWindow() {
  m_window = std::make_unique<CKolmaraSettingDlg>(*m_store, *m_prompt);
  return *m_window;
}

CKolmaraSettingDlg& CGuiTest::OpenWindow() {
  CreateWindow().show();
  return *m_window;
}

}  // namespace kolmara::test
