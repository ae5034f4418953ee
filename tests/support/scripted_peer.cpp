/*
 * A loopback TCP peer for tests. The constructor listens on a port the system picks and starts one
 * thread that serves clients one at a time. Each connection is either parsed into request frames
 * that a script answers, or read as raw bytes: in chunks, one byte per 50 ms, or not at all until
 * hung up. The test thread and the accept thread share the received bytes, the frames and the
 * connection flags under m_mutex, with m_cv signalling changes. m_clientMutex guards the client
 * socket, and m_sendMutex keeps a send and the socket's closing apart.
 */
#include "tests/support/scripted_peer.h"

#include <cstring>

#include "protocol/catalogue.h"
#include "protocol/frame.h"
#include "protocol/scrambler.h"

namespace kolmara::test {
namespace {

// A request body larger than this ends the connection instead of being
// allocated: a header's value alone must not make the peer take gigabytes.
constexpr std::uint64_t kMaxRequestBody = 64u << 20;

// Binding port 0 lets the system choose a free port, which getsockname reads back into *port; on
// any failure the socket is closed and *port is left untouched.
net::Socket ListenLoopback(int backlog, std::uint16_t* port) {
  net::Socket s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == net::kInvalidSocket) return s;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, backlog) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    net::Close(s);
    return net::kInvalidSocket;
  }
  *port = ntohs(addr.sin_port);
  return s;
}

// Empty when the body cannot hold the whole field; otherwise the text ends at the first NUL or
// after `room` bytes, so a field of 8 with no NUL gives 8 characters.
std::string TextAt(const Bytes& body, std::size_t offset, std::size_t room) {
  if (body.size() < offset + room) return {};
  const char* p = reinterpret_cast<const char*>(body.data() + offset);
  return std::string(p, strnlen(p, room));
}

}  // namespace

std::string PeerFrame::FirstText() const { return TextAt(body, kTextBodyFirstOffset, kTextBodyFirstRoom); }
std::string PeerFrame::SecondText() const { return TextAt(body, kTextBodySecondOffset, kTextBodySecondRoom); }

ScriptedPeer::ScriptedPeer(Reading reading) : ScriptedPeer(reading, Script{}) {}
ScriptedPeer::ScriptedPeer(Script script) : ScriptedPeer(Reading::kBytes, std::move(script)) {}

// Whether frames are parsed is fixed here by whether a script was given; SetScript later changes
// only the replies. If listening fails, no thread starts.
ScriptedPeer::ScriptedPeer(Reading reading, Script script)
    : m_reading(reading), m_framed(static_cast<bool>(script)), m_script(std::move(script)) {
  m_listen = ListenLoopback(4, &m_port);
  if (m_listen != net::kInvalidSocket) m_thread = std::thread(&ScriptedPeer::AcceptLoop, this);
}

// The stop flag comes first, so the loop accepts no further client. Shutdown wakes a blocked
// accept, and CloseClient wakes a read or AwaitClose. The listening socket is closed only after
// the join.
ScriptedPeer::~ScriptedPeer() {
  m_stop = true;
  if (m_listen != net::kInvalidSocket) net::Shutdown(m_listen);  // a blocked accept returns
  CloseClient();
  if (m_thread.joinable()) m_thread.join();
  if (m_listen != net::kInvalidSocket) net::Close(m_listen);
}

void ScriptedPeer::SetScript(Script script) {
  std::lock_guard lock(m_mutex);
  m_script = std::move(script);
}

