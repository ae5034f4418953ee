// What one client may cost the device: its updates, its connections, its
// unread replies and its login guesses never take the device from others.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <set>
#include <utility>

#include "tests/device/device_fixture.h"
#include "tests/support/owner_only.h"

namespace kolmara::device::testing {
namespace {

class Limits : public DeviceFixture {
 protected:
  void Start(SimConfig c) { StartDevice(std::move(c)); }
};

TEST_F(Limits, OneUpdateAtATimePerClientAndRepeatedStartsQueueNothing) {
  SimConfig c;
  c.updateStepMs = 10000;  // the first update stays in progress
  Start(c);
  RawClient a(m_device->Port());
  ASSERT_TRUE(a.Login());
  for (int i = 0; i < 500; ++i) ASSERT_TRUE(a.SendHeader(CMD_ONLINE_UPDATE, 0));
  ASSERT_TRUE(a.SendHeader(CMD_FIRMWARE_UPDATE, 0));
  ASSERT_TRUE(a.SendHeader(CMD_GET_SERVER_TIME, 0));  // answered once everything before it was handled
  // Stage 0 comes from the device's job thread and the time reply from the
  // reader: on a loaded machine either may be first.
  std::multiset<std::pair<int, std::int32_t>> replies;
  for (int i = 0; i < 2; ++i) {
    const auto h = a.ReadHeader();
    ASSERT_TRUE(h);
    replies.emplace(h->code, h->code == CMD_GET_SERVER_TIME ? 0 : h->value);
  }
  // Exactly stage 0 of the one update, and the time.
  EXPECT_EQ(replies, (std::multiset<std::pair<int, std::int32_t>>{{CMD_ONLINE_UPDATE, 0}, {CMD_GET_SERVER_TIME, 0}}));
  EXPECT_EQ(m_device->QueuedReplies(), 8u);
}

TEST_F(Limits, AFullQueueAnswersThatTheUpdateServerCannotBeReached) {
  SimConfig c;
  c.updateStepMs = 10000;
  c.maxQueuedReplies = 9;
  Start(c);
  RawClient a(m_device->Port()), b(m_device->Port());
  ASSERT_TRUE(a.Login());
  ASSERT_TRUE(b.Login());
  ASSERT_TRUE(a.SendHeader(CMD_ONLINE_UPDATE, 0));
  ASSERT_TRUE(Eventually([&] { return m_device->QueuedReplies() == 8; }));
  ASSERT_TRUE(b.SendHeader(CMD_ONLINE_UPDATE, 0));
  const auto h = b.ReadHeader();
  ASSERT_TRUE(h);
  EXPECT_EQ(h->code, CMD_ONLINE_UPDATE);
  EXPECT_EQ(h->value, 99);  // the update server cannot be reached
  EXPECT_EQ(m_device->QueuedReplies(), 8u);
}

TEST_F(Limits, AClientThatStopsReadingIsDroppedAndOthersKeepTheirUpdates) {
  SimConfig c;
  c.updateStepMs = 20;
  c.sendTimeoutMs = 300;
  Start(c);
  DeviceState s = m_device->State();
  s.viewIdCount = 512;
  m_device->SetState(s);

  const int small = 4096;
  net::Socket stuck = ::socket(AF_INET, SOCK_STREAM, 0);
  setsockopt(stuck, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&small), sizeof small);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(m_device->Port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(stuck, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const TextBodyResult login = BuildTextBody("admin", "admin");
  std::vector<std::uint8_t> out = EncodeFrame(CMD_LOGIN, kTextValue, login.body.data(), login.body.size());
  const WireHeader up = EncodeHeader(CMD_ONLINE_UPDATE, 0);
  out.insert(out.end(), up.begin(), up.end());
  // Far more table replies than any socket buffer holds, never read.
  const WireHeader table = EncodeHeader(CMD_GET_VIEWID_LIST, 0);
  for (int i = 0; i < 400; ++i) out.insert(out.end(), table.begin(), table.end());
  ASSERT_TRUE(net::SendAll(stuck, out.data(), out.size()));

  RawClient other(m_device->Port());
  ASSERT_TRUE(other.Login());
  ASSERT_TRUE(other.SendHeader(CMD_ONLINE_UPDATE, 0));
  for (int stage = 0; stage <= 8; ++stage) {
    const auto h = other.ReadHeader(3000ms);
    ASSERT_TRUE(h) << "stage " << stage << " never came";
    EXPECT_EQ(h->value, stage);
  }
  // Dropped once a send to it has waited its time limit; how soon that comes
  // depends on the machine's load, so the bound here is generous.
  EXPECT_TRUE(Eventually([&] { return m_device->ClientCount() == 1; }, 4 * kWait)) << m_device->ClientCount();
  net::Close(stuck);
}

TEST_F(Limits, ConnectionsBeyondTheLimitAreClosedAndTheirRoomComesBack) {
  SimConfig c;
  c.maxConnections = 2;
  Start(c);
  auto a = std::make_unique<RawClient>(m_device->Port());
  RawClient b(m_device->Port());
  ASSERT_TRUE(a->Login());
  ASSERT_TRUE(b.Login());
  RawClient third(m_device->Port());
  EXPECT_TRUE(third.ClosedByPeer(2000ms));
  a.reset();
  ASSERT_TRUE(Eventually([&] { return m_device->ClientCount() == 1; }));
  RawClient fourth(m_device->Port());
  EXPECT_TRUE(fourth.Login());
}

TEST_F(Limits, TheInformationBlocksConnectionLimitIsTheDefault) {
  DeviceState s = m_device->State();
  s.connectionLimit = 1;
  m_device->SetState(s);
  RawClient a(m_device->Port());
  ASSERT_TRUE(a.Login());
  RawClient b(m_device->Port());
  EXPECT_TRUE(b.ClosedByPeer(2000ms));
}

TEST_F(Limits, AConnectionThatDoesNotLogInInTimeIsClosed) {
  SimConfig c;
  c.loginTimeoutMs = 200;
  Start(c);
  RawClient idle(m_device->Port());
  RawClient dripping(m_device->Port());
  ASSERT_TRUE(dripping.SendHeader(CMD_LOGIN, kTextValue));  // a login header and no body
  RawClient quick(m_device->Port());
  ASSERT_TRUE(quick.Login());
  EXPECT_TRUE(idle.ClosedByPeer(2000ms));
  EXPECT_TRUE(dripping.ClosedByPeer(2000ms));
  // A logged-in connection is not subject to it.
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(quick.SendHeader(CMD_GET_SERVER_TIME, 0));
  EXPECT_TRUE(quick.ReadHeader());
}

// Logged-in clients that announce a 128 MiB upload and then drip a byte now
// and then must not hold every connection slot: a begun frame that brings no
// byte for the stall limit closes its connection, while a logged-in client
// that idles between frames keeps its own.
TEST_F(Limits, LoggedInClientsThatDripAFrameLoseTheirSlots) {
  SimConfig c;
  c.maxConnections = 32;
  c.frameStallMs = 400;
  Start(c);
  RawClient idle(m_device->Port());
  ASSERT_TRUE(idle.Login());
  std::vector<std::unique_ptr<RawClient>> drippers;
  for (int i = 0; i < 31; ++i) {
    drippers.push_back(std::make_unique<RawClient>(m_device->Port()));
    ASSERT_TRUE(drippers.back()->Login()) << i;
    // Half of them stop inside the header, half inside the body.
    if (i % 2 == 0) {
      const WireHeader h = EncodeHeader(CMD_UPLOAD_FIRMWARE, (128 << 20) - 1);
      ASSERT_TRUE(drippers.back()->SendBytes({h.begin(), h.begin() + 3}));
    } else {
      ASSERT_TRUE(drippers.back()->SendHeader(CMD_UPLOAD_FIRMWARE, (128 << 20) - 1));
      ASSERT_TRUE(drippers.back()->SendBytes({0x46}));
    }
  }
  RawClient refused(m_device->Port());
  EXPECT_TRUE(refused.ClosedByPeer(2000ms)) << "all 32 slots should be taken";
  // One byte every 1.5 s: more than the stall limit between them.
  std::this_thread::sleep_for(600ms);
  for (auto& d : drippers) (void)d->SendBytes({0x00});
  for (auto& d : drippers) EXPECT_TRUE(d->ClosedByPeer(3000ms));
  RawClient later(m_device->Port());
  EXPECT_TRUE(later.Login()) << "a normal client gets a slot again";
  // The client that idled between frames keeps its connection.
  ASSERT_TRUE(idle.SendHeader(CMD_GET_SERVER_TIME, 0));
  EXPECT_TRUE(idle.ReadHeader());
}

TEST_F(Limits, RefusedLoginsSlowDownAndTheLastAllowedClosesTheConnection) {
  SimConfig c;
  c.loginDelayMs = 60;
  c.maxLoginFailures = 3;
  Start(c);
  RawClient guesser(m_device->Port());
  std::vector<std::chrono::milliseconds> took;
  for (int i = 0; i < 2; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_FALSE(guesser.Login("admin", "guess"));
    took.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0));
  }
  EXPECT_GE(took[0], 60ms);
  EXPECT_GE(took[1], 120ms);
  EXPECT_FALSE(guesser.Login("admin", "guess"));
  EXPECT_TRUE(guesser.ClosedByPeer(2000ms));

