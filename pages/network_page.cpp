/*
 * Builds the network tab and connects its six buttons to checks in network_logic and to sends on
 * the connection. Showing the tab asks the device for its settings; the reply reaches OnReply,
 * which fills every control through LoadNetworkSettings. Each button handler reads the controls
 * and lets the logic function check them. It then shows the refusal message or, when
 * OpenConnection yields a connection, sends the prepared bytes. Only save and reboot asks a
 * question first and drops the connection after sending.
 */
#include "pages/network_page.h"

#include <QCoreApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "connection/bytes_view.h"
#include "connection/my_socket.h"
#include "connection/reply_reader.h"
#include "pages/network_logic.h"
#include "pages/prompt.h"

namespace kolmara {
namespace {

// Captions are this page's texts, marked where they stand.
QString U(const char* text) { return CNetworkPage::tr(text); }

// Every edit of the page gets a fixed width and an object name from here.
QLineEdit* MakeEdit(QWidget* parent, const char* objectName, int width) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(objectName));
  edit->setFixedWidth(width);
  return edit;
}

// An address control: four numbers 0..255 separated by dots, nothing else;
// a field may stay empty while typing (it counts as 0).
QLineEdit* MakeIpEdit(QWidget* parent, const char* objectName) {
  QLineEdit* edit = MakeEdit(parent, objectName, 150);
  // Accepts partial input while typing: "192.168." and "" pass, while "256" and a fifth field are
  // refused. "01" is refused too, since a leading zero only appears as a lone 0. Static, so it is
  // built once for all three controls.
  static const QRegularExpression kAddress(
      QStringLiteral("^(25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])?"
                     "(\\.(25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])?){0,3}$"));
  // The validator is parented to the edit and goes with it.
  edit->setValidator(new QRegularExpressionValidator(kAddress, edit));
  return edit;
}

// Digits only, as wide as a port number.
QLineEdit* MakePortEdit(QWidget* parent, const char* objectName) {
  QLineEdit* edit = MakeEdit(parent, objectName, 70);
  static const QRegularExpression kDigits(QStringLiteral("^[0-9]*$"));
  edit->setValidator(new QRegularExpressionValidator(kDigits, edit));
  // Five digits still admit 70000; PortFromText refuses that when saving.
  edit->setMaxLength(5);
  return edit;
}

QPushButton* MakeButton(QWidget* parent, const char* caption, const char* objectName) {
  // The caption is translated in CNetworkPage's context through U.
  auto* button = new QPushButton(U(caption), parent);
  button->setObjectName(QString::fromLatin1(objectName));
  button->setMinimumWidth(110);
  return button;
}

QLabel* Hint(QWidget* parent, const char* text) {
  auto* label = new QLabel(U(text), parent);
  label->setEnabled(false);  // drawn grey, as a hint
  return label;
}

}  // namespace

