#include "connection/my_socket.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "connection/conversions.h"
#include "connection/global_data.h"
#include "connection/host_lookup.h"
#include "connection/reply_reader.h"
#include "protocol/catalogue.h"
#include "protocol/scrambler.h"

namespace kolmara {
namespace {

class SocketSource : public IByteSource {
 public:
  explicit SocketSource(net::Socket s) : m_socket(s) {}
  bool ReceiveExactly(std::uint8_t* buffer, std::size_t length) override {
    return net::ReceiveExactly(m_socket, buffer, length);
  }

 private:
  net::Socket m_socket;
};

#ifndef _WIN32
// Non-blocking connect polled in short slices, so that an abort or a
// deadline takes effect without waiting for the system's own time-out.
ConnectError ConnectWithin(net::Socket s, const sockaddr* addr, socklen_t len, std::chrono::milliseconds timeout,
                           const std::atomic<bool>& abort) {
  const int flags = fcntl(s, F_GETFL, 0);
  fcntl(s, F_SETFL, flags | O_NONBLOCK);
  int rc = ::connect(s, addr, len);
  if (rc != 0 && errno != EINPROGRESS) return ConnectError::kConnect;
  if (rc != 0) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (abort.load()) return ConnectError::kAborted;
      int slice = 50;
      if (timeout.count() >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return ConnectError::kTimeout;
        slice = static_cast<int>(std::min<long long>(slice, left.count()));
      }
      pollfd p{s, POLLOUT, 0};
      rc = ::poll(&p, 1, slice);
      if (rc < 0 && errno != EINTR) return ConnectError::kConnect;
      if (rc > 0) break;
    }
    int err = 0;
    socklen_t errLen = sizeof err;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &errLen) != 0 || err != 0) return ConnectError::kConnect;
  }
  fcntl(s, F_SETFL, flags);
  return ConnectError::kNone;
}
#else
// The same on Winsock. select, not WSAPoll: WSAPoll does not report a
// refused connect on every Windows, and the wait would last the slice loop.
ConnectError ConnectWithin(net::Socket s, const sockaddr* addr, int len, std::chrono::milliseconds timeout,
                           const std::atomic<bool>& abort) {
  u_long nonBlocking = 1;
  ioctlsocket(s, FIONBIO, &nonBlocking);
  if (::connect(s, addr, len) != 0) {
    if (WSAGetLastError() != WSAEWOULDBLOCK) return ConnectError::kConnect;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (abort.load()) return ConnectError::kAborted;
      long long slice = 50;
      if (timeout.count() >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return ConnectError::kTimeout;
        slice = std::min<long long>(slice, left.count());
      }
      fd_set writable, failed;
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_SET(s, &writable);
      FD_SET(s, &failed);
      timeval wait{0, static_cast<long>(slice * 1000)};
      const int rc = select(0, nullptr, &writable, &failed, &wait);
      if (rc < 0 || FD_ISSET(s, &failed)) return ConnectError::kConnect;
      if (rc > 0) break;
    }
  }
  nonBlocking = 0;
  ioctlsocket(s, FIONBIO, &nonBlocking);
  return ConnectError::kNone;
}
#endif

}  // namespace

CMySocket::CMySocket(CGlobalData* store)
    : m_pStore(store), m_pSendArea(new std::uint8_t[kViewIdStoreBytes]()) {
  // A failed start is not reported here: the connect that follows fails.
  m_bSocketLayer = net::StartUp();
}

CMySocket::~CMySocket() {
  Disconnect();
  JoinFinishedThread();
  if (m_bSocketLayer) net::CleanUp();
}

void CMySocket::JoinFinishedThread() {
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
  const net::Socket s = m_socket.exchange(net::kInvalidSocket);
  if (s != net::kInvalidSocket) {
    std::lock_guard send(m_sendMutex);
    net::Close(s);
  }
}