  // Until then a retry on the same connection is possible, and an accepted
  // login starts the count again.
  RawClient user(m_device->Port());
  ASSERT_FALSE(user.Login("admin", "typo"));
  ASSERT_FALSE(user.Login("admin", "typo"));
  ASSERT_TRUE(user.Login());
  ASSERT_FALSE(user.Login("admin", "typo"));
  ASSERT_FALSE(user.Login("admin", "typo"));
  EXPECT_TRUE(user.Login());
}

class StateFilePrivacy : public DeviceFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_path = m_dir.filePath("qx-state.json");
  }
  SimConfig Config() const {
    SimConfig c;
    c.stateFile = m_path.toStdString();
    return c;
  }
  ::testing::AssertionResult Private() const { return kolmara::test::OwnerOnly(m_path.toStdString()); }
  QTemporaryDir m_dir;
  QString m_path;
};

TEST_F(StateFilePrivacy, TheFileIsReadableByItsOwnerOnlyUnderAnyUmask) {
#ifndef _WIN32
  const mode_t old = ::umask(022);
#endif
  StartDevice(Config());
#ifndef _WIN32
  ::umask(old);
#endif
  EXPECT_TRUE(Private());
  ASSERT_EQ(Login(), 110);
  ASSERT_TRUE(Socket().SendAdminAccount("root", "secret"));
  EXPECT_EQ(Expect(kNotifyAdminChanged).value, kDeviceAccepted);
  EXPECT_TRUE(Private());
}

