#pragma once
// Network and DDNS page (tab 4): the device's interface, service ports and
// switches, its registration with the DDNS services, and its time server.
// The rules live in pages/network_logic; this unit only wires the controls.
#include "connection/records.h"
#include "pages/setting_page.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace kolmara {

class CNetworkPage : public CSettingPage {
  Q_OBJECT

 public:
  CNetworkPage(CGlobalData& store, IPrompt& prompt, QWidget* parent = nullptr);

  // Asks for the network settings.
  void OnTabShown() override;
  // The settings block (notification 8).
  void OnReply(const Notification& n) override;

  // Fills every field from the block, which is valid only during the call;
  // edits not yet saved are lost. Shows no message.
  void LoadNetworkSettings(const NetworkSettingsBlock& block);

  void OnSaveAndReboot();   // "저장 및 재부팅"
  void OnRegisterMac();     // "MAC 등록"
  void OnCheckDdnsId();     // "DDNS 중복체크"
  void OnRegisterDdns();    // "DDNS 등록"
  void OnSetNtpServer();    // "NTP Server 등록"
  void OnCheckServerTime(); // "서버시간확인"

 private:
  QLineEdit* m_pIp;
  QLineEdit* m_pNetmask;
  QLineEdit* m_pGateway;
  QLineEdit* m_pMacAddress;  // the interface's, read-only
  QCheckBox* m_pDhcp;
  QCheckBox* m_pUpnp;
  QLineEdit* m_pTcpControlPort;
  QLineEdit* m_pRelayPort;
  QLineEdit* m_pConfigPort;
  QLineEdit* m_pWebServerPort;
  QCheckBox* m_pWebServerOff;
  QLineEdit* m_pWebSslPort;
  QPushButton* m_pSaveReboot;
  QLineEdit* m_pDdnsMac;  // the one the DDNS services get, read-only
  QPushButton* m_pRegisterMac;
  QLineEdit* m_pDdnsName;
  QPushButton* m_pCheckDdns;
  QPushButton* m_pRegisterDdns;
  QLineEdit* m_pEmail;
  QLineEdit* m_pCompany;
  QLineEdit* m_pNtpServer;
  QPushButton* m_pSetNtp;
  QPushButton* m_pServerTime;
};

}  // namespace kolmara