CNetworkPage::CNetworkPage(CGlobalData& store, IPrompt& prompt, QWidget* parent)
    : CSettingPage(store, prompt, parent) {
  auto* outer = new QVBoxLayout(this);

  auto* network = new QGroupBox(tr("Network"), this);
  auto* grid = new QGridLayout(network);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(4);
  int row = 0;
  // Puts the caption in column 0, the field in column 1, optional hints in columns 2 and 3, and
  // moves to the next row. It captures row by reference, so rows placed outside it must advance
  // row themselves.
  auto addRow = [&](const char* caption, QWidget* field, QWidget* hint1 = nullptr, QWidget* hint2 = nullptr) {
    grid->addWidget(new QLabel(U(caption), network), row, 0);
    grid->addWidget(field, row, 1);
    if (hint1) grid->addWidget(hint1, row, 2);
    if (hint2) grid->addWidget(hint2, row, 3);
    ++row;
  };
  m_pIp = MakeIpEdit(network, "ipAddressEdit");
  m_pNetmask = MakeIpEdit(network, "netmaskEdit");
  m_pGateway = MakeIpEdit(network, "gatewayEdit");
  m_pMacAddress = MakeEdit(network, "networkMacEdit", 150);
  m_pMacAddress->setReadOnly(true);
  // The DHCP and UPnP captions are marked with QT_TR_NOOP and translated through U.
  m_pDhcp = new QCheckBox(U(QT_TR_NOOP("DHCP사용")), network);
  m_pDhcp->setObjectName(QStringLiteral("dhcpCheck"));
  m_pUpnp = new QCheckBox(U(QT_TR_NOOP("UPNP사용")), network);
  m_pUpnp->setObjectName(QStringLiteral("upnpCheck"));
  m_pTcpControlPort = MakePortEdit(network, "tcpControlPortEdit");
  m_pRelayPort = MakePortEdit(network, "relayPortEdit");
  // Read-only and set to kConfigPort, since the block carries no configuration port.
  m_pConfigPort = MakePortEdit(network, "configPortEdit");
  m_pConfigPort->setReadOnly(true);
  m_pConfigPort->setText(QString::number(kConfigPort));
  m_pWebServerPort = MakePortEdit(network, "webServerPortEdit");
  m_pWebServerOff = new QCheckBox(U(QT_TR_NOOP("Web Server 사용안함")), network);
  m_pWebServerOff->setObjectName(QStringLiteral("webServerOffCheck"));
  m_pWebSslPort = MakePortEdit(network, "webSslPortEdit");
  m_pSaveReboot = MakeButton(network, QT_TR_NOOP("저장 및 재부팅"), "saveRebootButton");

  addRow(QT_TR_NOOP("IP Address"), m_pIp);
  addRow(QT_TR_NOOP("Net Mask"), m_pNetmask);
  addRow(QT_TR_NOOP("Gateway"), m_pGateway);
  addRow(QT_TR_NOOP("Mac Address"), m_pMacAddress);
  grid->addWidget(m_pDhcp, row, 1);
  // The checkbox row has no caption; the row++ here keeps addRow's count in step.
  grid->addWidget(m_pUpnp, row++, 2, 1, 2);
  addRow(QT_TR_NOOP("TCP Control Port"), m_pTcpControlPort, Hint(network, QT_TR_NOOP("(기본값 : TCP 9500)")), Hint(network, QT_TR_NOOP("(필수)")));
  addRow(QT_TR_NOOP("Relay Port"), m_pRelayPort, Hint(network, QT_TR_NOOP("(기본값 : TCP 9501)")), Hint(network, QT_TR_NOOP("(필수)")));
  addRow(QT_TR_NOOP("Kolmara Config Port"), m_pConfigPort, Hint(network, QT_TR_NOOP("(기본값 : TCP 9502)")));
  // The web server's off switch takes the second hint column of its port row.
  addRow(QT_TR_NOOP("Web Server Port"), m_pWebServerPort, Hint(network, QT_TR_NOOP("(기본값 : TCP 80   )")), m_pWebServerOff);
  addRow(QT_TR_NOOP("Web SSL Port"), m_pWebSslPort, Hint(network, QT_TR_NOOP("(기본값 : TCP 443 )")));
  // The save button gets a row of its own, right-aligned under the hints.
  grid->addWidget(m_pSaveReboot, row++, 3, Qt::AlignRight);
  grid->setColumnStretch(4, 1);

  auto* ddns = new QGroupBox(U(QT_TR_NOOP("Dynamic DNS 서비스")), this);
  auto* ddnsGrid = new QGridLayout(ddns);
  ddnsGrid->setHorizontalSpacing(12);
  ddnsGrid->setVerticalSpacing(4);
  // Read-only copy of the block's MAC; the DDNS handlers read it, not the network group's field.
  m_pDdnsMac = MakeEdit(ddns, "ddnsMacEdit", 150);
  m_pDdnsMac->setReadOnly(true);
  m_pRegisterMac = MakeButton(ddns, QT_TR_NOOP("MAC 등록"), "registerMacButton");
  m_pDdnsName = MakeEdit(ddns, "ddnsNameEdit", 150);
  m_pDdnsName->setAlignment(Qt::AlignRight);
  m_pCheckDdns = MakeButton(ddns, QT_TR_NOOP("DDNS 중복체크"), "checkDdnsButton");
  m_pRegisterDdns = MakeButton(ddns, QT_TR_NOOP("DDNS 등록"), "registerDdnsButton");
  m_pEmail = MakeEdit(ddns, "ddnsEmailEdit", 260);
  m_pCompany = MakeEdit(ddns, "ddnsCompanyEdit", 260);
  auto* suffixes = new QLabel(QStringLiteral(".kolmaraqx.net/.kolmaraqx.com"), ddns);
  suffixes->setObjectName(QStringLiteral("ddnsSuffixLabel"));
  // MAC row, name row with the fixed domain suffixes, then e-mail and company spanning two
  // columns, with the register button beside company.
  ddnsGrid->addWidget(new QLabel(tr("Mac Addr"), ddns), 0, 0);
  ddnsGrid->addWidget(m_pDdnsMac, 0, 1);
  ddnsGrid->addWidget(m_pRegisterMac, 0, 3);
  ddnsGrid->addWidget(new QLabel(tr("DDNS"), ddns), 1, 0);
  ddnsGrid->addWidget(m_pDdnsName, 1, 1);
  ddnsGrid->addWidget(suffixes, 1, 2);
  ddnsGrid->addWidget(m_pCheckDdns, 1, 3);
  ddnsGrid->addWidget(new QLabel(tr("e-mail"), ddns), 2, 0);
  ddnsGrid->addWidget(m_pEmail, 2, 1, 1, 2);
  ddnsGrid->addWidget(new QLabel(tr("Company"), ddns), 3, 0);
  ddnsGrid->addWidget(m_pCompany, 3, 1, 1, 2);
  ddnsGrid->addWidget(m_pRegisterDdns, 3, 3);
  ddnsGrid->setColumnStretch(4, 1);

  auto* ntp = new QGroupBox(tr("NTP Time Server"), this);
  auto* ntpGrid = new QGridLayout(ntp);
  ntpGrid->setHorizontalSpacing(12);
  m_pNtpServer = MakeEdit(ntp, "ntpServerEdit", 260);
  m_pSetNtp = MakeButton(ntp, QT_TR_NOOP("NTP Server 등록"), "setNtpButton");
  m_pServerTime = MakeButton(ntp, QT_TR_NOOP("서버시간확인"), "serverTimeButton");
  ntpGrid->addWidget(new QLabel(tr("Address"), ntp), 0, 0);
  ntpGrid->addWidget(m_pNtpServer, 0, 1);
  ntpGrid->addWidget(m_pSetNtp, 0, 2);
  ntpGrid->addWidget(Hint(ntp, QT_TR_NOOP("(인터넷이 안되는 경우에만 입력)")), 1, 1);
  ntpGrid->addWidget(m_pServerTime, 1, 2);
  ntpGrid->setColumnStretch(3, 1);

  // The network group on the left, the DDNS and NTP groups beside it.
  auto* columns = new QHBoxLayout;
  columns->addWidget(network, 0, Qt::AlignTop);
  auto* right = new QVBoxLayout;
  right->addWidget(ddns);
  right->addWidget(ntp);
  right->addStretch(1);
  columns->addLayout(right);
  columns->addStretch(1);
  outer->addLayout(columns);
  outer->addStretch(1);

  connect(m_pSaveReboot, &QPushButton::clicked, this, &CNetworkPage::OnSaveAndReboot);
  connect(m_pRegisterMac, &QPushButton::clicked, this, &CNetworkPage::OnRegisterMac);
  connect(m_pCheckDdns, &QPushButton::clicked, this, &CNetworkPage::OnCheckDdnsId);
  connect(m_pRegisterDdns, &QPushButton::clicked, this, &CNetworkPage::OnRegisterDdns);
  connect(m_pSetNtp, &QPushButton::clicked, this, &CNetworkPage::OnSetNtpServer);
  connect(m_pServerTime, &QPushButton::clicked, this, &CNetworkPage::OnCheckServerTime);
}

