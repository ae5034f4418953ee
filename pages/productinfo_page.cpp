/*
 * A read-only tab that shows what the device reports about itself. The constructor builds a form
 * of nine read-only line edits. Showing the tab, or a login reply that LoginCapacity accepts, asks
 * the connection for the device information. The reply's block is decoded and handed to
 * UpdateInfo, which records the identity in the store and then fills every field from one
 * ProductSummary.
 */
#include "pages/productinfo_page.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QVBoxLayout>

#include "connection/my_socket.h"
#include "connection/records.h"
#include "pages/login_logic.h"
#include "pages/productinfo_logic.h"

namespace kolmara {

CProductinfoPage::CProductinfoPage(CGlobalData& store, IPrompt& prompt, QWidget* parent)
    : CSettingPage(store, prompt, parent) {
  auto* outer = new QVBoxLayout(this);
  auto* group = new QGroupBox(this);
  auto* form = new QFormLayout(group);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  form->setHorizontalSpacing(24);
  m_pFirmwareVersion = AddField(form, QT_TR_NOOP("Firmware Version"), "firmwareVersionEdit");
  m_pDeviceName = AddField(form, QT_TR_NOOP("Device Name"), "deviceNameEdit");
  m_pEngineVersion = AddField(form, QT_TR_NOOP("Server Engine Version"), "engineVersionEdit");
  m_pMacAddress = AddField(form, QT_TR_NOOP("Mac Address"), "macAddressEdit");
  m_pCompany = AddField(form, QT_TR_NOOP("Company"), "companyEdit");
  m_pDdns = AddField(form, QT_TR_NOOP("DDNS"), "ddnsEdit");
  m_pEmail = AddField(form, QT_TR_NOOP("e-Mail"), "emailEdit");
  m_pMaxViewId = AddField(form, QT_TR_NOOP("Max View ID"), "maxViewIdEdit");
  m_pMaxConnection = AddField(form, QT_TR_NOOP("Max Connection"), "maxConnectionEdit");
  group->setMaximumWidth(620);
  outer->addWidget(group, 0, Qt::AlignLeft | Qt::AlignTop);
  outer->addStretch(1);
}

// The caption is only marked by QT_TR_NOOP at the call site and is translated here with tr in this
// class's context. The object name lets the edit be found by name. Each edit is parented to the
// page, which owns it.
QLineEdit* CProductinfoPage::AddField(QFormLayout* form, const char* caption, const char* objectName) {
  auto* edit = new QLineEdit(this);
  edit->setObjectName(QString::fromLatin1(objectName));
  edit->setReadOnly(true);
  edit->setMinimumWidth(340);
  form->addRow(tr(caption), edit);
  return edit;
}

void CProductinfoPage::OnTabShown() {
  // Nothing is requested when OpenConnection gives no connection.
  if (CMySocket* connection = OpenConnection()) connection->RequestDeviceInfo();
}

void CProductinfoPage::OnReply(const Notification& n) {
  // A device-info code that arrives without a block is ignored.
  if (n.code == kNotifyDeviceInfo && n.block) {
    UpdateInfo(DeviceInfoBlock::FromBytes(n.block->data()));
  } else if (n.code == kNotifyLogin && LoginCapacity(n.value)) {
    if (CMySocket* connection = OpenConnection()) connection->RequestDeviceInfo();
  }
}

void CProductinfoPage::UpdateInfo(const DeviceInfoBlock& block) {
  // Keeps the normalised engine version and the device name in the store as well as on screen. The
  // summary's counts do not depend on this step.
  StoreProductIdentity(block, m_store);
  const ProductSummary s = BuildProductSummary(block, m_store);
  m_pFirmwareVersion->setText(s.firmwareVersion);
  m_pEngineVersion->setText(s.engineVersion);
  m_pDeviceName->setText(s.deviceName);
  m_pCompany->setText(s.company);
  m_pDdns->setText(s.ddns);
  m_pEmail->setText(s.email);
  m_pMacAddress->setText(s.macAddress);
  m_pMaxViewId->setText(s.maxViewId);
  m_pMaxConnection->setText(s.maxConnection);
  // A long company or e-mail should show its beginning, not its end.
  for (QLineEdit* edit : findChildren<QLineEdit*>()) edit->setCursorPosition(0);
}

}  // namespace kolmara
