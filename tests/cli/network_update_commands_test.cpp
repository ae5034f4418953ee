// The client's Network/DDNS and online update commands: against the
// substitute device for what a device does, against a scripted peer for the
// exact requests and for devices that misbehave (stage 8 in a loop, no
// close after the save, refusals).
#include <QJsonDocument>
#include <QJsonObject>

#include <sstream>

#include "cli_test_support.h"
#include "connection/records.h"
#include "device/sim_device.h"

namespace kolmara::cli::test {
namespace {

// The password the fixture's device is set up with and that every run passes through
// KOLMARA_PASSWORD rather than the command line, so a change to one without the other turns every
// test into a failed login.
constexpr char kPassword[] = "s3cret!";

// Parses one line of --json output; a line that is not a JSON object fails the current test with
// the line printed, and the empty object returned then makes the following field checks fail
// instead of crash.
QJsonObject ParseJsonLine(const std::string& line) {
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line));
  EXPECT_TRUE(doc.isObject()) << line;
  return doc.object();
}

// Splits at newlines with getline, so a trailing newline adds no empty last element: "a\nb\n"
// gives two lines, which the ten-line counts of the update output depend on.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Puts the connection options before the command words. The timeout is text in seconds, "5" by
// default; peer tests pass "1" or "0.5" so that a wait for a close or an answer that never comes
// ends quickly.
RunResult RunAgainst(const std::string& host, std::vector<std::string> words, ITerminal* terminal = nullptr,
                     const char* timeout = "5") {
  std::vector<std::string> args{"--host", host, "--id", "admin", "--timeout", timeout};
  args.insert(args.end(), words.begin(), words.end());
  return RunInProcess(args, {{"KOLMARA_PASSWORD", kPassword}}, terminal);
}

// Raw block bytes, used as the body a scripted peer sends back for CMD_GET_NETWORK.
std::vector<std::uint8_t> BlockBytes(const NetworkSettingsBlock& b) { return {b.bytes.begin(), b.bytes.end()}; }

// The block every scripted peer starts from; its MAC is what the DDNS check must send as
// "00:1A:2B:3C:4D:5E" and what the network form must carry back unchanged.
NetworkSettingsBlock PeerBlock() {
  NetworkSettingsBlock b;
  b.SetMacAddress({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
  b.SetTcpControlPort(9500);
  b.SetWebSslPort(443);
  b.SetRelayPort(9501);
  b.SetWebServerPort(80);
  return b;
}

// Counts captured frames with one command code, to prove that a request went out exactly once or
// never.
int CountCode(const std::vector<PeerFrame>& frames, std::uint8_t code) {
  return static_cast<int>(std::count_if(frames.begin(), frames.end(), [&](const auto& f) { return f.code == code; }));
}

// Starts a fresh simulated device for each test; updateStepMs of 10 keeps the walk through the
// update stages short.
class CommandsOnDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    device::SimConfig config;
    config.adminPassword = kPassword;
    config.updateStepMs = 10;
    m_device = std::make_unique<device::SimDevice>(config);
    std::string error;
    // An ASSERT in SetUp stops the test when the device cannot start, printing its error.
    ASSERT_TRUE(m_device->Start(&error)) << error;
    // The whole state is read, edited and written back, so only these three network fields differ
    // from the simulator's defaults; the expected values in the tests below come from here.
    device::DeviceState s = m_device->State();
    s.network.SetTcpControlPort(9600);
    s.network.SetWebSslPort(9500);  // read as 443
    s.network.SetServiceFlags(1);
    m_device->SetState(s);
  }
  // The simulator listens on loopback on its own port, read after Start has succeeded.
  std::string Host() const { return "127.0.0.1:" + std::to_string(m_device->Port()); }
  RunResult Run(std::vector<std::string> words, ITerminal* terminal = nullptr) {
    return RunAgainst(Host(), std::move(words), terminal);
  }
  std::unique_ptr<device::SimDevice> m_device;
};