void CNetworkPage::OnTabShown() {
  // Each show asks for the settings again; nothing is filled until the reply arrives.
  if (CMySocket* connection = OpenConnection()) connection->RequestNetworkSettings();
}

void CNetworkPage::OnReply(const Notification& n) {
  // Only the network notification with a block refreshes the controls; other replies pass by.
  if (n.code == kNotifyNetwork && n.block) LoadNetworkSettings(NetworkSettingsBlock::FromBytes(n.block->data()));
}

void CNetworkPage::LoadNetworkSettings(const NetworkSettingsBlock& block) {
  const NetworkView v = BuildNetworkView(block);
  m_pDdnsName->setText(v.ddnsName);
  m_pEmail->setText(v.email);
  // Both MAC edits get the same text from one view.
  m_pDdnsMac->setText(v.macAddress);
  m_pMacAddress->setText(v.macAddress);
  // The MAC text goes to the debug output as Latin-1.
  DebugOutput(v.macAddress.toLatin1().constData());
  m_pNtpServer->setText(v.ntpServer);
  m_pCompany->setText(v.company);
  m_pTcpControlPort->setText(QString::number(v.tcpControlPort));
  m_pWebSslPort->setText(QString::number(v.webSslPort));
  m_pRelayPort->setText(QString::number(v.relayPort));
  m_pWebServerPort->setText(QString::number(v.webServerPort));
  m_pConfigPort->setText(QString::number(v.configPort));
  m_pDhcp->setChecked(v.dhcp);
  // Addresses are enabled or disabled by the DHCP flag only here, when a block is loaded.
  for (QLineEdit* address : {m_pIp, m_pGateway, m_pNetmask}) address->setEnabled(v.addressesEnabled);
  m_pIp->setText(v.ip);
  m_pGateway->setText(v.gateway);
  m_pNetmask->setText(v.netmask);
  m_pUpnp->setChecked(v.upnp);
  m_pWebServerOff->setChecked(v.webServerOff);
}

