/*
 * Turns each decoded request into an Answer. FindHandler maps a command code to its handler, the
 * handler reads or changes the DeviceState through the store in its context, and EncodeAnswer
 * makes the frame. Reads go through Read; changes whose outcome decides the reply go through
 * Commit, and the upload summary goes through Update. Besides a code and value, an answer can
 * carry a pause, a close, an end of every session, or staged later replies. Raw uploads are
 * summarised by RawUploadDigest as they arrive: the first bytes for the firmware header and a
 * SHA-256 over all.
 */
#include "device/request_handlers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

#include "connection/conversions.h"
#include "device/state_file.h"

namespace kolmara::device {
namespace {

// Status values of the replies.
constexpr std::int32_t kFailed = 0;
// A second registration of the MAC or of the DDNS name gets these; the first gets kDeviceAccepted.
constexpr std::int32_t kMacAlreadyRegistered = 401;
constexpr std::int32_t kDdnsAlreadyRegistered = 402;
constexpr std::int32_t kFirmwareSizeError = 2;
constexpr int kLastUpdateStage = 8;
constexpr std::int64_t kFirmwareMinSize = 1024;
// Firmware bodies from 1024 to kMaxRawUpload - 1 bytes inclusive go on to the edition check; any
// other size gets status 2.
constexpr std::int64_t kFirmwareMaxSize = kMaxRawUpload - 1;
// What the update pages show as "the update server cannot be reached": the
// answer when the device has no room to queue another update.
constexpr std::int32_t kUpdateServerUnreachable = 99;

// A text of a received text body. One that fills its field without a NUL is
// read within the field only, and then refused: kept, it could never be sent
// back in a text body.
std::optional<std::string> BodyText(const std::vector<std::uint8_t>& body, std::size_t offset, std::size_t room) {
  // The size test keeps &body[offset] inside the vector; a field whose room holds no NUL, e.g. 40
  // letters in a 40-byte room, gives nullopt.
  if (body.size() < offset + room || std::memchr(&body[offset], 0, room) == nullptr) return std::nullopt;
  return std::string(FieldText(&body[offset], room));
}
std::optional<std::string> FirstText(const std::vector<std::uint8_t>& body) {
  return BodyText(body, kTextBodyFirstOffset, kTextBodyFirstRoom);
}
std::optional<std::string> SecondText(const std::vector<std::uint8_t>& body) {
  return BodyText(body, kTextBodySecondOffset, kTextBodySecondRoom);
}

// Maps a success flag to the accepted status or to 0.
Answer Verdict(std::uint8_t code, bool ok) { return Answer::Reply(code, ok ? kDeviceAccepted : kFailed); }

Answer OnLogin(const Request& r, HandlerContext& c) {
  const auto id = FirstText(r.body), password = SecondText(r.body);
  const bool accepted = c.store.Read([&](const DeviceState& s) {
    // A text that could not be read refuses the login; the comparison is byte for byte with the
    // stored code-page credentials.
    return id && password && *id == s.adminId && *password == s.adminPassword;
  });
  c.session.loggedIn = accepted;
  if (accepted) {
    c.session.refusedLogins = 0;
    // An accepted login answers 100 plus the view-ID capacity, e.g. 110 for a capacity of 10.
    return Answer::Reply(CMD_LOGIN, 100 + c.settings.viewIdCapacity);
  }
  // Guessing gets slower with every refusal and ends with the connection;
  // a retry on the same connection stays possible until then.
  ++c.session.refusedLogins;
  Answer a = Answer::Reply(CMD_LOGIN, 0);
  // The pause grows with each refusal: with loginDelayMs at 200, the third refusal waits 600 ms.
  a.pause = std::chrono::milliseconds(c.settings.loginDelayMs) * c.session.refusedLogins;
  // The answer is marked to close once refusedLogins reaches maxLoginFailures.
  a.close = c.session.refusedLogins >= c.settings.maxLoginFailures;
  return a;
}

Answer OnGetInfo(const Request&, HandlerContext& c) {
  const DeviceInfoBlock b = c.store.Read([](const DeviceState& s) { return BuildInfoBlock(s); });
  return Answer::Reply(CMD_GET_INFO, 0, {b.bytes.begin(), b.bytes.end()});
}

Answer OnSetAdmin(const Request& r, HandlerContext& c) {
  const auto id = FirstText(r.body), password = SecondText(r.body);
  // An empty ID or password would lock the administrator out.
  const bool ok = id && password && !id->empty() && !password->empty() && c.store.Commit([&](DeviceState& s) {
    s.adminId = *id;
    s.adminPassword = *password;
  });
  return Verdict(CMD_SET_ADMIN, ok);
}

Answer OnGetViewIdList(const Request&, HandlerContext& c) {
  return c.store.Read([](const DeviceState& s) {
    // Only the bytes of the first viewIdCount records are sent; ViewIdTableLength turns the count
    // into that length.
    const auto end = s.viewIdTable.begin() + static_cast<std::ptrdiff_t>(ViewIdTableLength(s.viewIdCount));
    return Answer::Reply(CMD_GET_VIEWID_LIST, s.viewIdCount, {s.viewIdTable.begin(), end});
  });
}

Answer OnSetViewIdList(const Request& r, HandlerContext& c) {
  // A negative count in the header is stored as 0.
  const std::int32_t count = std::max(r.header.value, 0);
  const bool ok = c.store.Commit([&](DeviceState& s) {
    s.viewIdCount = count;
    // The body overwrites the start of the table; bytes past its length keep what was there.
    std::copy(r.body.begin(), r.body.end(), s.viewIdTable.begin());
  });
  return Verdict(CMD_SET_VIEWID_LIST, ok);
}

Answer OnGetWolTable(const Request&, HandlerContext& c) {
  // The whole stored table is sent whatever wolCount says.
  return c.store.Read([](const DeviceState& s) { return Answer::Reply(CMD_GET_WOL_TABLE, s.wolCount, s.wolTable); });
}

Answer OnSetWolTable(const Request& r, HandlerContext& c) {
  const std::int32_t count = r.header.value;
  // A count outside 0..kWolEntries is refused without touching the state.
  const bool inRange = count >= 0 && count <= static_cast<std::int32_t>(kWolEntries);
  const bool ok = inRange && c.store.Commit([&](DeviceState& s) {
    s.wolCount = count;
    // The table is replaced by the body as received, its length included.
    s.wolTable = r.body;
  });
  return Verdict(CMD_SET_WOL_TABLE, ok);
}

Answer OnGetNetwork(const Request&, HandlerContext& c) {
  const NetworkSettingsBlock b = c.store.Read([](const DeviceState& s) { return BuildNetworkReply(s); });
  return Answer::Reply(CMD_GET_NETWORK, 0, {b.bytes.begin(), b.bytes.end()});
}

// The device reboots with the new settings: every session ends, no reply.
Answer OnSetNetwork(const Request& r, HandlerContext& c) {
  const NetworkSettingsBlock received = NetworkSettingsBlock::FromBytes(r.body.data());
  // The result of Commit is not used: no reply is sent either way.
  c.store.Commit([&](DeviceState& s) { TakeNetworkFields(s, received); });
  Answer a;
  a.endEverySession = true;
  return a;
}

Answer OnCheckDdnsId(const Request& r, HandlerContext& c) {
  const auto name = FirstText(r.body), mac = SecondText(r.body);
  std::int32_t verdict = kFailed;
  // Without both texts the answer stays 0, none of 101, 102 or 103.
  if (name && mac) verdict = c.store.Read([&](const DeviceState& s) { return CheckDdnsName(s, *name, *mac); });
  return Answer::Reply(CMD_CHECK_DDNS_ID, verdict);
}

Answer OnRegisterMac(const Request& r, HandlerContext& c) {
  bool already = false;
  // The first text must be readable though its value is unused; the lambda returns false on a
  // repeat, and already, checked first below, then picks 401.
  const bool ok = FirstText(r.body) && c.store.Commit([&](DeviceState& s) {
    already = s.macRegistered;
    s.macRegistered = true;
    return !already;
  });
  return Answer::Reply(CMD_REGISTER_MAC, already ? kMacAlreadyRegistered : ok ? kDeviceAccepted : kFailed);
}

Answer OnRegisterDdns(const Request& r, HandlerContext& c) {
  const NetworkSettingsBlock form = NetworkSettingsBlock::FromBytes(r.body.data());
  auto fits = [&](std::size_t offset, std::size_t width) {
    return std::memchr(&form.bytes[offset], 0, width) != nullptr;
  };
  // Each text field needs a NUL within its width, so every text read below ends inside its field.
  const bool readable = fits(NetworkSettingsBlock::kDdnsName, NetworkSettingsBlock::kDdnsNameWidth) &&
                        fits(NetworkSettingsBlock::kCompany, NetworkSettingsBlock::kCompanyWidth) &&
                        fits(NetworkSettingsBlock::kEmail, NetworkSettingsBlock::kEmailWidth);
  if (!readable) return Answer::Reply(CMD_REGISTER_DDNS, kFailed);
  bool already = false;
  const bool ok = c.store.Commit([&](DeviceState& s) {
    already = s.ddnsRegistered;
    // Returning false leaves the registered name, company and email as they were; already then
    // picks 402.
    if (already) return false;
    s.ddnsRegistered = true;
    s.ddnsName = std::string(form.DdnsName());
    s.company = std::string(form.Company());
    s.email = std::string(form.Email());
    return true;
  });
  return Answer::Reply(CMD_REGISTER_DDNS, already ? kDdnsAlreadyRegistered : ok ? kDeviceAccepted : kFailed);
}

// Replies later, as stages. A start request while this client's update is
// update server cannot be reached.
Answer Later(std::uint8_t code, std::vector<std::pair<std::chrono::milliseconds, std::int32_t>> stages) {
  Answer a;
  a.code = code;
  // The immediate value is the status given when the stages cannot be queued; the stages carry the
  // values sent otherwise.
  a.value = kUpdateServerUnreachable;
  a.later = std::move(stages);
  return a;
}

Answer OnOnlineUpdate(const Request&, HandlerContext& c) {
  const auto step = std::chrono::milliseconds(c.settings.updateStepMs);
  std::vector<std::pair<std::chrono::milliseconds, std::int32_t>> stages;
  // Nine stages, 0 to 8, each one step after the last: with a 300 ms step, stage 8 comes at 2400
  // ms.
  for (int stage = 0; stage <= kLastUpdateStage; ++stage) stages.emplace_back(step * stage, stage);
  return Later(CMD_ONLINE_UPDATE, std::move(stages));
}

Answer OnFirmwareUpdate(const Request&, HandlerContext& c) {
  // A firmware update sends a single stage, value 0, one step later.
  return Later(CMD_FIRMWARE_UPDATE, {{std::chrono::milliseconds(c.settings.updateStepMs), 0}});
}

// Codes 20 and 41, once the body has arrived whole, as long as announced; a
// connection that ends short of it never gets here and leaves the last upload
// as it was. The summary of an upload is not persisted.
Answer OnRawUpload(const Request& r, HandlerContext& c) {
  const std::uint8_t code = r.header.code;
  // The summary is recorded before any check, so a refused firmware image is still the last
  // upload.
  c.store.Update([&](DeviceState& s) {
    s.lastUploadCode = code;
    s.lastUploadLength = r.bodyLength;
    s.lastUploadSha256 = r.raw.sha256;
  });
  if (c.settings.logUploads) {
    std::printf("upload received: code %u, %llu bytes, sha256 %s\n", static_cast<unsigned>(code),
                static_cast<unsigned long long>(r.bodyLength), r.raw.sha256.c_str());
    std::fflush(stdout);
  }
  // A web archive is accepted once whole; only firmware faces the size and edition checks.
  if (code == CMD_UPLOAD_WEB) return Answer::Reply(CMD_UPLOAD_WEB, kDeviceAccepted);
  const auto size = static_cast<std::int64_t>(r.bodyLength);
  std::int32_t verdict;
  if (size < kFirmwareMinSize || size > kFirmwareMaxSize) {
    verdict = kFirmwareSizeError;
  } else {
    verdict = c.store.Read([&](const DeviceState& s) {
      return FirmwareVerdict(s.platform, FirmwareImageHeader::FromPrefix(r.raw.head.data(), r.raw.headBytes));
    });
  }
  return Answer::Reply(CMD_UPLOAD_FIRMWARE, verdict);
}

Answer OnGetServerTime(const Request&, HandlerContext&) {
  // Seconds since the Unix epoch, cut to 32 bits.
  return Answer::Reply(CMD_GET_SERVER_TIME, static_cast<std::int32_t>(std::time(nullptr)));
}

Answer OnSetNtpServer(const Request& r, HandlerContext& c) {
  const auto server = FirstText(r.body);
  // An empty server name is taken, unlike the administrator texts.
  const bool ok = server && c.store.Commit([&](DeviceState& s) { s.ntpServer = *server; });
  return Verdict(CMD_SET_NTP_SERVER, ok);
}

}  // namespace

bool StateStore::Persist(const DeviceState& next) const {
  std::string why;
  if (SaveStateFile(file, next, &why)) return true;
  std::fprintf(stderr, "kolmara-qx-sim: %s\n", why.c_str());
  return false;
}

void RawUploadDigest::Add(const std::uint8_t* bytes, std::size_t n) {
  // Only the first head.size() bytes over all calls are kept; once head is full, take is 0 and
  // only the hash advances.
  const std::size_t take = std::min(n, head.size() - headBytes);
  std::memcpy(head.data() + headBytes, bytes, take);
  headBytes += take;
  m_hash.addData(QByteArrayView(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(n)));
}

// Qt's toHex gives lower-case digits, the form lastUploadSha256 holds.
void RawUploadDigest::Finish() { sha256 = m_hash.result().toHex().toStdString(); }

const HandlerEntry* FindHandler(std::uint8_t code) {
  static const HandlerEntry kHandlers[] = {
      {CMD_LOGIN, &OnLogin},
      {CMD_GET_INFO, &OnGetInfo},
      {CMD_SET_ADMIN, &OnSetAdmin},
      {CMD_GET_VIEWID_LIST, &OnGetViewIdList},
      // More records than the device holds cannot be kept.
      {CMD_SET_VIEWID_LIST, &OnSetViewIdList, kViewIdStoreBytes},
      {CMD_GET_WOL_TABLE, &OnGetWolTable},
      {CMD_SET_WOL_TABLE, &OnSetWolTable},
      {CMD_GET_NETWORK, &OnGetNetwork},
      {CMD_SET_NETWORK, &OnSetNetwork},
      {CMD_CHECK_DDNS_ID, &OnCheckDdnsId},
      {CMD_REGISTER_MAC, &OnRegisterMac},
      {CMD_REGISTER_DDNS, &OnRegisterDdns},
      {CMD_ONLINE_UPDATE, &OnOnlineUpdate},
      {CMD_FIRMWARE_UPDATE, &OnFirmwareUpdate},
      {CMD_UPLOAD_WEB, &OnRawUpload, static_cast<std::uint64_t>(kMaxRawUpload)},
      {CMD_GET_SERVER_TIME, &OnGetServerTime},
      {CMD_SET_NTP_SERVER, &OnSetNtpServer},
      {CMD_UPLOAD_FIRMWARE, &OnRawUpload, static_cast<std::uint64_t>(kMaxRawUpload)},
  };
  // A linear search over the 18 entries; a code not listed gives nullptr.
  for (const HandlerEntry& e : kHandlers)
    if (e.code == code) return &e;
  return nullptr;
}

std::vector<std::uint8_t> EncodeAnswer(const Answer& answer) {
  // An answer whose reply flag is unset encodes to no bytes at all.
  if (!answer.reply) return {};
  return EncodeFrame(answer.code, answer.value, answer.body.data(), answer.body.size());
}

}  // namespace kolmara::device
