// What the substitute device keeps of a raw upload: the length and digest of
// a body that arrived whole, and nothing of one that ended short.
#include <QCryptographicHash>

#include "tests/device/device_fixture.h"

namespace kolmara::device::testing {
namespace {

TEST_F(DeviceFixture, KeepsTheLastWholeUploadAndNothingOfAShortOne) {
  RawClient client(m_device->Port());
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.Login());
  std::vector<std::uint8_t> archive(100000);
  for (std::size_t i = 0; i < archive.size(); ++i) archive[i] = static_cast<std::uint8_t>(i * 7 + 3);
  ASSERT_TRUE(client.SendHeader(CMD_UPLOAD_WEB, static_cast<std::int32_t>(archive.size())));
  ASSERT_TRUE(client.SendBytes(archive));  // raw, not scrambled
  const auto reply = client.ReadHeader();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->code, CMD_UPLOAD_WEB);
  const std::string digest =
      QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char*>(archive.data()), archive.size()),
                               QCryptographicHash::Sha256)
          .toHex()
          .toStdString();
  DeviceState s = m_device->State();
  EXPECT_EQ(s.lastUploadCode, CMD_UPLOAD_WEB);
  EXPECT_EQ(s.lastUploadLength, archive.size());
  EXPECT_EQ(s.lastUploadSha256, digest);

  // An image announced at 4096 bytes that stops after 1000: no answer, the
  // earlier upload stays the last one.
  auto cut = std::make_unique<RawClient>(m_device->Port());
  ASSERT_TRUE(cut->Login());
  ASSERT_TRUE(cut->SendHeader(CMD_UPLOAD_FIRMWARE, 4096));
  std::vector<std::uint8_t> part(1000, 'O');
  ASSERT_TRUE(cut->SendBytes(part));
  EXPECT_FALSE(cut->ReadHeader(200ms).has_value());
  cut.reset();
  EXPECT_TRUE(Eventually([&] { return m_device->ClientCount() == 1; }));
  s = m_device->State();
  EXPECT_EQ(s.lastUploadCode, CMD_UPLOAD_WEB);
  EXPECT_EQ(s.lastUploadSha256, digest);
  EXPECT_EQ(m_device->UploadedBytes(), archive.size());
}

}  // namespace
}  // namespace kolmara::device::testing