void CNetworkPage::OnSaveAndReboot() {
  NetworkSettingsInput in;
  // The same fields InputFromView produces, read from the controls as they now stand.
  in.macText = m_pMacAddress->text();
  in.tcpControlPort = m_pTcpControlPort->text();
  in.webSslPort = m_pWebSslPort->text();
  in.relayPort = m_pRelayPort->text();
  in.webServerPort = m_pWebServerPort->text();
  in.ip = m_pIp->text();
  in.gateway = m_pGateway->text();
  in.netmask = m_pNetmask->text();
  in.dhcp = m_pDhcp->isChecked();
  in.webServerOff = m_pWebServerOff->isChecked();
  in.upnp = m_pUpnp->isChecked();
  const SettingsFormRequest r = BuildSettingsRequest(in);
  if (!r.ok) {
    m_prompt.Message(this, r.message);
    return;
  }
  // Printed before the connection is checked, so it appears even when nothing is sent.
  DebugOutput(PortsDebugLine(r.form).toLatin1().constData());
  // Without a connection nothing is asked.
  if (!OpenConnection()) return;
  if (!m_prompt.Question(this, QCoreApplication::translate("NetworkLogic", kQuestionSaveNetwork))) return;
  // The box may have run while the connection ended.
  if (CMySocket* connection = OpenConnection()) {
    connection->SendNetworkSettings(r.form.bytes.data());
    // The device reboots with the new settings; its answer is not awaited.
    // The end of the connection ends the window with its message.
    connection->Disconnect();
  }
}

void CNetworkPage::OnRegisterMac() {
  // Uses the DDNS group's MAC copy.
  const TextRequest r = CheckMacRegistration(m_pDdnsMac->text());
  if (!r.ok) {
    m_prompt.Message(this, r.message);
    return;
  }
  // The request's first text is the MAC in code-page bytes.
  if (CMySocket* connection = OpenConnection()) connection->RegisterMac(View(r.first));
}

void CNetworkPage::OnCheckDdnsId() {
  // The name and the DDNS MAC copy go to the check; the MAC may be empty.
  const TextRequest r = CheckDdnsIdRequest(m_pDdnsName->text(), m_pDdnsMac->text());
  if (!r.ok) {
    m_prompt.Message(this, r.message);
    return;
  }
  // Name and MAC travel as the two texts of one request.
  if (CMySocket* connection = OpenConnection()) connection->CheckDdnsId(View(r.first), View(r.second));
}

void CNetworkPage::OnRegisterDdns() {
  // All four DDNS texts; the check decides the order of refusals.
  const DdnsRegistrationRequest r =
      CheckDdnsRegistration(m_pDdnsName->text(), m_pDdnsMac->text(), m_pEmail->text(), m_pCompany->text());
  if (!r.ok) {
    m_prompt.Message(this, r.message);
    return;
  }
  // The registration form's bytes, built and checked by CheckDdnsRegistration.
  if (CMySocket* connection = OpenConnection()) connection->RegisterDdns(r.form.bytes.data());
}

void CNetworkPage::OnSetNtpServer() {
  // An empty address passes the check and is sent as it is.
  const NtpServerRequest r = CheckNtpServer(m_pNtpServer->text());
  if (!r.ok) {
    m_prompt.Message(this, r.message);
    return;
  }
  if (CMySocket* connection = OpenConnection()) connection->SetNtpServer(View(r.serverAnsi));
}

void CNetworkPage::OnCheckServerTime() {
  // No check: the request goes out when a connection can be had.
  if (CMySocket* connection = OpenConnection()) connection->RequestServerTime();
}

}  // namespace kolmara
