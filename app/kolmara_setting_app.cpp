#include "app/kolmara_setting_app.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <optional>

#include "app/kolmara_setting_dlg.h"
#include "app/login_dlg.h"
#include "connection/global_data.h"
#include "connection/my_socket.h"
#include "connection/net_platform.h"
#include "connection/records.h"
#include "pages/prompt.h"
#include "pages/translation.h"

#ifdef KOLMARA_HAVE_SIM_DEVICE
#include "device/sim_device.h"
#endif

namespace kolmara {

CKolmaraSettingApp::Options CKolmaraSettingApp::ParseArguments(const QStringList& arguments) {
  Options options;
  const QStringList words = arguments.mid(1);
  for (qsizetype i = 0; i < words.size(); ++i) {
    const QString& a = words[i];
    if (a == QLatin1String("--demo")) {
      options.demo = true;
    } else if (a == QLatin1String("--lang") && i + 1 < words.size()) {
      options.language = words[++i];
    } else if (a.startsWith(QLatin1String("--lang="))) {
      options.language = a.mid(7);
    }
  }
  return options;
}

CKolmaraSettingApp::CKolmaraSettingApp() = default;
CKolmaraSettingApp::~CKolmaraSettingApp() = default;

void CKolmaraSettingApp::ApplyLanguage(const Options& options) {
  const QString environment = qEnvironmentVariable(kLanguageEnvironment);
  for (const QString* given : {&options.language, &environment})
    if (!given->isEmpty() && !LanguageFromCode(*given))
      std::fprintf(stderr, "KolmaraSetting: unknown language '%s' (ko or en); ignored\n", given->toUtf8().constData());
  const Language language = ChooseLanguage(options.language, environment, RememberedLanguage());
  if (!UseLanguage(language)) std::fprintf(stderr, "KolmaraSetting: the translation could not be loaded\n");
}

namespace {

// What the last device left in the store goes before the next login: its
// connection, its tables and what its information block said.
void ForgetDevice(CGlobalData& store) {
  store.m_pConnection.reset();
  store.m_bLoggedIn = 0;
  store.m_strEngineVersion.clear();
  store.m_strDeviceName.clear();
  store.m_nViewIdCapacity = 10;
  store.m_nConnectionLimit = 0;
  store.m_nViewIdCount = 0;
  std::fill_n(store.m_pViewIdTable.get(), kViewIdStoreBytes, std::uint8_t{0});
  store.m_nWolCount = 0;
  store.m_WolTable.fill(0);
}

}  // namespace

int CKolmaraSettingApp::Run(const Options& options) {
  ApplyLanguage(options);
  CQtPrompt prompt;
  return Run(options, prompt);
}

int CKolmaraSettingApp::Run(const Options& options, IPrompt& prompt) {
  if (!net::StartUp()) {
    prompt.Message(nullptr, QCoreApplication::translate("kolmara::CKolmaraSettingApp", "Windows 소켓을 초기화하지 못했습니다."));
    return 1;
  }
  struct SocketLayer {
    ~SocketLayer() { net::CleanUp(); }
  } socketLayer;

#ifdef KOLMARA_HAVE_SIM_DEVICE
  // Declared before the store, so it stops only after the tool has let go.
  std::unique_ptr<device::SimDevice> sim;
#endif
  if (!CGlobalData::Instance()) m_pStore = std::make_unique<CGlobalData>();
  CGlobalData& store = *CGlobalData::Instance();

  // The fields of the next login window; the first one reads the profile.
  struct Prefill {
    QString address, id, password;
  };
  std::optional<Prefill> prefill;
  if (options.demo) {
#ifdef KOLMARA_HAVE_SIM_DEVICE
    device::SimConfig config;
    config.bindAddress = "127.0.0.1";
    config.port = 0;
    config.adminId = "admin";
    config.adminPassword = "admin";
    config.sampleData = true;  // the demo shows filled tables
    sim = std::make_unique<device::SimDevice>(config);
    std::string error;
    if (!sim->Start(&error)) {
      std::fprintf(stderr, "KolmaraSetting: the substitute device did not start: %s\n", error.c_str());
      return 1;
    }
    prefill = Prefill{QStringLiteral("127.0.0.1:%1").arg(sim->Port()), QStringLiteral("admin"),
                      QStringLiteral("admin")};
#else
    std::fprintf(stderr, "KolmaraSetting: built without the substitute device; --demo is not available\n");
    return 1;
#endif
  }
  for (;;) {
    CLoginDlg login(store, prompt);
    if (prefill) login.SetFields(prefill->address, prefill->id, prefill->password);
    if (login.exec() != QDialog::Accepted) break;
    login.HandOver();
    bool again = false;
    {
      CKolmaraSettingDlg main(store, prompt);
      main.SetDeviceAddress(login.TypedAddress());
      main.exec();
      // The device ended the connection (its message has been shown): log
      // in again. The administrator's own close ends the program.
      again = main.HasEnded();
    }
    if (!again) break;
    // Never the password: it is typed again.
    prefill = Prefill{login.TypedAddress(), login.TypedId(), QString()};
    ForgetDevice(store);
  }
  // The store goes before the substitute device, closing the connection.
  m_pStore.reset();
  return 0;
}

}  // namespace kolmara
