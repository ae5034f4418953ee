// The device's handlers without a socket: request bytes in, reply bytes out.
// The socket tests beside this one cover reading, limits and timed sends.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <string>
#include <vector>

#include "device/request_handlers.h"
#include "protocol/catalogue.h"
#include "protocol/frame.h"
#include "protocol/scrambler.h"

namespace kolmara::device {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t kFailed = 0;
constexpr std::int32_t kMacAlreadyRegistered = 401;
constexpr std::int32_t kFirmwareSizeError = 2;
constexpr std::int32_t kUpdateServerUnreachable = 99;

// The header value of a text request is the text body size, and BuildTextBody lays the two strings
// into their fields.
Bytes Text(std::uint8_t code, const std::string& first, const std::string& second = {}) {
  const TextBodyResult r = BuildTextBody(first, second);
  return EncodeFrame(code, static_cast<std::int32_t>(kTextBodySize), r.body.data(), r.body.size());
}
Bytes Bare(std::uint8_t code, std::int32_t value = 0) { return EncodeFrame(code, value); }
// Bodies are scrambled by default; raw uploads pass false because the device reads them as they
// come.
Bytes WithBody(std::uint8_t code, std::int32_t value, const Bytes& plain, bool scramble = true) {
  return EncodeFrame(code, value, plain.data(), plain.size(), scramble);
}

// Decodes request bytes as the server reads them off the wire: the header,
// then the body the catalogue prescribes, unscrambled (a raw body digested).
Answer Handle(const Bytes& wire, StateStore& store, Session& session, const HandlerSettings& settings = {}) {
  // Every request starts with a header, so a shorter buffer would make DecodeHeader read past the
  // bytes given.
  EXPECT_GE(wire.size(), kHeaderSize);
  Request request;
  request.header = DecodeHeader(wire.data());
  // The catalogue rule tells how many body bytes follow, and the handler entry is what answers; a
  // code lacking either fails the test and yields an empty Answer.
  const RequestRule* rule = FindRequestRule(request.header.code);
  const HandlerEntry* entry = FindHandler(request.header.code);
  EXPECT_TRUE(rule && entry) << int(request.header.code);
  if (!rule || !entry) return {};
  // The body length comes from the rule and the header's value together, so for raw uploads the
  // value is the byte count that follows.
  request.bodyLength = RequestBodyLength(*rule, request.header.value);
  // The helpers must build exactly one frame: leftover or missing bytes would mean the rule and
  // the built request disagree.
  EXPECT_EQ(wire.size() - kHeaderSize, request.bodyLength);
  const std::uint8_t* body = wire.data() + kHeaderSize;
  // Raw bodies are fed to the accumulator and finished, which is where the length and digest the
  // upload handler stores come from; they are never unscrambled.
  if (rule->body == RequestBody::kRaw) {
    request.raw.Add(body, wire.size() - kHeaderSize);
    request.raw.Finish();
  } else {
    request.body.assign(body, wire.data() + wire.size());
    // Other bodies arrive scrambled and are unscrambled in place before the handler sees them.
    UnscrambleBytes(request.body.data(), request.body.data(), request.body.size());
  }
  HandlerContext context{store, session, settings};
  return entry->handle(request, context);
}

struct ReplyCase {
  const char* name;
  Bytes request;
  // The expected reply bytes are compared with EncodeAnswer, so an empty vector here means the
  // handler answered nothing at once.
  Bytes reply;  // empty: no reply
  // True when the handler ends this connection or every session; the SetNetwork case expects it
  // through endEverySession.
  bool close = false;
};

class RequestHandlers : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(RequestHandlers, AnswerBytes) {
  const ReplyCase& c = GetParam();
  StateStore store;
  Session session;
  const Answer answer = Handle(c.request, store, session);
  EXPECT_EQ(EncodeAnswer(answer), c.reply);
  EXPECT_EQ(answer.close || answer.endEverySession, c.close);
}

// One hundred bytes is under the smallest image the firmware check accepts, so the answer is the
// size error rather than an edition check.
const Bytes kFirmwareTooSmall(100, 0xAB);

INSTANTIATE_TEST_SUITE_P(
    Table, RequestHandlers,
    ::testing::Values(
        ReplyCase{"LoginAccepted", Text(CMD_LOGIN, "admin", "admin"), Bare(CMD_LOGIN, 110)},
        ReplyCase{"LoginWrongPassword", Text(CMD_LOGIN, "admin", "nimda"), Bare(CMD_LOGIN, 0)},
        ReplyCase{"LoginIdCaseMatters", Text(CMD_LOGIN, "ADMIN", "admin"), Bare(CMD_LOGIN, 0)},
        ReplyCase{"SetAdmin", Text(CMD_SET_ADMIN, "root", "secret"), Bare(CMD_SET_ADMIN, kDeviceAccepted)},
        ReplyCase{"SetAdminEmptyPassword", Text(CMD_SET_ADMIN, "root", ""), Bare(CMD_SET_ADMIN, kFailed)},
        ReplyCase{"SetAdminEmptyId", Text(CMD_SET_ADMIN, "", "secret"), Bare(CMD_SET_ADMIN, kFailed)},
        ReplyCase{"EmptyViewIdList", Bare(CMD_GET_VIEWID_LIST), Bare(CMD_GET_VIEWID_LIST, 0)},
        ReplyCase{"EmptyWolTable", Bare(CMD_GET_WOL_TABLE), WithBody(CMD_GET_WOL_TABLE, 0, Bytes(kWolTableSize, 0))},
        ReplyCase{"WolCountAboveTable",
                  WithBody(CMD_SET_WOL_TABLE, static_cast<std::int32_t>(kWolEntries) + 1, Bytes(kWolTableSize, 0)),
                  Bare(CMD_SET_WOL_TABLE, kFailed)},
        ReplyCase{"WolCountNegative", WithBody(CMD_SET_WOL_TABLE, -1, Bytes(kWolTableSize, 0)),
                  Bare(CMD_SET_WOL_TABLE, kFailed)},
        ReplyCase{"WolFullTable",
                  WithBody(CMD_SET_WOL_TABLE, static_cast<std::int32_t>(kWolEntries), Bytes(kWolTableSize, 0)),
                  Bare(CMD_SET_WOL_TABLE, kDeviceAccepted)},
        ReplyCase{"NtpServer", Text(CMD_SET_NTP_SERVER, "pool.ntp.org"), Bare(CMD_SET_NTP_SERVER, kDeviceAccepted)},
        ReplyCase{"RegisterMac", Text(CMD_REGISTER_MAC, "00:11:22:33:44:55"), Bare(CMD_REGISTER_MAC, kDeviceAccepted)},
        ReplyCase{"SetNetworkEndsEverySession", WithBody(CMD_SET_NETWORK, 0, Bytes(kBlockSize, 0)), {}, true},
        ReplyCase{"OnlineUpdateRepliesLater", Bare(CMD_ONLINE_UPDATE), {}},
        ReplyCase{"UploadWeb", WithBody(CMD_UPLOAD_WEB, 3, {1, 2, 3}, false), Bare(CMD_UPLOAD_WEB, kDeviceAccepted)},
        ReplyCase{"FirmwareTooSmall", WithBody(CMD_UPLOAD_FIRMWARE, 100, kFirmwareTooSmall, false),
                  Bare(CMD_UPLOAD_FIRMWARE, kFirmwareSizeError)}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

TEST(RequestHandlerSession, RefusedLoginsSlowDownAndEndTheConnection) {
  StateStore store;
  Session session;
  // With a 50 ms step and three allowed failures, the refusals pause 50, 100 and 150 ms, and only
  // the third closes the connection.
  const HandlerSettings settings{.viewIdCapacity = 10, .loginDelayMs = 50, .maxLoginFailures = 3};
  for (int refusal = 1; refusal <= 3; ++refusal) {
    const Answer a = Handle(Text(CMD_LOGIN, "admin", "wrong"), store, session, settings);
    EXPECT_EQ(EncodeAnswer(a), Bare(CMD_LOGIN, 0));
    // The pause grows with each refusal on the same session: refusal 2 gives 2 × 50 = 100 ms.
    EXPECT_EQ(a.pause, std::chrono::milliseconds(50 * refusal));
    EXPECT_EQ(a.close, refusal == 3);
    EXPECT_FALSE(session.loggedIn);
  }
}

TEST(RequestHandlerSession, AcceptedLoginForgetsEarlierRefusals) {
  StateStore store;
  Session session;
  const HandlerSettings settings{.viewIdCapacity = 42};
  Handle(Text(CMD_LOGIN, "admin", "wrong"), store, session, settings);
  const Answer a = Handle(Text(CMD_LOGIN, "admin", "admin"), store, session, settings);
  // The accepted value is the view ID capacity plus 100 in these tests: capacity 42 gives 142, the
  // default gives 110.
  EXPECT_EQ(EncodeAnswer(a), Bare(CMD_LOGIN, 142));
  EXPECT_TRUE(session.loggedIn);
  // A successful login clears the refusal count, so a later wrong password starts again from the
  // first pause.
  EXPECT_EQ(session.refusedLogins, 0);
}

TEST(RequestHandlerState, SetAdminIsWhatTheNextLoginChecks) {
  StateStore store;
  Session session;
  EXPECT_EQ(EncodeAnswer(Handle(Text(CMD_SET_ADMIN, "root", "secret"), store, session)), Bare(CMD_SET_ADMIN, kDeviceAccepted));
  // The same store serves every session, so once SetAdmin replaced the account the old admin/admin
  // pair is refused.
  EXPECT_EQ(EncodeAnswer(Handle(Text(CMD_LOGIN, "admin", "admin"), store, session)), Bare(CMD_LOGIN, 0));
  Session fresh;
  // A fresh session shows the new pair is checked against the store, not anything kept in the
  // first session.
  EXPECT_EQ(EncodeAnswer(Handle(Text(CMD_LOGIN, "root", "secret"), store, fresh)), Bare(CMD_LOGIN, 110));
}

TEST(RequestHandlerState, SecondMacRegistrationIsRefused) {
  StateStore store;
  Session session;
  EXPECT_EQ(EncodeAnswer(Handle(Text(CMD_REGISTER_MAC, "00:11:22:33:44:55"), store, session)),
            Bare(CMD_REGISTER_MAC, kDeviceAccepted));
  EXPECT_EQ(EncodeAnswer(Handle(Text(CMD_REGISTER_MAC, "00:11:22:33:44:55"), store, session)),
            Bare(CMD_REGISTER_MAC, kMacAlreadyRegistered));
}

TEST(RequestHandlerState, ViewIdTableComesBackAsSent) {
  StateStore store;
  Session session;
  // The pattern i × 7 wraps at 256, which makes neighbouring bytes differ so a shifted record
  // would not read back equal.
  Bytes table(ViewIdTableLength(2));
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(i * 7);
  EXPECT_EQ(EncodeAnswer(Handle(WithBody(CMD_SET_VIEWID_LIST, 2, table), store, session)),
            Bare(CMD_SET_VIEWID_LIST, kDeviceAccepted));
  EXPECT_EQ(EncodeAnswer(Handle(Bare(CMD_GET_VIEWID_LIST), store, session)), WithBody(CMD_GET_VIEWID_LIST, 2, table));
}

TEST(RequestHandlerState, UploadIsSummarisedByLengthAndDigest) {
  StateStore store;
  Session session;
  const Bytes file = {'a', 'b', 'c'};
  Handle(WithBody(CMD_UPLOAD_WEB, 3, file, false), store, session);
  EXPECT_EQ(store.state.lastUploadCode, CMD_UPLOAD_WEB);
  EXPECT_EQ(store.state.lastUploadLength, 3u);
  EXPECT_EQ(store.state.lastUploadSha256,
            QCryptographicHash::hash("abc", QCryptographicHash::Sha256).toHex().toStdString());
}

TEST(RequestHandlerState, StateFileThatCannotBeWrittenFailsTheChange) {
  StateStore store;
  // The directory does not exist, so saving the state file fails, and the change must be refused
  // and the in-memory value left as before.
  store.file = "/nonexistent-directory/state.json";
  Session session;
  const std::string before = store.state.ntpServer;
  EXPECT_EQ(EncodeAnswer(Handle(Text(CMD_SET_NTP_SERVER, "time.example.org"), store, session)),
            Bare(CMD_SET_NTP_SERVER, kFailed));
  EXPECT_EQ(store.state.ntpServer, before);
}

TEST(RequestHandlerLater, UpdatesQueueTheirStagesWithTheNoRoomAnswer) {
  StateStore store;
  Session session;
  const HandlerSettings settings{.updateStepMs = 10};
  const Answer online = Handle(Bare(CMD_ONLINE_UPDATE), store, session, settings);
  // An online update queues nine stages, stage n after n × 10 ms with value n, so the last one is
  // stage 8 at 80 ms.
  ASSERT_EQ(online.later.size(), 9u);
  for (std::size_t stage = 0; stage < online.later.size(); ++stage) {
    EXPECT_EQ(online.later[stage].first, std::chrono::milliseconds(10 * stage));
    EXPECT_EQ(online.later[stage].second, static_cast<std::int32_t>(stage));
  }
  EXPECT_EQ(online.code, CMD_ONLINE_UPDATE);
  // The immediate answer carries the no-room code while the stages follow later.
  EXPECT_EQ(online.value, kUpdateServerUnreachable);
  const Answer firmware = Handle(Bare(CMD_FIRMWARE_UPDATE), store, session, settings);
  ASSERT_EQ(firmware.later.size(), 1u);
  // A firmware update queues a single stage, value 0, one step later.
  EXPECT_EQ(firmware.later[0], std::make_pair(std::chrono::milliseconds(10), 0));
  EXPECT_EQ(firmware.value, kUpdateServerUnreachable);
}

TEST(RequestHandlerTable, EveryRequestOfTheCatalogueHasAHandler) {
  for (const RequestRule& rule : RequestTable()) EXPECT_NE(FindHandler(rule.code), nullptr) << int(rule.code);
  // CMD_DEVICE_NOTICE is a frame the device sends unasked, so no request handler may claim it.
  EXPECT_EQ(FindHandler(CMD_DEVICE_NOTICE), nullptr);
}

}  // namespace
}  // namespace kolmara::device