int CMySocket::Connect(INotifyTarget* target, const QString& host, int port, std::chrono::milliseconds timeout) {
  std::lock_guard life(m_lifeMutex);
  if (m_bConnected.load()) {
    m_lastConnectError = ConnectError::kAlreadyConnected;
    return 0;
  }
  // A connection the device ended leaves a finished thread and an open socket.
  JoinFinishedThread();
  // An abort asked for before this attempt began still counts; it is used
  // up when the attempt ends, however it ends.
  struct AbortUsedUp {
    std::atomic<bool>& flag;
    ~AbortUsedUp() { flag = false; }
  } abortUsedUp{m_bAbortConnect};
  SetNotifyWindow(target);
  m_nPort = port;
  m_bStop = false;

  auto fail = [&](ConnectError e, net::Socket s) {
    if (s != net::kInvalidSocket) net::Close(s);
    m_lastConnectError = e;
    return 0;
  };

  net::Socket s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == net::kInvalidSocket) return fail(ConnectError::kSocket, s);
  int one = 1;
  if (setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one) != 0)
    return fail(ConnectError::kOption, s);

  const QByteArray name = WideToAnsiBytes(host);
  if (static_cast<std::size_t>(name.size()) > kMaxHostBytes) return fail(ConnectError::kHostTooLong, s);

  const auto start = std::chrono::steady_clock::now();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (IsHostName(host)) {
    // Looked up apart from this thread, so that an abort or the deadline
    // also ends a lookup the system's resolver would drag out.
    const LookupResult found = LookUpHost(name.toStdString(), timeout, &m_bAbortConnect,
                                          m_lookup ? m_lookup : NameLookup(SystemNameLookup));
    switch (found.status) {
      case LookupStatus::kOk: break;
      case LookupStatus::kFailed: return fail(ConnectError::kResolve, s);
      case LookupStatus::kTimedOut: return fail(ConnectError::kTimeout, s);
      case LookupStatus::kAbandoned: return fail(ConnectError::kAborted, s);
    }
    addr.sin_addr.s_addr = inet_addr(found.address.c_str());
  } else {
    // inet_addr's reading on purpose: "10.1" is 10.0.0.1, and a rejected
    // text becomes 255.255.255.255, where the connect then fails.
    addr.sin_addr.s_addr = inet_addr(name.constData());
  }
  if (timeout.count() >= 0) {
    // One bound for the lookup and the connect together.
    timeout = std::max(std::chrono::milliseconds(1), timeout - std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                   std::chrono::steady_clock::now() - start));
  }

  const ConnectError e =
      ConnectWithin(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr, timeout, m_bAbortConnect);
  if (e != ConnectError::kNone) return fail(e, s);

  m_socket = s;
  m_bConnected = true;
  m_lastConnectError = ConnectError::kNone;
  m_thread = std::thread(&CMySocket::ReceiveThread, this);
  return 1;
}

void CMySocket::AbortConnect() { m_bAbortConnect = true; }

void CMySocket::Disconnect() {
  std::lock_guard life(m_lifeMutex);
  m_bConnected = false;
  m_bStop = true;
  const net::Socket s = m_socket.load();
  // Shutting the socket down wakes a recv blocked in the receive thread and a
  // send blocked on a peer that stopped reading.
  if (s != net::kInvalidSocket) net::Shutdown(s);
  JoinFinishedThread();
}

void CMySocket::SetNotifyWindow(INotifyTarget* target) {
  std::lock_guard lock(m_notifyMutex);
  m_pNotify = target;
}

void CMySocket::PostNotification(Notification n) {
  std::lock_guard lock(m_notifyMutex);
  if (m_pNotify) m_pNotify->Post(std::move(n));
}