TEST_F(CommandsOnDevice, NetworkSetChangesWhatIsNamedAndKeepsTheRest) {
  const RunResult r =
      Run({"network", "set", "--ip", "10.0.0.9", "--relay-port", "0", "--web-server", "off", "--yes"});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  EXPECT_EQ(r.out, "서버접속이 해제 되었습니다.\n");
  // Read straight from the device: fields not named keep what the device had (netmask, gateway,
  // control port 9600, web port 80, UPnP on), the SSL port is stored as 443 because the form is
  // built from the page's reading of 9500, and a relay port of 0 stores 9501.
  const NetworkSettingsBlock n = m_device->State().network;
  EXPECT_EQ(n.IpAddress(), (Ipv4{10, 0, 0, 9}));
  EXPECT_EQ(n.Netmask(), (Ipv4{255, 255, 255, 0}));
  EXPECT_EQ(n.Gateway(), (Ipv4{192, 168, 0, 1}));
  EXPECT_EQ(n.TcpControlPort(), 9600);
  EXPECT_EQ(n.WebSslPort(), 443);   // the page's reading of 9500
  EXPECT_EQ(n.RelayPort(), 9501);   // 0 is the default
  EXPECT_EQ(n.WebServerPort(), 80);
  EXPECT_TRUE(n.WebServerOff());
  EXPECT_TRUE(n.Upnp());

  // A new login reads the new settings.
  const RunResult shown = Run({"--json", "network", "show"});
  ASSERT_EQ(shown.rc, kExitOk) << shown.err;
  // This run logs in again, so the IP it shows comes from the device's stored settings and not
  // from the earlier run.
  EXPECT_EQ(ParseJsonLine(shown.out)["ip"].toString(), "10.0.0.9");
}

TEST_F(CommandsOnDevice, NetworkSetAsksUnlessYesIsGiven) {
  // Each case runs without --yes, and the device's UPnP setting may change only where rc is
  // kExitOk. With no terminal the command is a usage error; an empty answer and end of input both
  // count as no.
  const struct {
    const char* what;
    bool interactive;
    std::vector<std::string> typed;
    int rc;
  } cases[] = {
      {"no terminal", false, {}, kExitUsage},  {"answer n", true, {"n"}, kExitRefused},
      {"answer empty", true, {""}, kExitRefused}, {"end of input", true, {}, kExitRefused},
      {"answer yes", true, {"yes"}, kExitOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeTerminal terminal(c.interactive, c.typed);
    const RunResult r = Run({"network", "set", "--upnp", "off"}, &terminal);
    EXPECT_EQ(r.rc, c.rc) << r.err;
    EXPECT_EQ(m_device->State().network.Upnp(), c.rc != kExitOk);
    // An interactive terminal is asked exactly once per run, with the same text each time.
    if (c.interactive) {
      ASSERT_EQ(terminal.prompts.size(), 1u);
      EXPECT_EQ(terminal.prompts[0], "네트워크설정을 변경하면 서버를 재부팅해야 합니다. \n계속하시겠습니까? [y/N] ");
    }
  }
}

// Every bad value must give kExitUsage. A LoggedInCount of 0 afterwards shows that no run reached
// the device, and the unchanged port 9600 that nothing was written.
TEST_F(CommandsOnDevice, NetworkSetRefusesBadValuesBeforeConnecting) {
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"--ip", "256.0.0.1"}, {"--netmask", "255.255.255"}, {"--gateway", "a.b.c.d"},
           {"--tcp-control-port", "70000"}, {"--relay-port", "-1"}, {"--dhcp", "yes"}}) {
    std::vector<std::string> args{"network", "set", "--yes"};
    args.insert(args.end(), words.begin(), words.end());
    const RunResult r = Run(args);
    EXPECT_EQ(r.rc, kExitUsage) << words[0] << ": " << r.err;
  }
  EXPECT_EQ(m_device->LoggedInCount(), 0u);
  EXPECT_EQ(m_device->State().network.TcpControlPort(), 9600);
}

