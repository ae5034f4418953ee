#include "app/login_dlg.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTreeView>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <memory>

#include "connection/bytes_view.h"
#include "app/app_icon.h"
#include "connection/device_address.h"
#include "connection/global_data.h"
#include "connection/my_socket.h"
#include "connection/reply_reader.h"
#include "pages/login_logic.h"
#include "pages/prompt.h"
#include "pages/reply_messages_logic.h"
#include "pages/translation.h"

namespace kolmara {
namespace {

QSettings Profile() {
  return QSettings(QString::fromLatin1(kProfileOrganisation), QCoreApplication::applicationName());
}

QString ProfileKey() {
  return QString::fromLatin1(kProfileSection) + QLatin1Char('/') + QString::fromLatin1(kProfileAddressKey);
}

bool IsEnter(const QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<const QKeyEvent*>(event)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

std::vector<RecentDevice> ReadRecentDevices() {
  QSettings profile = Profile();
  profile.beginGroup(QString::fromLatin1(kProfileSection));
  std::vector<RecentDevice> list;
  const int n = profile.beginReadArray(QString::fromLatin1(kProfileRecentKey));
  for (int i = 0; i < n && i < kRecentDevices; ++i) {
    profile.setArrayIndex(i);
    list.push_back({profile.value(QStringLiteral("address")).toString(), profile.value(QStringLiteral("id")).toString()});
  }
  profile.endArray();
  return list;
}

void WriteRecentDevices(const std::vector<RecentDevice>& list) {
  QSettings profile = Profile();
  profile.beginGroup(QString::fromLatin1(kProfileSection));
  profile.remove(QString::fromLatin1(kProfileRecentKey));
  profile.beginWriteArray(QString::fromLatin1(kProfileRecentKey), static_cast<int>(list.size()));
  for (std::size_t i = 0; i < list.size(); ++i) {
    profile.setArrayIndex(static_cast<int>(i));
    profile.setValue(QStringLiteral("address"), list[i].address);
    profile.setValue(QStringLiteral("id"), list[i].id);
  }
  profile.endArray();
}

}  // namespace

CLoginDlg::CLoginDlg(CGlobalData& store, IPrompt& prompt, QWidget* parent)
    : QDialog(parent), m_store(store), m_prompt(prompt) {
  setObjectName(QStringLiteral("loginDialog"));
  setWindowIcon(ProgramIcon());
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

  // The address is typed, or picked from the devices logged in to before:
  // the list shows each with the administrator ID that was used.
  m_pAddressBox = new QComboBox(this);
  m_pAddressBox->setObjectName(QStringLiteral("addressCombo"));
  m_pAddressBox->setEditable(true);
  m_pAddressBox->setInsertPolicy(QComboBox::NoInsert);
  m_pAddress = new QLineEdit(m_pAddressBox);
  m_pAddress->setObjectName(QStringLiteral("addressEdit"));
  m_pAddressBox->setLineEdit(m_pAddress);
  m_pAddressBox->setCompleter(nullptr);
  auto* recentView = new QTreeView(m_pAddressBox);
  recentView->setObjectName(QStringLiteral("recentDevicesView"));
  recentView->setRootIsDecorated(false);
  recentView->setHeaderHidden(true);
  recentView->setAllColumnsShowFocus(true);
  m_pAddressBox->setModel(new QStandardItemModel(0, 2, m_pAddressBox));
  m_pAddressBox->setView(recentView);
  m_pAddressBox->setModelColumn(0);
  m_pId = new QLineEdit(this);
  m_pId->setObjectName(QStringLiteral("idEdit"));
  m_pPassword = new QLineEdit(this);
  m_pPassword->setObjectName(QStringLiteral("passwordEdit"));
  m_pPassword->setEchoMode(QLineEdit::Password);
  m_pLogin = new QPushButton(this);
  m_pLogin->setObjectName(QStringLiteral("loginButton"));
  // Enter is this window's own business (see eventFilter): not the dialog's
  // default button, which would also close the window.
  m_pLogin->setAutoDefault(false);
  m_pLogin->setDefault(false);
  m_pLogin->setMinimumSize(100, 0);
  m_pLogin->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(20, 20, 20, 20);
  grid->setHorizontalSpacing(14);
  grid->setVerticalSpacing(10);
  m_pAddressLabel = new QLabel(this);
  m_pIdLabel = new QLabel(this);
  m_pPasswordLabel = new QLabel(this);
  grid->addWidget(m_pAddressLabel, 0, 0);
  grid->addWidget(m_pIdLabel, 1, 0);
  grid->addWidget(m_pPasswordLabel, 2, 0);
  grid->addWidget(m_pAddressBox, 0, 1);
  grid->addWidget(m_pId, 1, 1);
  grid->addWidget(m_pPassword, 2, 1);
  grid->addWidget(m_pLogin, 0, 2, 3, 1);
  grid->setColumnStretch(1, 1);
  grid->setColumnMinimumWidth(1, 240);

  // Each language under its own name, so that one who reads only the other
  // can still find it.
  m_pLanguageLabel = new QLabel(this);
  m_pLanguage = new QComboBox(this);
  m_pLanguage->setObjectName(QStringLiteral("languageCombo"));
  for (const Language language : {Language::kKorean, Language::kEnglish})
    m_pLanguage->addItem(LanguageName(language), LanguageCode(language));
  m_pLanguage->setCurrentIndex(m_pLanguage->findData(LanguageCode(CurrentLanguage())));
  grid->addWidget(m_pLanguageLabel, 3, 0);
  grid->addWidget(m_pLanguage, 3, 1, Qt::AlignLeft);
  connect(m_pLanguage, &QComboBox::activated, this, &CLoginDlg::OnLanguageChosen);
  Retranslate();

  for (QWidget* w : std::initializer_list<QWidget*>{m_pAddress, m_pId, m_pPassword, m_pLogin})
    w->installEventFilter(this);
  connect(m_pLogin, &QPushButton::clicked, this, &CLoginDlg::OnLoginButton);
  connect(m_pAddressBox, &QComboBox::activated, this, &CLoginDlg::OnRecentDevicePicked);

  LoadRecentDevices();
  m_pAddress->setText(Profile().value(ProfileKey()).toString());
}

void CLoginDlg::LoadRecentDevices() {
  auto* model = static_cast<QStandardItemModel*>(m_pAddressBox->model());
  model->removeRows(0, model->rowCount());
  for (const RecentDevice& d : ReadRecentDevices()) {
    auto* address = new QStandardItem(d.address);
    auto* id = new QStandardItem(d.id);
    address->setEditable(false);
    id->setEditable(false);
    id->setForeground(palette().brush(QPalette::PlaceholderText));
    model->appendRow({address, id});
  }
  auto* view = static_cast<QTreeView*>(m_pAddressBox->view());
  view->resizeColumnToContents(0);
  view->resizeColumnToContents(1);
  view->setMinimumWidth(view->columnWidth(0) + view->columnWidth(1) + 8);
  // Picking nothing leaves the edit alone; the profile's address goes in next.
  m_pAddressBox->setCurrentIndex(-1);
}

void CLoginDlg::OnRecentDevicePicked(int index) {
  const QAbstractItemModel* model = m_pAddressBox->model();
  if (index < 0 || index >= model->rowCount()) return;
  m_pAddress->setText(model->index(index, 0).data().toString());
  m_pId->setText(model->index(index, 1).data().toString());
  m_pPassword->clear();
  m_pPassword->setFocus(Qt::OtherFocusReason);
}

void CLoginDlg::SaveRecentDevice() {
  WriteRecentDevices(RememberDevice(ReadRecentDevices(), {m_strTypedAddress, m_strTypedId}));
}

CLoginDlg::~CLoginDlg() {
  AbandonWorker();
  // Without a hand-over the connection still names this window as its target.
  if (!m_bHandedOver && m_store.m_pConnection) m_store.m_pConnection->SetNotifyWindow(nullptr);
}

void CLoginDlg::Retranslate() {
  setWindowTitle(tr("KolmaraSetting Login"));
  m_pLogin->setText(tr("Login"));
  m_pAddressLabel->setText(tr("Kolmara QX 주소"));
  m_pIdLabel->setText(tr("관리자 아이디"));
  m_pPasswordLabel->setText(tr("비 밀 번 호"));
  m_pLanguageLabel->setText(tr("언어 / Language"));
}

void CLoginDlg::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) Retranslate();
  QDialog::changeEvent(event);
}

