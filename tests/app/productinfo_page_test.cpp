// The product summary page in the main window: the information block fills
// its nine fields and the store, a second block replaces every field, and
// nothing shows before the first block.
#include <QLineEdit>
#include <QtTest>

#include "connection/records.h"
#include "tests/support/gui_test.h"

using namespace kolmara;
using namespace kolmara::test;

namespace {

// Wraps a raw block as a notification with the given code and value 0, as the window receives it.
Notification BlockNote(int code, const std::array<std::uint8_t, kBlockSize>& bytes) {
  Notification n{code, 0, std::nullopt};
  n.block = bytes;
  return n;
}

}  // namespace

class ProductinfoPageTest : public CGuiTest {
  Q_OBJECT

 private slots:
  void deviceInformationFillsTheStoreAndTheProductPage() {
    // No connection is involved; the notifications are handed to the window directly.
    CKolmaraSettingDlg& window = CreateWindow();
    // The view ID capacity is set in the store beforehand; the page shows it as 25.
    m_store->m_nViewIdCapacity = 25;
    DeviceInfoBlock b;
    b.SetFirmwareVersion("3.1.7");
    b.SetEngineVersion("24.2.1");
    b.SetDeviceName("QXPB4K");
    b.SetCompany("Kolmara");
    b.SetDdnsName("");
    b.SetEmail("a@b.c");
    b.SetMacAddress({0x00, 0x1A, 0x2B, 0x0C, 0xD4, 0xFF});
    b.SetDeviceValue280(5);
    b.SetDeviceByte272(9);
    b.SetBlankMode(2);
    b.SetConnectionLimit(700);
    window.OnReplyNotification(BlockNote(kNotifyDeviceInfo, b.bytes));

    // The product page shows the MAC in lower-case hex.
    QCOMPARE(Text("macAddressEdit"), QStringLiteral("00:1a:2b:0c:d4:ff"));
    // An empty DDNS name still shows the domain suffix.
    QCOMPARE(Text("ddnsEdit"), QStringLiteral(".kolmaraqx.net"));
    QCOMPARE(Text("engineVersionEdit"), QStringLiteral("24.2.1"));
    QCOMPARE(Text("firmwareVersionEdit"), QStringLiteral("3.1.7"));
    QCOMPARE(Text("maxViewIdEdit"), QStringLiteral("25"));
    QCOMPARE(Text("maxConnectionEdit"), QStringLiteral("700"));  // stored before the page reads it
    // The store keeps each version part as two digits: 24.2.1 becomes 24.02.01.
    QCOMPARE(m_store->m_strEngineVersion, QStringLiteral("24.02.01"));
    QCOMPARE(m_store->m_strDeviceName, QStringLiteral("QXPB4K"));
    // The store holds 10 for the 5 set above, and 2040 for the 3000 set below.
    QCOMPARE(m_store->m_nDeviceValue280, 10);
    QCOMPARE(m_store->m_nDeviceByte272, 9);
    QCOMPARE(m_store->m_nBlankMode.load(), 2);
    QVERIFY(m_prompt->Messages().isEmpty());

    // A second block replaces every field, empty ones included.
    DeviceInfoBlock second;
    second.SetEngineVersion("25.1.3");
    second.SetDdnsName("box");
    second.SetDeviceValue280(3000);
    window.OnReplyNotification(BlockNote(kNotifyDeviceInfo, second.bytes));
    QCOMPARE(Text("firmwareVersionEdit"), QString());
    QCOMPARE(Text("companyEdit"), QString());
    QCOMPARE(Text("ddnsEdit"), QStringLiteral("box.kolmaraqx.net"));
    // A block with no MAC set shows six zero bytes.
    QCOMPARE(Text("macAddressEdit"), QStringLiteral("00:00:00:00:00:00"));
    QCOMPARE(m_store->m_strEngineVersion, QStringLiteral("25.01.03"));
    QCOMPARE(m_store->m_strDeviceName, QString());
    QCOMPARE(m_store->m_nDeviceValue280, 2040);
  }

  // Before any block arrives, all nine fields are empty.
  void productFieldsAreEmptyBeforeTheFirstBlock() {
    CreateWindow();
    for (const char* name : {"firmwareVersionEdit", "deviceNameEdit", "engineVersionEdit", "macAddressEdit",
                             "companyEdit", "ddnsEdit", "emailEdit", "maxViewIdEdit", "maxConnectionEdit"})
      QCOMPARE(Text(name), QString());
  }
};

QTEST_MAIN(ProductinfoPageTest)
#include "productinfo_page_test.moc"
