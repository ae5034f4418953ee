// Feeds arbitrary client streams to the substitute device's request reader
// and handlers, over one end of a socket pair served on this thread. The
// first byte picks how the rest is taken: bit 0, as plain frames that are
// scrambled first (so bodies decode); bit 1, behind a login the device
// accepts (so every handler is reachable). Checks that every reply is a
// whole frame of a code the client knows, with the body its header
// prescribes, and that whatever the stream changed leaves a state whose
// texts and counts fit their fields and tables and that saves and loads
// back unchanged.
#include <sys/socket.h>

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "device/device_state.h"
#include "device/state_file.h"
#include "device/sim_device.h"
#include "protocol/catalogue.h"
#include "protocol/frame.h"
#include "protocol/scrambler.h"

namespace {

using namespace kolmara;
using namespace kolmara::device;

#define CHECK(condition)                \
  do {                                  \
    if (!(condition)) __builtin_trap(); \
  } while (0)

// Bodies made up per input (a short body is stretched to what its code
// prescribes): one Wake-on-LAN table, or text bodies and blocks. A view-ID
// table with records (39 KB and more) is reached only by an input that
// carries it; scrambling one for every input and unscrambling it again in
// the device held the rate far below what fuzzing needs.
constexpr std::size_t kMadeUpBudget = kWolTableSize + 2 * kBlockSize;
// What a socket pair takes without a reader on this system, with room to
// spare; longer streams are not tried.
constexpr std::size_t kMaxStream = 160 * 1024;
// Replies beyond this may have filled the socket, where the device drops the
// client mid-frame; below it every reply must be whole.
constexpr std::size_t kWholeRepliesBelow = 64 * 1024;

void AppendFrame(std::vector<std::uint8_t>& wire, std::uint8_t code, std::int32_t value,
                 std::vector<std::uint8_t> body) {
  const std::vector<std::uint8_t> frame = EncodeFrame(code, value, body.data(), body.size());
  wire.insert(wire.end(), frame.begin(), frame.end());
}

std::vector<std::uint8_t> LoginFrame() {
  std::vector<std::uint8_t> body(kTextBodySize, 0);
  std::memcpy(&body[kTextBodyFirstOffset], "admin", 5);
  std::memcpy(&body[kTextBodySecondOffset], "admin", 5);
  std::vector<std::uint8_t> wire;
  AppendFrame(wire, CMD_LOGIN, static_cast<std::int32_t>(kTextBodySize), body);
  return wire;
}

// Requests per plain input. Every change the device takes copies its whole
// state (198 KB of tables) before it commits, so long runs of changes held
// the rate far down; a connection's handling does not depend on more.
constexpr int kMaxFrames = 16;

// Plain input: [code][value LE 4][body length LE 2][body ...] repeated.
void ScrambleFrames(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& wire) {
  std::size_t madeUp = 0, at = 0;
  for (int frames = 0; frames < kMaxFrames && at + 7 <= size; ++frames) {
    const std::uint8_t code = data[at];
    std::int32_t value;
    std::memcpy(&value, data + at + 1, 4);
    std::size_t length = data[at + 5] | (std::size_t{data[at + 6]} << 8);
    at += 7;
    if (const RequestRule* rule = FindRequestRule(code); rule && rule->body != RequestBody::kRaw) {
      const std::uint64_t want = RequestBodyLength(*rule, value);
      if (length == 0 && want <= kMadeUpBudget - madeUp) length = static_cast<std::size_t>(want);
    }
    const std::size_t have = std::min(length, size - at);
    if (length - have > kMadeUpBudget - madeUp) length = have;
    madeUp += length - have;
    std::vector<std::uint8_t> body(length);
    if (have) std::memcpy(body.data(), data + at, have);
    at += have;
    AppendFrame(wire, code, value, std::move(body));
  }
}

void CheckText(const std::string& text, std::size_t room) {
  CHECK(text.size() + 1 <= room);
  CHECK(text.find('\0') == std::string::npos);
}

void CheckFits(const DeviceState& s) {
  CheckText(s.adminId, kTextBodyFirstRoom);
  CheckText(s.adminPassword, kTextBodySecondRoom);
  CheckText(s.ntpServer, NetworkSettingsBlock::kNtpServerWidth);
  CheckText(s.company, DeviceInfoBlock::kCompanyWidth);
  CheckText(s.ddnsName, DeviceInfoBlock::kDdnsNameWidth);
  CheckText(s.email, DeviceInfoBlock::kEmailWidth);
  CHECK(!s.adminId.empty() && !s.adminPassword.empty());
  CHECK(s.viewIdCount >= 0 && static_cast<std::size_t>(s.viewIdCount) <= kViewIdStoreSlots);
  CHECK(s.wolCount >= 0 && static_cast<std::size_t>(s.wolCount) <= kWolEntries);
  CHECK(s.viewIdTable.size() == kViewIdStoreBytes);
  CHECK(s.wolTable.size() == kWolTableSize);
}

auto Fields(const DeviceState& s) {
  return std::tie(s.adminId, s.adminPassword, s.company, s.ddnsName, s.email, s.ntpServer, s.viewIdCount,
                  s.wolCount, s.macRegistered, s.ddnsRegistered, s.connectionLimit, s.blankMode);
}
bool SameFields(const DeviceState& a, const DeviceState& b) {
  return Fields(a) == Fields(b) && a.network.bytes == b.network.bytes;
}
bool SameTexts(const DeviceState& a, const DeviceState& b) {
  return std::tie(a.adminId, a.adminPassword, a.company, a.ddnsName, a.email, a.ntpServer) ==
         std::tie(b.adminId, b.adminPassword, b.company, b.ddnsName, b.email, b.ntpServer);
}
// Whether a stream changed anything that is saved; the save and load check
// runs only then.
bool Changed(const DeviceState& a, const DeviceState& b) {
  return !SameFields(a, b) || a.viewIdTable != b.viewIdTable || a.wolTable != b.wolTable;
}

std::vector<std::uint8_t> ReadAll(int s) {
  std::vector<std::uint8_t> out;
  std::uint8_t buffer[65536];
  for (;;) {
    const long r = ::recv(s, buffer, sizeof buffer, MSG_DONTWAIT);
    if (r <= 0) return out;
    out.insert(out.end(), buffer, buffer + r);
  }
}

void CheckReplies(const std::vector<std::uint8_t>& replies) {
  std::size_t at = 0;
  while (at + kHeaderSize <= replies.size()) {
    const FrameHeader h = DecodeHeader(&replies[at]);
    const ReplyRule* rule = FindReplyRule(h.code);
    CHECK(rule != nullptr);  // the device answers only with codes a client reads
    const std::uint64_t length = ReplyBodyLength(*rule, h.value);
    at += kHeaderSize;
    if (length > replies.size() - at) {
      CHECK(replies.size() >= kWholeRepliesBelow);
      return;
    }
    at += static_cast<std::size_t>(length);
  }
  CHECK(at == replies.size() || replies.size() >= kWholeRepliesBelow);
}

}  // namespace