// A second client waits in the backlog until the current one ends. The flags are reset on each
// accept, but received bytes and frames build up across connections.
void ScriptedPeer::AcceptLoop() {
  while (!m_stop.load()) {
    const net::Socket client = ::accept(m_listen, nullptr, nullptr);
    if (client == net::kInvalidSocket) return;
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    {
      // Checked under the lock that CloseClient takes: a client accepted
      // while the peer is being destroyed is never served.
      std::lock_guard lock(m_clientMutex);
      if (m_stop.load()) {
        net::Close(client);
        return;
      }
      m_client = client;
    }
    ++m_connections;
    {
      std::lock_guard lock(m_mutex);
      m_connected = true;
      m_ended = false;
      m_hangUp = false;
    }
    m_cv.notify_all();

    if (m_framed)
      ReadFrames(client);
    else if (m_reading != Reading::kNothing)
      ReadBytes(client, m_reading == Reading::kDripping);
    else
      AwaitClose();

    {
      // Taken in the same order as in Send, so no send is still writing to the socket when it is
      // closed here.
      std::lock_guard send(m_sendMutex);
      std::lock_guard lock(m_clientMutex);
      m_client = net::kInvalidSocket;
      net::Close(client);
    }
    {
      // Setting m_ended wakes WaitReceived and WaitConnectionEnded.
      std::lock_guard lock(m_mutex);
      m_connected = false;
      m_ended = true;
    }
    m_cv.notify_all();
  }
}

void ScriptedPeer::Record(const std::uint8_t* bytes, std::size_t length) {
  {
    std::lock_guard lock(m_mutex);
    m_received.insert(m_received.end(), bytes, bytes + length);
  }
  m_cv.notify_all();
}