void CLoginDlg::OnLanguageChosen(int index) {
  const std::optional<Language> language = LanguageFromCode(m_pLanguage->itemData(index).toString());
  if (!language) return;
  // Remembered first: a translation that fails to load is still the choice.
  RememberLanguage(*language);
  UseLanguage(*language);
  // At once; the change event Qt posts to every window follows later.
  Retranslate();
}

void CLoginDlg::SetFields(const QString& address, const QString& id, const QString& password) {
  m_pAddress->setText(address);
  m_pId->setText(id);
  m_pPassword->setText(password);
}

bool CLoginDlg::eventFilter(QObject* watched, QEvent* event) {
  if (IsEnter(event)) {
    if (watched == m_pAddress)
      m_pId->setFocus(Qt::TabFocusReason);
    else if (watched == m_pId)
      m_pPassword->setFocus(Qt::TabFocusReason);
    else if (watched == m_pPassword || watched == m_pLogin)
      OnLoginButton();
    // Consumed everywhere: Enter never closes the window, and on the focused
    // button it logs in once, as a click does.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void CLoginDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);  // Escape cancels
}

void CLoginDlg::OnLoginButton() {
  if (m_nLoginState.load() != kIdle) {
    m_prompt.Message(this, QCoreApplication::translate("LoginLogic", kMsgConnecting));
    return;
  }
  const LoginCredentials credentials = CheckLoginCredentials(m_pId->text(), m_pPassword->text());
  if (!credentials.ok) {
    m_prompt.Message(this, credentials.message);
    return;
  }
  const QString typed = m_pAddress->text();
  m_strTypedAddress = typed;
  m_strTypedId = m_pId->text();
  const DeviceAddress address = ParseDeviceAddress(typed);
  if (!address.ok) {
    m_prompt.Message(this, QCoreApplication::translate("LoginLogic", kMsgCannotConnect));
    return;
  }
  m_store.m_strAddress = address.host;
  if (!m_store.m_pConnection) m_store.m_pConnection = std::make_unique<CMySocket>(&m_store);
  if (m_lookup) m_store.m_pConnection->SetNameLookup(m_lookup);

  // The last attempt's worker has finished or is about to: it ends right
  // after the call that brought the state back to idle.
  if (m_worker.joinable()) m_worker.join();
  m_nLoginState = kConnecting;
  m_bWorkerDone = false;
  m_worker = std::thread(&CLoginDlg::ConnectAndLogin, this, address.host, address.port, credentials.idAnsi,
                         credentials.passwordAnsi, typed);
}

// Worker thread: touches no widget, only the connection and the state word.
void CLoginDlg::ConnectAndLogin(QString host, int port, QByteArray id, QByteArray password, QString typed) {
  struct Done {
    std::atomic<bool>& flag;
    ~Done() { flag = true; }
  } done{m_bWorkerDone};
  CMySocket* connection = m_store.m_pConnection.get();
  if (connection->IsConnected()) {
    // Refused before: the connection is still open, only the login goes again.
    // The state says so first, so that the reply finds its request outstanding.
    m_nLoginState = kLoginSent;
    connection->SendLogin(View(id), View(password));
    return;
  }
  if (!connection->Connect(&m_target, host, port)) {
    QMetaObject::invokeMethod(this, [this] { OnConnectFailed(); }, Qt::QueuedConnection);
    return;
  }
  // Queued before the login goes out, so the profile is written before the
  // reply (posted to the same queue) is handled.
  QMetaObject::invokeMethod(this, [this, typed] { OnConnected(typed); }, Qt::QueuedConnection);
  connection->SendLogin(View(id), View(password));
}

void CLoginDlg::OnConnected(const QString& typed) {
  Profile().setValue(ProfileKey(), typed);
  if (m_nLoginState.load() == kConnecting) m_nLoginState = kLoginSent;
}

void CLoginDlg::OnConnectFailed() {
  if (m_bClosing) return;
  m_prompt.Message(this, QCoreApplication::translate("LoginLogic", kMsgCannotConnect));
  m_nLoginState = kIdle;
}

void CLoginDlg::customEvent(QEvent* event) {
  if (ReplyEvent* reply = AsReplyEvent(event)) {
    OnUserReplyMsg(reply->notification());
    return;
  }
  QDialog::customEvent(event);
}

void CLoginDlg::OnUserReplyMsg(const Notification& n) {
  DebugOutput("HHHHHHHHHH OnUserReplyMsg........");
  if (m_bClosing || m_bHandedOver) return;
  if (n.code == kNotifyConnectionEnded) {
    // The connection is gone: the next press must connect again rather
    // than wait for a reply that cannot come.
    m_nLoginState = kIdle;
    return;
  }
  // Only the answer to this window's own request counts: a device that
  // sends login replies unasked, or many for one request, gets one verdict.
  if (n.code != kNotifyLogin || m_nLoginState.load() != kLoginSent || m_bAccepted) return;
  // The capacity and the logged-in flag, by the same rule as the main window.
  ApplyNotificationToStore(n, m_store);
  if (LoginCapacity(n.value)) {
    m_bAccepted = true;
    SaveRecentDevice();
    // A box still open (the connecting message) closes first; what waits
    // behind the end is for a window that is gone.
    QPointer<CLoginDlg> self(this);
    m_prompt.WhenNoBoxOpen([self] {
      if (!self || self->m_bClosing) return;
      self->m_prompt.DropWaiting();
      self->accept();
    });
    return;
  }
  // Idle before the box opens, so replies that arrive while it is open are
  // not taken for the answer to a request.
  m_nLoginState = kIdle;
  m_prompt.Message(this, QCoreApplication::translate("LoginLogic", kMsgLoginFailed));
}

void CLoginDlg::AbandonWorker() {
  if (!m_worker.joinable()) return;
  // A connect (or its name lookup) under way gives up at once instead of
  // waiting for the system; one asked for before the worker reaches Connect
  // still ends it.
  if (!m_bWorkerDone.load() && m_store.m_pConnection) m_store.m_pConnection->AbortConnect();
  m_worker.join();
}

void CLoginDlg::reject() {
  m_bClosing = true;
  AbandonWorker();
  QDialog::reject();
}

}  // namespace kolmara