// The simulated device remembers the registration within the test, so the second run is refused;
// with --json the refusal is still text on stderr and stdout stays empty.
TEST_F(CommandsOnDevice, MacRegistrationAndItsRepeat) {
  const RunResult first = Run({"mac", "register"});
  ASSERT_EQ(first.rc, kExitOk) << first.err;
  EXPECT_EQ(first.out, "net - 제품 등록 성공입니다., com - 제품 등록 성공입니다.\n");
  const RunResult again = Run({"--json", "mac", "register"});
  EXPECT_EQ(again.rc, kExitRefused);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err, "net - 이미 등록됨., com - 이미 등록됨.\n");
}

// Each name is a separate run and login. A refusal exits kExitRefused with its message on stderr
// alone; a hyphen fails the letters-and-digits check, while ';' gets the English
// not-allowed-character message.
TEST_F(CommandsOnDevice, DdnsCheckAnswersAndChecks) {
  const struct {
    const char* name;
    int rc;
    const char* out;
    const char* err;
  } cases[] = {
      {"mybox", kExitOk, "사용가능한 아이디입니다.\n", ""},
      {"Kolmara", kExitRefused, "", "해당 아이디는 이미 사용 중입니다.\n"},
      {"my-box", kExitRefused, "", "DDNS ID 는 영문자와 숫자로만 구성되어야 합니다.\n"},
      {"my;box", kExitRefused, "", "Not allowed character ';'\n"},
      {"", kExitRefused, "", "DDNS ID를 입력하세요.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = Run({"ddns", "check", c.name});
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(CommandsOnDevice, DdnsRegistration) {
  // The first two runs are refused, and ddnsRegistered still false afterwards shows that neither
  // of them registered anything.
  const RunResult bad = Run({"ddns", "register", "newbox", "--email", "ops/x@example.org"});
  EXPECT_EQ(bad.rc, kExitRefused);
  EXPECT_EQ(bad.err, "Not allowed character '''\n");
  // Forty ASCII bytes is one more than the 39-byte company limit.
  const RunResult tooLong = Run({"ddns", "register", "newbox", "--company", std::string(40, 'c')});
  EXPECT_EQ(tooLong.rc, kExitRefused);
  EXPECT_EQ(tooLong.err, "Company 이름이 너무 깁니다. UTF-8로 39바이트(한글 13자) 이내로 입력하세요.\n");
  EXPECT_FALSE(m_device->State().ddnsRegistered);

  const RunResult ok =
      Run({"--json", "ddns", "register", "newbox", "--email", "ops@example.org", "--company", "콜마라"});
  ASSERT_EQ(ok.rc, kExitOk) << ok.err;
  const QJsonObject o = ParseJsonLine(ok.out);
  EXPECT_EQ(o["value"].toInt(), 101);
  EXPECT_EQ(o["message"].toString(), QString::fromUtf8("net - DDNS 등록 성공입니다, com - DDNS 등록 성공입니다"));
  const device::DeviceState s = m_device->State();
  EXPECT_EQ(s.ddnsName, "newbox");
  EXPECT_EQ(s.email, "ops@example.org");
  // The company is stored as UTF-8: three Hangul syllables are nine bytes, well inside the 39-byte
  // limit.
  EXPECT_EQ(s.company, "콜마라");

  const RunResult again = Run({"ddns", "register", "newbox"});
  EXPECT_EQ(again.rc, kExitRefused);
  EXPECT_EQ(again.err, "net - 이미 등록됨., com - 이미 등록됨.\n");
}

TEST_F(CommandsOnDevice, UpdateOnlineWalksEveryStage) {
  // The text run prints one line for each of stages 0 to 8 and then the closing message, ten lines
  // in all.
  const RunResult r = Run({"update", "online", "--yes"});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 10u) << r.out;
  EXPECT_EQ(lines[0], "stage 0  Firmware: Start  Control 서버: -  Relay 서버: -  Watch Dog: -  업데이트 완료: -");
  EXPECT_EQ(lines[8],
            "stage 8  Firmware: Finished  Control 서버: Finished  Relay 서버: Finished  Watch Dog: Finished  "
            "업데이트 완료: Start F/W Update");
  EXPECT_EQ(lines[9], "펌웨어 업그레이드가 완료되었습니다. 서버가 재부팅됩니다.");

  // In JSON the same run gives nine stage objects followed by a final object whose value is 0;
  // stage 3 shows the relay finished, the watchdog started and an empty completion field.
  const RunResult json = Run({"--json", "update", "online", "--yes"});
  ASSERT_EQ(json.rc, kExitOk) << json.err;
  const std::vector<std::string> objects = Lines(json.out);
  ASSERT_EQ(objects.size(), 10u);
  for (int stage = 0; stage <= 8; ++stage) EXPECT_EQ(ParseJsonLine(objects[stage])["stage"].toInt(), stage);
  const QJsonObject three = ParseJsonLine(objects[3]);
  EXPECT_EQ(three["relay_server"].toString(), "Finished");
  EXPECT_EQ(three["watchdog"].toString(), "Start");
  EXPECT_EQ(three["completion"].toString(), "");
  EXPECT_EQ(ParseJsonLine(objects[9])["value"].toInt(), 0);

  // With no --yes and a terminal that cannot ask, the update is a usage error, as network set is.
  FakeTerminal none(false);
  EXPECT_EQ(Run({"update", "online"}, &none).rc, kExitUsage);
}

// A peer that accepts the login, answers the network request with a block
// and otherwise does what `then` says.
ScriptedPeer::Script NetworkPeer(ScriptedPeer::Script then) {
  // The login is answered with 110, and every network request gets PeerBlock's bytes with result
  // 0; every other frame is left to `then`.
  return ScriptedPeer::AnswerLoginThen(110, [then](const PeerFrame& f) -> std::optional<std::vector<PeerReply>> {
    if (f.code == CMD_GET_NETWORK) return std::vector<PeerReply>{{CMD_GET_NETWORK, 0, BlockBytes(PeerBlock())}};
    return then(f);
  });
}

TEST(CommandsOnPeer, DdnsRequestsCarryTheMacTextOfTheBlock) {
  ScriptedPeer peer(NetworkPeer([](const PeerFrame& f) -> std::optional<std::vector<PeerReply>> {
    if (f.code == CMD_CHECK_DDNS_ID) return std::vector<PeerReply>{{CMD_CHECK_DDNS_ID, 103, {}}};
    if (f.code == CMD_REGISTER_MAC) return std::vector<PeerReply>{{CMD_REGISTER_MAC, 101, {}}};
    return std::vector<PeerReply>{};
  }));
  const RunResult check = RunAgainst(peer.Host(), {"ddns", "check", "mybox"});
  EXPECT_EQ(check.rc, kExitRefused);
  EXPECT_EQ(check.err, "해당 맥어드레스가 이미 사용 중입니다.\n");
  // Three frames: the login, the network request and then the check, whose second text is the
  // block's MAC written as colon-separated hex.
  const std::vector<PeerFrame> frames = peer.Frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[1].code, CMD_GET_NETWORK);  // the block first, as the page has it
  EXPECT_EQ(frames[2].code, CMD_CHECK_DDNS_ID);
  EXPECT_EQ(frames[2].FirstText(), "mybox");
  EXPECT_EQ(frames[2].SecondText(), "00:1A:2B:3C:4D:5E");
}

TEST(CommandsOnPeer, NetworkSetSendsThePageFormAndWaitsForTheClose) {
  NetworkSettingsBlock dhcp = PeerBlock();
  // The DHCP byte is written directly at the kDhcp offset of the raw block.
  dhcp.bytes[NetworkSettingsBlock::kDhcp] = 1;
  dhcp.SetIpAddress({192, 168, 0, 77});
  dhcp.SetWebSslPort(9500);
  dhcp.SetCompany("Kolmara");
  ScriptedPeer peer(ScriptedPeer::AnswerLoginThen(110, [dhcp](const PeerFrame& f) -> std::optional<std::vector<PeerReply>> {
    if (f.code == CMD_GET_NETWORK) return std::vector<PeerReply>{{CMD_GET_NETWORK, 0, BlockBytes(dhcp)}};
    return std::vector<PeerReply>{};  // takes the settings and never closes
  }));
  // The peer takes the save and never closes, so with a one-second timeout the client must give up
  // with kExitConnection and say why.
  const RunResult r = RunAgainst(peer.Host(), {"network", "set", "--upnp", "on", "--yes"}, nullptr, "1");
  EXPECT_EQ(r.rc, kExitConnection);
  EXPECT_NE(r.err.find("did not close the connection"), std::string::npos) << r.err;
  const std::vector<PeerFrame> frames = peer.Frames();
  ASSERT_EQ(frames.size(), 3u);
  ASSERT_EQ(frames[2].code, CMD_SET_NETWORK);
  const NetworkSettingsBlock form = NetworkSettingsBlock::FromBytes(frames[2].body.data());
  EXPECT_EQ(form.DhcpByte(), 1);
  EXPECT_EQ(form.IpAddress(), (Ipv4{0, 0, 0, 0}));  // as the page shows it with DHCP
  EXPECT_EQ(form.WebSslPort(), 443);
  EXPECT_EQ(form.ServiceFlags(), 1u);
  EXPECT_TRUE(form.Company().empty());
  EXPECT_EQ(form.MacAddress(), (Mac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
}

TEST(CommandsOnPeer, DhcpOffNeedsEveryAddress) {
  NetworkSettingsBlock dhcp = PeerBlock();
  dhcp.bytes[NetworkSettingsBlock::kDhcp] = 1;
  // With DHCP on in the device, turning it off needs the IP, the netmask and the gateway.
  const auto script = [dhcp](const PeerFrame& f) -> std::optional<std::vector<PeerReply>> {
    if (f.code == CMD_GET_NETWORK) return std::vector<PeerReply>{{CMD_GET_NETWORK, 0, BlockBytes(dhcp)}};
    // Unlike the empty reply list of the previous test, which leaves the connection open, this
    // lets the save end the way the device's reboot would, and the run succeeds.
    if (f.code == CMD_SET_NETWORK) return std::nullopt;  // reboots
    return std::vector<PeerReply>{};
  };
  {
    ScriptedPeer peer(ScriptedPeer::AnswerLoginThen(110, script));
    const RunResult r = RunAgainst(peer.Host(), {"network", "set", "--dhcp", "off", "--ip", "10.0.0.2", "--yes"});
    // Only --ip is given, so the run must name --netmask and send no CMD_SET_NETWORK.
    EXPECT_EQ(r.rc, kExitUsage);
    EXPECT_NE(r.err.find("--netmask"), std::string::npos) << r.err;
    EXPECT_EQ(CountCode(peer.Frames(), CMD_SET_NETWORK), 0);
  }
  ScriptedPeer peer(ScriptedPeer::AnswerLoginThen(110, script));
  const RunResult r = RunAgainst(peer.Host(), {"network", "set", "--dhcp", "off", "--ip", "10.0.0.2", "--netmask",
                                               "255.0.0.0", "--gateway", "10.0.0.1", "--yes"});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  const std::vector<PeerFrame> frames = peer.Frames();
  ASSERT_EQ(CountCode(frames, CMD_SET_NETWORK), 1);
  // The save is the last frame the client sends, so frames.back() is the form.
  const NetworkSettingsBlock form = NetworkSettingsBlock::FromBytes(frames.back().body.data());
  EXPECT_EQ(form.DhcpByte(), 0);
  EXPECT_EQ(form.IpAddress(), (Ipv4{10, 0, 0, 2}));
  EXPECT_EQ(form.Netmask(), (Ipv4{255, 0, 0, 0}));
  EXPECT_EQ(form.Gateway(), (Ipv4{10, 0, 0, 1}));
}

// Stages jump from 4 to 6 and then 8, so the client must not need every stage. Stage 8 repeats
// forty times, and ten more times after the firmware request, yet CMD_FIRMWARE_UPDATE must be sent
// only once, counted both by the script and in the captured frames.
TEST(CommandsOnPeer, AStage8LoopGetsExactlyOneFirmwareRequest) {
  std::atomic<int> firmwareRequests{0};
  ScriptedPeer peer(ScriptedPeer::AnswerLoginThen(110, [&](const PeerFrame& f) -> std::optional<std::vector<PeerReply>> {
    if (f.code == CMD_ONLINE_UPDATE) {
      std::vector<PeerReply> loop;
      for (const std::int32_t s : {0, 1, 2, 3, 4, 6}) loop.push_back({CMD_ONLINE_UPDATE, s, {}});
      for (int i = 0; i < 40; ++i) loop.push_back({CMD_ONLINE_UPDATE, 8, {}});
      return loop;
    }
    if (f.code == CMD_FIRMWARE_UPDATE) {
      ++firmwareRequests;
      std::vector<PeerReply> more(10, PeerReply{CMD_ONLINE_UPDATE, 8, {}});
      // The firmware answer 0 comes after the repeated stage-8 replies and ends the run with the
      // completion line.
      more.push_back({CMD_FIRMWARE_UPDATE, 0, {}});
      return more;
    }
    return std::vector<PeerReply>{};
  }));
  const RunResult r = RunAgainst(peer.Host(), {"update", "online", "--yes"});
  EXPECT_EQ(r.rc, kExitOk) << r.err;
  EXPECT_EQ(firmwareRequests.load(), 1);
  EXPECT_EQ(CountCode(peer.Frames(), CMD_FIRMWARE_UPDATE), 1);
  EXPECT_EQ(Lines(r.out).back(), "펌웨어 업그레이드가 완료되었습니다. 서버가 재부팅됩니다.");
}

TEST(CommandsOnPeer, UpdateRefusalsAndSilence) {
  const struct {
    const char* what;
    std::vector<PeerReply> onStart;
    std::vector<PeerReply> onFirmware;
    int rc;
    // Only a substring of stderr is checked, so a message may carry extra text around it.
    const char* err;  // a part of stderr
  } cases[] = {
      {"stage 98", {{CMD_ONLINE_UPDATE, 0, {}}, {CMD_ONLINE_UPDATE, 98, {}}}, {}, kExitRefused,
       "Update 실패입니다. - Update 할 수 있는 버전이 아닙니다.\n"},
      {"stage 99", {{CMD_ONLINE_UPDATE, 99, {}}}, {}, kExitRefused, "Update서버 연결 실패입니다. - 1\n"},
      {"firmware 99", {{CMD_ONLINE_UPDATE, 8, {}}}, {{CMD_FIRMWARE_UPDATE, 99, {}}}, kExitRefused,
       "Update서버 연결 오류입니다.\n"},
      {"firmware 5", {{CMD_ONLINE_UPDATE, 8, {}}}, {{CMD_FIRMWARE_UPDATE, 5, {}}}, kExitRefused, "answer 5"},
      {"silent after stage 2", {{CMD_ONLINE_UPDATE, 2, {}}}, {}, kExitConnection, "no answer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The lambda holds c by reference; the peer is destroyed at the end of each iteration, while c
    // is still alive.
    ScriptedPeer peer(ScriptedPeer::AnswerLoginThen(110, [&c](const PeerFrame& f) -> std::optional<std::vector<PeerReply>> {
      if (f.code == CMD_ONLINE_UPDATE) return c.onStart;
      if (f.code == CMD_FIRMWARE_UPDATE) return c.onFirmware;
      return std::vector<PeerReply>{};
    }));
    // A half-second timeout ends the silent case, where nothing follows stage 2, as
    // kExitConnection with "no answer".
    const RunResult r = RunAgainst(peer.Host(), {"update", "online", "--yes"}, nullptr, "0.5");
    EXPECT_EQ(r.rc, c.rc) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace kolmara::cli::test