// Ends on an error, on the client closing, or on stop; each chunk is recorded as soon as it is
// read.
void ScriptedPeer::ReadBytes(net::Socket client, bool drip) {
  std::vector<std::uint8_t> buffer(drip ? 1 : 65536);
  // A drip would take minutes over what is queued after a shutdown.
  while (!m_stop.load()) {
    const long r = net::RecvSome(client, buffer.data(), buffer.size());
    if (r <= 0) return;
    Record(buffer.data(), static_cast<std::size_t>(r));
    if (drip) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Keeps the connection open without reading until CloseClient or destruction.
void ScriptedPeer::AwaitClose() {
  std::unique_lock lock(m_mutex);
  m_cv.wait(lock, [&] { return m_hangUp || m_stop.load(); });
}

// The recorded bytes are as they came off the wire, while the body kept in the frame is
// unscrambled unless its rule is raw. An unknown code has no body. The script is copied under the
// lock, so SetScript cannot swap it during the call, and it runs outside the lock. A missing reply
// list or a failed send ends the connection.
void ScriptedPeer::ReadFrames(net::Socket client) {
  for (;;) {
    std::uint8_t wire[kHeaderSize];
    if (!net::ReceiveExactly(client, wire, sizeof wire)) return;
    Record(wire, sizeof wire);
    const FrameHeader h = DecodeHeader(wire);
    PeerFrame frame{h.code, h.value, {}};
    const RequestRule* rule = FindRequestRule(h.code);
    const std::uint64_t length = rule ? RequestBodyLength(*rule, h.value) : 0;
    // 64u << 20 is 67,108,864 bytes.
    if (length > kMaxRequestBody) return;
    frame.body.resize(static_cast<std::size_t>(length));
    if (length > 0) {
      if (!net::ReceiveExactly(client, frame.body.data(), frame.body.size())) return;
      Record(frame.body.data(), frame.body.size());
      if (rule->body != RequestBody::kRaw) UnscrambleBytes(frame.body.data(), frame.body.data(), frame.body.size());
    }
    Script script;
    {
      std::lock_guard lock(m_mutex);
      m_frames.push_back(frame);
      script = m_script;
    }
    m_cv.notify_all();
    const auto replies = script(frame);
    if (!replies) return;
    for (const PeerReply& r : *replies)
      if (!Send(EncodeFrame(r.code, r.value, r.body.data(), r.body.size()))) return;
  }
}

bool ScriptedPeer::WaitConnected(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  return m_cv.wait_for(lock, timeout, [&] { return m_connected; });
}

// The client is read under its own mutex, while m_sendMutex is held across the write. Returns
// false when no client is connected.
bool ScriptedPeer::Send(const Bytes& bytes) {
  std::lock_guard send(m_sendMutex);
  net::Socket client;
  {
    std::lock_guard lock(m_clientMutex);
    client = m_client;
  }
  return client != net::kInvalidSocket && net::SendAll(client, bytes.data(), bytes.size());
}

// Each byte is a separate send followed by a 50 µs pause, so the reply can arrive split across
// reads; stops at the first failure.
bool ScriptedPeer::SendByteByByte(const Bytes& bytes) {
  for (std::uint8_t b : bytes) {
    if (!Send(Bytes{b})) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return true;
}

// The socket is shut down rather than closed: the accept thread still owns it and closes it once
// its pending read returns. m_hangUp releases AwaitClose.
void ScriptedPeer::CloseClient() {
  {
    std::lock_guard lock(m_clientMutex);
    if (m_client != net::kInvalidSocket) net::Shutdown(m_client);
  }
  {
    std::lock_guard lock(m_mutex);
    m_hangUp = true;
  }
  m_cv.notify_all();
}

Bytes ScriptedPeer::Received() const {
  std::lock_guard lock(m_mutex);
  return m_received;
}

// Returns whatever has arrived once `count` is reached, the connection has ended, or the timeout
// passes; the caller checks the size.
Bytes ScriptedPeer::WaitReceived(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  m_cv.wait_for(lock, timeout, [&] { return m_received.size() >= count || m_ended; });
  return m_received;
}

// nullopt only on timeout; m_ended stays true after a connection ends until the next accept resets
// it.
std::optional<Bytes> ScriptedPeer::WaitConnectionEnded(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  if (!m_cv.wait_for(lock, timeout, [&] { return m_ended; })) return std::nullopt;
  return m_received;
}

std::vector<PeerFrame> ScriptedPeer::Frames() const {
  std::lock_guard lock(m_mutex);
  return m_frames;
}

std::vector<std::uint8_t> ScriptedPeer::Codes() const {
  std::vector<std::uint8_t> codes;
  for (const PeerFrame& f : Frames()) codes.push_back(f.code);
  return codes;
}

// An empty reply list keeps the connection open, while HangUp's nullopt closes it after the first
// request.
ScriptedPeer::Script ScriptedPeer::Silent() {
  return [](const PeerFrame&) { return std::optional(std::vector<PeerReply>{}); };
}

ScriptedPeer::Script ScriptedPeer::HangUp() {
  return [](const PeerFrame&) -> std::optional<std::vector<PeerReply>> { return std::nullopt; };
}

// A login is answered with `value`, or left unanswered when `value` is absent; every other frame
// goes to `next`.
ScriptedPeer::Script ScriptedPeer::AnswerLoginThen(std::optional<std::int32_t> value, Script next) {
  return [value, next = std::move(next)](const PeerFrame& f) -> std::optional<std::vector<PeerReply>> {
    if (f.code != CMD_LOGIN) return next(f);
    if (!value) return std::vector<PeerReply>{};
    return std::vector<PeerReply>{{CMD_LOGIN, *value, {}}};
  };
}

// An info request gets value 0 with kBlockSize zero bytes; any other code gets no reply.
ScriptedPeer::Script ScriptedPeer::AnswerInfo() {
  return [](const PeerFrame& f) -> std::optional<std::vector<PeerReply>> {
    if (f.code != CMD_GET_INFO) return std::vector<PeerReply>{};
    return std::vector<PeerReply>{{CMD_GET_INFO, 0, Bytes(kBlockSize, 0)}};
  };
}

// The port was free a moment ago and nothing listens on it now; 0 when listening failed.
std::uint16_t ClosedLoopbackPort() {
  std::uint16_t port = 0;
  const net::Socket s = ListenLoopback(1, &port);
  if (s != net::kInvalidSocket) net::Close(s);
  return port;
}

HangingListener::HangingListener() {
  // A backlog of 0 holds one connection; with it taken by the filler, later
  // SYNs are dropped and a further connect keeps retrying.
  m_listen = ListenLoopback(0, &m_port);
  if (m_listen == net::kInvalidSocket) return;
  m_filler = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(m_port);
  // When the filler cannot connect, the port reads 0.
  if (::connect(m_filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) m_port = 0;
}

HangingListener::~HangingListener() {
  if (m_filler != net::kInvalidSocket) net::Close(m_filler);
  if (m_listen != net::kInvalidSocket) net::Close(m_listen);
}

}  // namespace kolmara::test