bool CMySocket::WaitForRoom() {
  // Polled, not waited on: the target may be replaced or the connection
  // closed meanwhile, and neither must wait for this thread.
  for (;;) {
    {
      std::lock_guard lock(m_notifyMutex);
      if (!m_pNotify || !m_pNotify->Full()) return true;
    }
    if (m_bStop.load() || !m_bConnected.load()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void CMySocket::ReceiveThread() {
  DebugOutput("ClientThread for Manager started **&&&&&**............");
  SocketSource source(m_socket.load());
  while (!m_bStop.load() && m_bConnected.load()) {
    if (!WaitForRoom()) break;
    if (!ReadOneReply(source, *m_pStore, [this](Notification n) { PostNotification(std::move(n)); })) break;
    const auto pause = m_replyPause.load();
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
  }
  // The flag goes down before the notice, so a handler of 255 already sees
  // the connection closed. The socket itself is closed by the next Connect or
  // Disconnect, never here, so a sender on another thread cannot hit a
  // reused descriptor.
  m_bConnected = false;
  const net::Socket s = m_socket.load();
  if (s != net::kInvalidSocket) net::Shutdown(s);
  PostNotification(Notification{kNotifyConnectionEnded, 0, std::nullopt});
  DebugOutput("ClientThread for Manager exit *********............");
}

// A peer that takes nothing for the send limit has stopped reading. One that
// takes a byte now and then must still finish within the limit plus time for
// the `length` bytes, at a rate any link that still works manages.
net::SendOptions CMySocket::SendLimits(std::size_t length) const {
  const std::chrono::milliseconds limit = m_sendTimeout.load();
  return {.stall = limit,
          .deadline = std::chrono::steady_clock::now() + limit + std::chrono::milliseconds(length / kSlowestBytesPerMs)};
}

bool CMySocket::SendRequest(std::uint8_t code, std::int32_t value, const std::uint8_t* body, std::size_t length,
                            BodyEncoding encoding) {
  if (!m_bConnected.load()) return false;
  // Refused before anything is sent: a header without its body would leave
  // the device reading the next frame as the rest of this one.
  if (encoding == BodyEncoding::kScrambled && length > kViewIdStoreBytes) return false;
  bool ok;
  {
    std::unique_lock send(m_sendMutex, std::defer_lock);
    if (!LockUnlessUploading(send)) return false;
    const net::Socket s = m_socket.load();
    if (s == net::kInvalidSocket) return false;
    const WireHeader header = EncodeHeader(code, value);
    ok = net::SendAll(s, header.data(), header.size(), SendLimits(header.size()));
    if (ok && length > 0) {
      if (encoding == BodyEncoding::kScrambled) {
        // Every scrambled body fits the send area (512 view-ID records is the largest).
        ScrambleBytes(body, m_pSendArea.get(), length);
        ok = net::SendAll(s, m_pSendArea.get(), length, SendLimits(length));
      } else {
        ok = net::SendAll(s, body, length, SendLimits(length));
      }
    }
  }
  // A failed send, or one the peer did not take within the limit, ends the
  // connection: the frame may be half out, and the window learns of the end
  // through the notice the receive thread posts.
  if (!ok) Disconnect();
  return ok;
}

bool CMySocket::LockUnlessUploading(std::unique_lock<std::mutex>& send) {
  // A short frame holds the lock for as long as its own send limit at most;
  // an upload holds it for its whole length, which no caller waits out.
  while (!send.try_lock()) {
    if (m_nUploads.load() > 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool CMySocket::SendTextBody(std::uint8_t code, std::string_view first, std::string_view second) {
  if (!m_bConnected.load()) return false;
  const TextBodyResult r = BuildTextBody(first, second);
  if (!r.ok()) return false;
  return SendRequest(code, static_cast<std::int32_t>(kTextBodySize), r.body.data(), r.body.size(),
                     BodyEncoding::kScrambled);
}

bool CMySocket::SendLogin(std::string_view id, std::string_view password) {
  return SendTextBody(CMD_LOGIN, id, password);
}
bool CMySocket::RequestDeviceInfo() { return SendRequest(CMD_GET_INFO, 0, nullptr, 0, BodyEncoding::kScrambled); }
bool CMySocket::SendAdminAccount(std::string_view id, std::string_view password) {
  return SendTextBody(CMD_SET_ADMIN, id, password);
}
bool CMySocket::RequestViewIdList() {
  return SendRequest(CMD_GET_VIEWID_LIST, 101, nullptr, 0, BodyEncoding::kScrambled);
}
bool CMySocket::SendViewIdList(std::int32_t count, const std::uint8_t* records) {
  const std::uint64_t length = ViewIdTableLength(count);
  if (length > kViewIdStoreBytes) return false;  // more records than the store can hold
  if (length > 0 && !records) return false;
  return SendRequest(CMD_SET_VIEWID_LIST, count, records, static_cast<std::size_t>(length),
                     BodyEncoding::kScrambled);
}
bool CMySocket::RequestWolTable() { return SendRequest(CMD_GET_WOL_TABLE, 101, nullptr, 0, BodyEncoding::kScrambled); }
bool CMySocket::SendWolTable(std::int32_t count, const std::uint8_t* table) {
  if (!table) return false;
  return SendRequest(CMD_SET_WOL_TABLE, count, table, kWolTableSize, BodyEncoding::kScrambled);
}
bool CMySocket::RequestNetworkSettings() {
  return SendRequest(CMD_GET_NETWORK, 0, nullptr, 0, BodyEncoding::kScrambled);
}
bool CMySocket::SendNetworkSettings(const std::uint8_t* block368) {
  return SendRequest(CMD_SET_NETWORK, 0, block368, kBlockSize, BodyEncoding::kScrambled);
}
bool CMySocket::CheckDdnsId(std::string_view ddnsId, std::string_view macText) {
  return SendTextBody(CMD_CHECK_DDNS_ID, ddnsId, macText);
}
bool CMySocket::RegisterMac(std::string_view macText) { return SendTextBody(CMD_REGISTER_MAC, macText, {}); }
bool CMySocket::RegisterDdns(const std::uint8_t* block368) {
  return SendRequest(CMD_REGISTER_DDNS, static_cast<std::int32_t>(kTextBodySize), block368, kBlockSize,
                     BodyEncoding::kScrambled);
}
bool CMySocket::StartOnlineUpdate() {
  return SendRequest(CMD_ONLINE_UPDATE, 0, nullptr, 0, BodyEncoding::kScrambled);
}
bool CMySocket::StartFirmwareUpdate() {
  return SendRequest(CMD_FIRMWARE_UPDATE, 0, nullptr, 0, BodyEncoding::kScrambled);
}
bool CMySocket::UploadWebArchive(const std::uint8_t* bytes, std::size_t length) {
  if (length > static_cast<std::size_t>(INT32_MAX)) return false;  // the header value is the length
  return SendRequest(CMD_UPLOAD_WEB, static_cast<std::int32_t>(length), bytes, length, BodyEncoding::kRaw);
}
bool CMySocket::RequestServerTime() {
  return SendRequest(CMD_GET_SERVER_TIME, 0, nullptr, 0, BodyEncoding::kScrambled);
}
bool CMySocket::SetNtpServer(std::string_view server) { return SendTextBody(CMD_SET_NTP_SERVER, server, {}); }
bool CMySocket::UploadFirmware(const std::uint8_t* bytes, std::size_t length) {
  if (length > static_cast<std::size_t>(INT32_MAX)) return false;
  return SendRequest(CMD_UPLOAD_FIRMWARE, static_cast<std::int32_t>(length), bytes, length, BodyEncoding::kRaw);
}

bool CMySocket::SendRawStream(std::uint8_t code, std::int32_t length, const RawBodyReader& read,
                              const SentBytes& sent) {
  if (!m_bConnected.load() || length < 0 || !read) return false;
  bool ok;
  {
    // Announced before the lock is taken, so that a sender on another thread
    // (the window's) gives up at once instead of queueing behind the body.
    m_nUploads.fetch_add(1);
    struct UploadEnds {
      std::atomic<int>& count;
      ~UploadEnds() { count.fetch_sub(1); }
    } uploadEnds{m_nUploads};
    // Held for the whole body: a frame sent meanwhile by another thread
    // would land inside it and be taken for file bytes.
    std::lock_guard lock(m_sendMutex);
    const net::Socket s = m_socket.load();
    if (s == net::kInvalidSocket) return false;
    const WireHeader header = EncodeHeader(code, length);
    // Each piece under the rule of every send: a device that takes nothing of
    // it for the send limit ends the upload and the connection.
    ok = net::SendAll(s, header.data(), header.size(), SendLimits(header.size()));
    const std::size_t total = static_cast<std::size_t>(length);
    std::unique_ptr<std::uint8_t[]> chunk;
    if (ok && total > 0) chunk.reset(new (std::nothrow) std::uint8_t[std::min(total, kRawChunkSize)]);
    if (ok && total > 0 && !chunk) ok = false;
    std::size_t done = 0;
    while (ok && done < total) {
      const std::size_t n = std::min(total - done, kRawChunkSize);
      ok = read(chunk.get(), n) && net::SendAll(s, chunk.get(), n, SendLimits(n));
      if (ok) {
        done += n;
        if (sent) sent(done);
      }
    }
  }
  if (!ok) Disconnect();
  return ok;
}

}  // namespace kolmara
