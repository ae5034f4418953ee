// The Network/DDNS page in the main window: what a block fills in, the
// checks of each button in order and what each sends, the save's question
// and the end it leads to, and a save and reboot on the substitute device.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include "connection/records.h"
#include "pages/network_page.h"
#include "tests/support/gui_test.h"

using namespace kolmara;
using namespace kolmara::test;

namespace {

// Index of the network tab in the window's tab control. Making it current is what makes the page
// send CMD_GET_NETWORK, as OpenOnPeer's check of the peer's codes shows.
constexpr int kNetworkTab = 4;

// Every field the page shows gets a distinct value, so each edit can be matched to its source.
// DHCP and web-server-off are left unset, and the tests read them as unchecked.
NetworkSettingsBlock SampleBlock() {
  NetworkSettingsBlock b;
  b.SetTcpControlPort(9600);
  b.SetWebSslPort(9500);  // shown as 443
  b.SetRelayPort(9601);
  b.SetWebServerPort(8080);
  b.SetMacAddress({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
  b.SetIpAddress({192, 168, 0, 50});
  b.SetGateway({192, 168, 0, 1});
  b.SetNetmask({255, 255, 255, 0});
  b.SetCompany("콜마라");
  b.SetDdnsName("mybox");
  b.SetEmail("ops@example.org");
  b.SetNtpServer("pool.ntp.org");
  // All bits set; the test reads this back as the UPnP box checked, and the save test expects 0
  // once that box is unchecked.
  b.SetServiceFlags(0xFFFFFFFFu);
  return b;
}

// Reads a zero-terminated text from a request body at `offset`. It stops at the first zero byte or
// after `room` bytes, whichever comes first. For example, offset 4 with room 40 reads the first
// text field of a register or check request.
std::string BodyText(const std::vector<std::uint8_t>& body, std::size_t offset, std::size_t room) {
  const char* p = reinterpret_cast<const char*>(body.data()) + offset;
  return std::string(p, strnlen(p, room));
}

}  // namespace

// The tests use members inherited from CGuiTest: m_peer, m_window, m_prompt, m_store and m_device.
// Each private slot runs as one test.
class NetworkPageTest : public CGuiTest {
  Q_OBJECT

 private:
  // Requests after the window's opening request and the tab's.
  std::vector<PeerFrame> PageRequests() {
    // The first two frames are CMD_GET_INFO from opening the window and CMD_GET_NETWORK from
    // selecting the tab. The min keeps begin() + 2 from passing end(): with a single frame the
    // result is empty.
    std::vector<PeerFrame> all = m_peer->Frames();
    return std::vector<PeerFrame>(all.begin() + std::min<std::size_t>(2, all.size()), all.end());
  }

  // The window on the network tab, connected to the scripted peer; with
  // `block`, the peer has answered the tab's request with it.
  void OpenOnPeer(bool withBlock) {
    QVERIFY(ConnectToPeer());
    OpenWindow();
    m_window->TabControl()->setCurrentIndex(kNetworkTab);
    // Waits until exactly these two codes have arrived, in this order, so any later request from a
    // test starts at index 2 in PageRequests.
    QTRY_COMPARE(m_peer->Codes(), (std::vector<std::uint8_t>{CMD_GET_INFO, CMD_GET_NETWORK}));
    if (withBlock) {
      const NetworkSettingsBlock b = SampleBlock();
      // The reply carries the request's own command code, value 0 and the block's raw bytes.
      QVERIFY(m_peer->Send(EncodeFrame(CMD_GET_NETWORK, 0, b.bytes.data(), b.bytes.size())));
      // The MAC edit shows the block's MAC as upper-case hex joined by colons. Waiting for it
      // ensures the reply has been applied before the caller goes on.
      QTRY_COMPARE(Edit("networkMacEdit")->text(), QStringLiteral("00:1A:2B:3C:4D:5E"));
    }
  }

 private slots:
  void theBlockFillsEveryField() {
    OpenOnPeer(true);
    QCOMPARE(Edit("ddnsMacEdit")->text(), QStringLiteral("00:1A:2B:3C:4D:5E"));
    QCOMPARE(Edit("ddnsNameEdit")->text(), QStringLiteral("mybox"));
    QCOMPARE(Edit("ddnsEmailEdit")->text(), QStringLiteral("ops@example.org"));
    QCOMPARE(Edit("ddnsCompanyEdit")->text(), U("콜마라"));
    QCOMPARE(Edit("ntpServerEdit")->text(), QStringLiteral("pool.ntp.org"));
    QCOMPARE(Edit("tcpControlPortEdit")->text(), QStringLiteral("9600"));
    // The block holds 9500 in this field, yet the edit shows 443.
    QCOMPARE(Edit("webSslPortEdit")->text(), QStringLiteral("443"));
    QCOMPARE(Edit("relayPortEdit")->text(), QStringLiteral("9601"));
    QCOMPARE(Edit("webServerPortEdit")->text(), QStringLiteral("8080"));
    // SampleBlock sets no config port, yet the edit shows 9502 and cannot be typed into.
    QCOMPARE(Edit("configPortEdit")->text(), QStringLiteral("9502"));
    QVERIFY(Edit("configPortEdit")->isReadOnly());
    QCOMPARE(Edit("ipAddressEdit")->text(), QStringLiteral("192.168.0.50"));
    QCOMPARE(Edit("netmaskEdit")->text(), QStringLiteral("255.255.255.0"));
    QCOMPARE(Edit("gatewayEdit")->text(), QStringLiteral("192.168.0.1"));
    QVERIFY(Edit("ipAddressEdit")->isEnabled());
    // DHCP and web-server-off are clear in the block, and UPnP is checked from the all-ones flags.
    QVERIFY(!Check("dhcpCheck")->isChecked());
    QVERIFY(Check("upnpCheck")->isChecked());
    QVERIFY(!Check("webServerOffCheck")->isChecked());
    QVERIFY(m_prompt->Messages().isEmpty());

    // DHCP: the addresses show 0.0.0.0 and are disabled; the box changes
    // nothing else later.
    NetworkSettingsBlock dhcp = SampleBlock();
    // Writing 1 at the kDhcp offset turns DHCP on. The web-server-off field is 16 bits wide, so it
    // is written with WriteU16.
    dhcp.bytes[NetworkSettingsBlock::kDhcp] = 1;
    WriteU16(&dhcp.bytes[NetworkSettingsBlock::kWebServerOff], 1);
    auto* page = m_window->findChild<CNetworkPage*>();
    // Called directly, without the peer, to load a second block into the same page.
    page->LoadNetworkSettings(dhcp);
    for (const char* name : {"ipAddressEdit", "netmaskEdit", "gatewayEdit"}) {
      QCOMPARE(Edit(name)->text(), QStringLiteral("0.0.0.0"));
      QVERIFY(!Edit(name)->isEnabled());
    }
    QVERIFY(Check("dhcpCheck")->isChecked());
    QVERIFY(Check("webServerOffCheck")->isChecked());
    Check("dhcpCheck")->setChecked(false);
    QVERIFY(!Edit("ipAddressEdit")->isEnabled());
  }

  void editsAcceptOnlyWhatTheirFieldHolds() {
    // No peer is connected here. Type sends key presses, so each edit's input checks apply as they
    // would to typing.
    CreateWindow().TabControl()->setCurrentIndex(kNetworkTab);
    // The letters, the hyphen and the blank are dropped, which keeps 9, 5, 0, 0.
    Type("tcpControlPortEdit", "9a5-0 0");
    QCOMPARE(Text("tcpControlPortEdit"), QStringLiteral("9500"));
    // Traced key by key: "10." is kept; "2" and "5" are kept, but "6" would make 256 and is
    // refused; ".0.1" is kept; the fourth dot would open a fifth field and is refused; "5" then
    // joins the last field to make 15; "x" is refused.
    Type("ipAddressEdit", "10.256.0.1.5x");
    QCOMPARE(Text("ipAddressEdit"), QStringLiteral("10.25.0.15"));  // 256 and a fifth field were refused
    // The user cannot type into either MAC edit; their text comes from a loaded block.
    QVERIFY(Edit("networkMacEdit")->isReadOnly());
    QVERIFY(Edit("ddnsMacEdit")->isReadOnly());
  }

  // No block is loaded, so the MAC edit is empty. The save stops at the MAC format check before
  // any question, and the queued yes answer is never used.
  void saveBeforeAnyBlockNamesTheMacFormat() {
    OpenOnPeer(false);
    m_prompt->QueueAnswer(true);
    Click("saveRebootButton");
    QCOMPARE(m_prompt->Messages(), QStringList{U("Invalid Mac Address Format. (11:22:33:44:55:66)")});
    QVERIFY(m_prompt->Questions().isEmpty());
    // Nothing can be polled for an absence, so a short fixed wait gives any stray request time to
    // reach the peer first.
    QTest::qWait(50);
    QVERIFY(PageRequests().empty());
  }

  void saveAsksAndOnlyYesSendsTheFormAndEndsTheWindow() {
    OpenOnPeer(true);
    // An empty TCP control port goes out as 9500, not the block's 9600, as checked below.
    Edit("tcpControlPortEdit")->setText(QString());
    // 70000 lies outside 1 to 65535, so the first save stops at the relay port check.
    Edit("relayPortEdit")->setText(QStringLiteral("70000"));
    Edit("ipAddressEdit")->setText(QStringLiteral("10.0.0.7"));
    Check("upnpCheck")->setChecked(false);
    Check("webServerOffCheck")->setChecked(true);

    // Before, 70000 went out as its low 16 bits (4464) after the question.
    Click("saveRebootButton");
    // The range check runs before the question. No question is asked, nothing is sent, the
    // connection stays open and the edit keeps 70000.
    QCOMPARE(m_prompt->Messages(),
             QStringList{U("Relay Port 값이 잘못되었습니다. 1 ~ 65535 사이의 숫자를 입력하세요.")});
    QVERIFY(m_prompt->Questions().isEmpty());
    QTest::qWait(50);
    QVERIFY(PageRequests().empty());
    QVERIFY(m_store->m_pConnection->IsConnected());
    QCOMPARE(Edit("relayPortEdit")->text(), QStringLiteral("70000"));
    // Empties what the prompt recorded, so later comparisons see only what the next clicks
    // produce.
    m_prompt->Clear();
    // Typed as the administrator would: the field keeps only digits.
    Edit("relayPortEdit")->clear();
    // The letters and the hyphen are dropped as they are typed.
    Type("relayPortEdit", QStringLiteral("4a4-64"));
    QCOMPARE(Edit("relayPortEdit")->text(), QStringLiteral("4464"));

    Click("saveRebootButton");  // No
    // With no answer queued, the question counts as no: it is asked once, nothing is sent and the
    // connection stays open.
    QCOMPARE(m_prompt->Questions(), QStringList{U("네트워크설정을 변경하면 서버를 재부팅해야 합니다. \r\n계속하시겠습니까?")});
    QTest::qWait(50);
    QVERIFY(PageRequests().empty());
    QVERIFY(m_store->m_pConnection->IsConnected());

    m_prompt->QueueAnswer(true);
    Click("saveRebootButton");
    // A yes answer sends exactly one request.
    QTRY_COMPARE(PageRequests().size(), std::size_t{1});
    const PeerFrame save = PageRequests().front();
    QCOMPARE(save.code, std::uint8_t{CMD_SET_NETWORK});
    QCOMPARE(save.value, 0);
    // The save's body is a whole settings block, read back here field by field.
    const NetworkSettingsBlock form = NetworkSettingsBlock::FromBytes(save.body.data());
    QCOMPARE(form.TcpControlPort(), std::uint16_t{9500});
    // The edit's 443 is what goes out, not the 9500 the block held.
    QCOMPARE(form.WebSslPort(), std::uint16_t{443});
    QCOMPARE(form.RelayPort(), std::uint16_t{4464});
    QCOMPARE(form.WebServerPort(), std::uint16_t{8080});
    QVERIFY(form.IpAddress() == (Ipv4{10, 0, 0, 7}));
    QVERIFY(form.Netmask() == (Ipv4{255, 255, 255, 0}));
    // Unchecking UPnP turns the block's 0xFFFFFFFF into 0.
    QCOMPARE(form.ServiceFlags(), 0u);
    QVERIFY(form.WebServerOff());
    // The block's company and NTP server, though loaded into the page, go out empty in the save.
    QVERIFY(form.Company().empty());
    QVERIFY(form.NtpServer().empty());
    // Closed at once, without an answer; the window ends with the message.
    QVERIFY(!m_store->m_pConnection->IsConnected());
    // Ending follows the closed connection, so it is polled rather than checked at once.
    QTRY_VERIFY(m_window->HasEnded());
    QCOMPARE(m_prompt->Messages(), QStringList{U("서버접속이 해제 되었습니다.")});
  }

  void saveWhileDisconnectedDoesNothing() {
    OpenOnPeer(true);
    // With no notify window, the window is not told of the close and stays open. The save then
    // neither asks nor shows a message, even though a yes answer is queued.
    m_store->m_pConnection->SetNotifyWindow(nullptr);
    m_store->m_pConnection->Disconnect();
    m_prompt->QueueAnswer(true);
    Click("saveRebootButton");
    QVERIFY(m_prompt->Questions().isEmpty());
    QVERIFY(m_prompt->Messages().isEmpty());
  }

  // Each row gives the button, whether a block was loaded, the three edit texts, the expected
  // message, and the command code expected to go out, where 0 means nothing is sent.
  void ddnsButtons_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("withBlock");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("message");  // empty: sent
    QTest::addColumn<int>("code");         // what was sent
    const QString none;
    // When code is omitted it defaults to 0, meaning the row expects nothing to be sent.
    auto row = [](const char* tag, const char* button, bool block, const QString& name, const QString& email,
                  const QString& company, const char* message, int code = 0) {
      QTest::newRow(tag) << QString::fromLatin1(button) << block << name << email << company << U(message) << code;
    };
    // Without a block, the MAC register button shows a message and sends nothing.
    row("mac before any block", "registerMacButton", false, "", "", "", "서버와의 연결상태를 확인하세요.");
    row("mac", "registerMacButton", true, "", "", "", "", CMD_REGISTER_MAC);
    row("check: empty", "checkDdnsButton", true, "", "", "", "DDNS ID를 입력하세요.");
    row("check: semicolon", "checkDdnsButton", true, "a;b", "", "", "Not allowed character ';'");
    row("check: slash", "checkDdnsButton", true, "a/b", "", "", "Not allowed character '''");
    row("check: bar", "checkDdnsButton", true, "a|b", "", "", "Not allowed character '''");
    // A hyphen, a blank and Hangul each fail the letters-and-digits rule.
    row("check: hyphen", "checkDdnsButton", true, "my-box", "", "", "DDNS ID 는 영문자와 숫자로만 구성되어야 합니다.");
    row("check: blank", "checkDdnsButton", true, "my box", "", "", "DDNS ID 는 영문자와 숫자로만 구성되어야 합니다.");
    row("check: Korean", "checkDdnsButton", true, U("콜마라"), "", "", "DDNS ID 는 영문자와 숫자로만 구성되어야 합니다.");
    // 40 ASCII letters make 40 bytes, one more than the 39 allowed.
    row("check: too long", "checkDdnsButton", true, QString(40, 'a'), "", "",
        "DDNS ID가 너무 깁니다. 39바이트 이내로 입력하세요.");
    // A check needs no block; it goes out with an empty MAC.
    row("check before any block", "checkDdnsButton", false, "newbox", "", "", "", CMD_CHECK_DDNS_ID);
    row("register: before any block", "registerDdnsButton", false, "newbox", "", "", "서버와의 연결상태를 확인하세요.");
    row("register: e-mail slash", "registerDdnsButton", true, "newbox", "a/b@x", "", "Not allowed character '''");
    row("register: company quote", "registerDdnsButton", true, "newbox", "a@x", "K'", "Not allowed character '''");
    // U+AC00 takes 3 bytes in UTF-8, so 14 of them make 42 bytes, over the limit; 13 would make
    // exactly 39.
    row("register: company too long", "registerDdnsButton", true, "newbox", "", QString(14, QChar(0xAC00)),
        "Company 이름이 너무 깁니다. UTF-8로 39바이트(한글 13자) 이내로 입력하세요.");
    row("register", "registerDdnsButton", true, "newbox", "me@example.org", U("콜마라"), "", CMD_REGISTER_DDNS);
  }
  void ddnsButtons() {
    QFETCH(QString, button);
    QFETCH(bool, withBlock);
    QFETCH(QString, name);
    QFETCH(QString, email);
    QFETCH(QString, company);
    QFETCH(QString, message);
    QFETCH(int, code);
    OpenOnPeer(withBlock);
    Edit("ddnsNameEdit")->setText(name);
    Edit("ddnsEmailEdit")->setText(email);
    Edit("ddnsCompanyEdit")->setText(company);
    Click(button.toLatin1().constData());
    // A row that sends something expects no message at all.
    QCOMPARE(m_prompt->Messages(), message.isEmpty() ? QStringList() : QStringList{message});
    if (!code) {
      QTest::qWait(50);
      QVERIFY(PageRequests().empty());
      // A refused name stays in the edit as typed.
      QCOMPARE(Edit("ddnsNameEdit")->text(), name);  // kept as typed
      return;
    }
    QTRY_COMPARE(PageRequests().size(), std::size_t{1});
    const PeerFrame r = PageRequests().front();
    QCOMPARE(int(r.code), code);
    // The MAC text sent is the block's MAC, or empty when no block was loaded.
    const std::string mac = withBlock ? "00:1A:2B:3C:4D:5E" : "";
    if (code == CMD_REGISTER_MAC) {
      // A MAC register request holds the MAC text at offset 4.
      QCOMPARE(BodyText(r.body, 4, 40), mac);
    } else if (code == CMD_CHECK_DDNS_ID) {
      // A check request holds the name at offset 4 and the MAC at offset 44.
      QCOMPARE(BodyText(r.body, 4, 40), name.toStdString());
      QCOMPARE(BodyText(r.body, 44, 80), mac);  // empty before any block
    } else {
      // A DDNS register request sends a whole settings block, with the MAC, name, e-mail and
      // company taken from the page.
      const NetworkSettingsBlock form = NetworkSettingsBlock::FromBytes(r.body.data());
      QCOMPARE(std::string(form.MacText()), mac);
      QCOMPARE(std::string(form.DdnsName()), name.toStdString());
      QCOMPARE(std::string(form.Email()), email.toStdString());
      // Company is compared as UTF-8, so the Hangul in the last row must arrive byte for byte.
      QCOMPARE(std::string(form.Company()), company.toStdString());
    }
  }

  void ntpAndServerTime() {
    OpenOnPeer(true);
    Edit("ntpServerEdit")->clear();
    // Neither button asks a question; the two requests arrive in click order.
    Click("setNtpButton");
    Click("serverTimeButton");
    QTRY_COMPARE(PageRequests().size(), std::size_t{2});
    QCOMPARE(PageRequests()[0].code, std::uint8_t{CMD_SET_NTP_SERVER});
    QCOMPARE(BodyText(PageRequests()[0].body, 4, 40), std::string());  // an empty name is sent
    QCOMPARE(PageRequests()[1].code, std::uint8_t{CMD_GET_SERVER_TIME});

    Edit("ntpServerEdit")->setText(QString(20, QChar(0xAC00)));  // 40 bytes
    Click("setNtpButton");
    QCOMPARE(m_prompt->Messages(), QStringList{U("NTP Server 주소가 너무 깁니다. 39바이트(한글 19자) 이내로 입력하세요.")});
    QTest::qWait(50);
    // Still two requests: the overlong name was refused before sending.
    QCOMPARE(PageRequests().size(), std::size_t{2});
  }

  void saveAndRebootOnTheSubstituteDevice() {
    // Starts the substitute device listening on a local port; the test logs in to it by address,
    // as a user would.
    QVERIFY(StartDevice());
    const QString address = QStringLiteral("127.0.0.1:%1").arg(m_device->Port());
    QVERIFY(LogIn(address));
    OpenWindow().TabControl()->setCurrentIndex(kNetworkTab);
    QTRY_COMPARE(Text("ipAddressEdit"), QStringLiteral("192.168.0.50"));
    Edit("ipAddressEdit")->setText(QStringLiteral("10.1.2.3"));
    Edit("webServerPortEdit")->setText(QStringLiteral("8081"));
    m_prompt->QueueAnswer(true);
    Click("saveRebootButton");
    QTRY_VERIFY(m_window->HasEnded());
    QCOMPARE(m_prompt->Messages(), QStringList{U("서버접속이 해제 되었습니다.")});
    // Destroys the ended window before logging in again.
    m_window.reset();
    QVERIFY(!m_store->m_pConnection->IsConnected());
    // Waits until the device has seen the client close, so the next login is a fresh connection.
    QTRY_COMPARE(m_device->ClientCount(), std::size_t{0});

    // A new login reads what was saved.
    m_prompt->Clear();
    QVERIFY(LogIn(address));
    OpenWindow().TabControl()->setCurrentIndex(kNetworkTab);
    // The new login reads back the saved IP and web server port, while the netmask keeps its
    // earlier value.
    QTRY_COMPARE(Text("ipAddressEdit"), QStringLiteral("10.1.2.3"));
    QCOMPARE(Text("webServerPortEdit"), QStringLiteral("8081"));
    QCOMPARE(Text("netmaskEdit"), QStringLiteral("255.255.255.0"));
  }
};

QTEST_MAIN(NetworkPageTest)
#include "network_page_test.moc"