// Shorter allocation stacks: recording 30 frames for each of the many
// allocations a connection makes took a tenth of the time. Reports still
// show where an access went wrong, and 8 frames of where memory came from.
extern "C" const char* __asan_default_options() { return "malloc_context_size=8"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::vector<std::uint8_t> wire;
  if (data[0] & 2) wire = LoginFrame();
  if (data[0] & 1)
    ScrambleFrames(data + 1, size - 1, wire);
  else
    wire.insert(wire.end(), data + 1, data + size);
  if (wire.size() > kMaxStream) return 0;

  // One device for every input while the inputs change nothing, a new one
  // after an input that did: a device per input, or putting the state back
  // by copies, spent most of the time faulting in fresh 198 KB tables.
  // Nothing else of a device outlives a connection, as its update queue has
  // no room (every update request gets the device's "cannot reach the
  // update server" answer, the same for every input).
  static SimConfig config = [] {
    SimConfig c;
    c.loginDelayMs = 0;   // refusals answered at once
    c.sendTimeoutMs = 1;  // a full socket drops the client at once
    c.loginTimeoutMs = 1000;
    c.maxQueuedReplies = 0;
    return c;
  }();
  static std::unique_ptr<SimDevice> device = std::make_unique<SimDevice>(config);
  static const DeviceState before = device->State();
  const std::uint64_t uploadedBefore = device->UploadedBytes();

  int pair[2];
  CHECK(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0);
  int big = static_cast<int>(kMaxStream) * 2;
  ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  ::setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  // Never waits: where the pair holds less than hoped, the stream is cut.
  (void)net::SendAll(pair[0], wire.data(), wire.size(), {.stall = std::chrono::milliseconds(0)});
  ::shutdown(pair[0], SHUT_WR);
  device->ServeOnThisThread(pair[1]);  // closes its end
  CheckReplies(ReadAll(pair[0]));
  ::close(pair[0]);

  CHECK(device->UploadedBytes() - uploadedBefore <= wire.size());
  bool changed = false;
  QByteArray saved;
  device->ReadState([&](const DeviceState& after) {
    CheckFits(after);
    changed = Changed(after, before);
    // Texts are what may not survive a save (code pages); numbers, flags
    // and tables are checked above, and the tables' round trip is the state
    // loader target's (saving 198 KB per input held the rate at a few
    // hundred).
    if (!SameTexts(after, before)) saved = StateToJson(after, /*withTables=*/false);
  });
  if (!saved.isEmpty()) {
    // Saved and loaded again, every field is the same.
    std::string error;
    const std::optional<DeviceState> reloaded = StateFromJson(saved, before, &error);
    CHECK(reloaded.has_value());
    CheckFits(*reloaded);
    CHECK(StateToJson(*reloaded, false) == saved);
  }
  if (changed) device = std::make_unique<SimDevice>(config);  // the next input meets a device as new
  return 0;
}
