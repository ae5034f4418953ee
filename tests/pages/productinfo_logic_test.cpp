// The product summary's rules without widgets: what the information block
// shows, and what it leaves in the store.
#include <gtest/gtest.h>

#include "connection/global_data.h"
#include "connection/records.h"
#include "pages/productinfo_logic.h"

namespace kolmara {
namespace {

// Builds a QString from UTF-8 bytes, so expected non-ASCII text compares against what the summary
// produces.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Fills every field the summary reads, so each test can start from it and change one field.
DeviceInfoBlock SampleBlock() {
  DeviceInfoBlock b;
  b.SetFirmwareVersion("3.1.7");
  b.SetEngineVersion("24.2.1");
  b.SetDeviceName("QXPB4K");
  b.SetCompany("Kolmara");
  b.SetDdnsName("mybox");
  b.SetEmail("admin@example.org");
  b.SetMacAddress({0x00, 0x1A, 0x2B, 0x0C, 0xD4, 0xFF});
  return b;
}

TEST(ProductSummary, ShowsTheBlockAndTheStoreCapacities) {
  CGlobalData store;
  // The two capacities come from the store, not from the block, so they are set here and the block
  // carries none.
  store.m_nViewIdCapacity = 37;
  store.m_nConnectionLimit = 1500;
  const ProductSummary s = BuildProductSummary(SampleBlock(), store);
  EXPECT_EQ(s.firmwareVersion, "3.1.7");
  EXPECT_EQ(s.engineVersion, "24.2.1");  // as received, not normalised
  EXPECT_EQ(s.deviceName, "QXPB4K");
  EXPECT_EQ(s.company, "Kolmara");
  // The DDNS field is the block's name with the fixed suffix appended.
  EXPECT_EQ(s.ddns, "mybox.kolmaraqx.net");
  EXPECT_EQ(s.email, "admin@example.org");
  // The MAC is shown as lower-case hex, two digits per byte and colon-separated, so 0x0C becomes
  // "0c" and 0xFF becomes "ff".
  EXPECT_EQ(s.macAddress, "00:1a:2b:0c:d4:ff");
  EXPECT_EQ(s.maxViewId, "37");
  EXPECT_EQ(s.maxConnection, "1500");
}

TEST(ProductSummary, EmptyDdnsNameShowsTheSuffixAlone) {
  CGlobalData store;
  DeviceInfoBlock b = SampleBlock();
  b.SetDdnsName("");
  // An empty name is not special-cased: the suffix is still appended, leading dot included.
  EXPECT_EQ(BuildProductSummary(b, store).ddns, ".kolmaraqx.net");
}

TEST(ProductSummary, CompanyCharactersOutsideTheCodePageBecomeQuestionMarks) {
  CGlobalData store;
  DeviceInfoBlock b = SampleBlock();
  b.SetCompany("A\xE0\xB8\x81" "B\xED\x95\x9C");  // A, Thai ko kai, B, 한 (UTF-8)
  // The Thai character becomes a single '?', while the Korean syllable survives the conversion
  // unchanged.
  EXPECT_EQ(BuildProductSummary(b, store).company, U("A?B한"));
}

TEST(ProductSummary, IdentityInTheStoreIsReplacedByEveryBlock) {
  CGlobalData store;
  // The store gets the engine version with minor and patch padded to two digits, "24.2.1" becoming
  // "24.02.01", whereas the summary keeps it as received.
  StoreProductIdentity(SampleBlock(), store);
  EXPECT_EQ(store.m_strEngineVersion, "24.02.01");
  EXPECT_EQ(store.m_strDeviceName, "QXPB4K");

  DeviceInfoBlock second;
  second.SetEngineVersion("25.10.3");
  second.SetDeviceName("QXPB8K");
  // A second block overwrites both fields outright; nothing from the first block is kept or
  // merged.
  StoreProductIdentity(second, store);
  EXPECT_EQ(store.m_strEngineVersion, "25.10.03");
  EXPECT_EQ(store.m_strDeviceName, "QXPB8K");
}

TEST(ApplyDeviceInfoToStore, ClampsValue280AndReadsTheLimitUnsigned) {
  // The cases pin value 280 to the range 10..2040: 5 and -1 become 10, 500 passes, 3000 becomes
  // 2040.
  const struct { std::int32_t raw, stored; } cases[] = {{5, 10}, {-1, 10}, {500, 500}, {3000, 2040}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    // A fresh store for each case, so no value can carry over from the previous one.
    CGlobalData store;
    DeviceInfoBlock b;
    b.SetDeviceValue280(c.raw);
    b.SetDeviceByte272(0xAB);
    b.SetBlankMode(3);
    // 65535 must arrive in the store as 65535, not as a negative number.
    b.SetConnectionLimit(65535);
    ApplyDeviceInfoToStore(b, store);
    EXPECT_EQ(store.m_nDeviceValue280, c.stored);
    EXPECT_EQ(store.m_nDeviceByte272, 0xAB);
    EXPECT_EQ(store.m_nBlankMode.load(), 3);
    EXPECT_EQ(store.m_nConnectionLimit, 65535);
  }
}

}  // namespace
}  // namespace kolmara