TEST_F(StateFilePrivacy, AFileFromBeforeIsTightenedAtStart) {
  StartDevice(Config());
  m_device->Stop();
#ifdef _WIN32
  // A file as any program makes it: the folder's inherited entries.
  QFile before(m_path);
  ASSERT_TRUE(before.open(QIODevice::ReadOnly));
  const QByteArray bytes = before.readAll();
  before.close();
  ASSERT_TRUE(QFile::remove(m_path));
  QFile plain(m_path);
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.write(bytes);
  plain.close();
  ASSERT_FALSE(Private());
#else
  ASSERT_EQ(::chmod(m_path.toLocal8Bit().constData(), 0644), 0);
#endif
  StartDevice(Config());
  EXPECT_TRUE(Private());
}

TEST_F(StateFilePrivacy, StaleTemporaryFilesAreRemovedAtStartAndOthersKept) {
  for (const char* name : {"qx-state.json.tmp-Ab12Cd", "qx-state.json.backup", "other.json.tmp-Ab12Cd"}) {
    QFile f(m_dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\"adminPassword\":\"admin\"}");
  }
  StartDevice(Config());
  QStringList left = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
  left.sort();
  EXPECT_EQ(left, (QStringList{"other.json.tmp-Ab12Cd", "qx-state.json", "qx-state.json.backup"}));
}

}  // namespace
}  // namespace kolmara::device::testing
