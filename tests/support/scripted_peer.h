#pragma once
// A device on 127.0.0.1 for what the substitute device cannot be made to do:
// record the exact bytes or requests a client sends, answer with values the
// device never sends, stay silent, hang up, or not read at all. Shared by the
// core, client and widget tests; free of Qt and of any test framework, so a
// test asserts on what it returns. Every wait is bounded.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "connection/net_platform.h"

namespace kolmara::test {

using Bytes = std::vector<std::uint8_t>;

// A request as the peer read it: the header and, for the requests that carry
// one, the body unscrambled.
struct PeerFrame {
  std::uint8_t code = 0;
  std::int32_t value = 0;
  Bytes body;

  // The two texts of a text body (login, account, DDNS check ...).
  std::string FirstText() const;
  std::string SecondText() const;
};

// A reply to send: the body is given plain and scrambled on the way out.
struct PeerReply {
  std::uint8_t code = 0;
  std::int32_t value = 0;
  Bytes body;
};

class ScriptedPeer {
 public:
  // The answer to one request: the replies to send (an empty list sends
  // nothing), or nullopt to hang up.
  using Script = std::function<std::optional<std::vector<PeerReply>>(const PeerFrame&)>;

  enum class Reading {
    kBytes,    // records the bytes as they come, answers nothing
    kNothing,  // never reads: the client's sends fill the socket buffers
    kDripping, // records one byte every 50 ms: takes bytes, yet no frame in time
  };

  // Takes connections one after another until destroyed. Without a script
  // it records the bytes; with one it reads requests and answers them.
  explicit ScriptedPeer(Reading reading = Reading::kBytes);
  explicit ScriptedPeer(Script script);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  bool Listening() const { return m_port != 0; }
  std::uint16_t Port() const { return m_port; }
  std::string Host() const { return "127.0.0.1:" + std::to_string(m_port); }

  // Replaces the script; the next request read is answered by the new one.
  void SetScript(Script script);

  // Waits until a client is connected.
  bool WaitConnected(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Sends raw bytes to the connected client (a frame is built by the caller).
  [[nodiscard]] bool Send(const Bytes& bytes);
  // One byte per send with a pause between, so the client's reads return
  // short every time.
  [[nodiscard]] bool SendByteByByte(const Bytes& bytes);
  // The device going away: the client sees the end of the stream.
  void CloseClient();

  // Every byte received so far, over all connections.
  Bytes Received() const;
  // Waits until at least `count` bytes arrived or the connection ended.
  Bytes WaitReceived(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Waits until the current connection has ended; then every byte received.
  std::optional<Bytes> WaitConnectionEnded(std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // The requests read so far (with a script), over all connections.
  std::vector<PeerFrame> Frames() const;
  std::vector<std::uint8_t> Codes() const;
  int Connections() const { return m_connections.load(); }

  // Scripts the tests share. One that answers nothing at all:
  static Script Silent();
  // One that hangs up at the first request:
  static Script HangUp();
  // Answers the login with `value` (nullopt: never answers it), then hands
  // every other request to `next`.
  static Script AnswerLoginThen(std::optional<std::int32_t> value, Script next = Silent());
  // Answers the information request with a blank block, and nothing else.
  static Script AnswerInfo();

 private:
  ScriptedPeer(Reading reading, Script script);
  void AcceptLoop();
  void ReadBytes(net::Socket client, bool drip);
  void ReadFrames(net::Socket client);
  void AwaitClose();
  void Record(const std::uint8_t* bytes, std::size_t length);

  const Reading m_reading;
  const bool m_framed;
  net::Socket m_listen = net::kInvalidSocket;
  std::uint16_t m_port = 0;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_connections{0};

  mutable std::mutex m_mutex;  // everything below but the client socket
  std::condition_variable m_cv;
  Script m_script;
  Bytes m_received;
  std::vector<PeerFrame> m_frames;
  bool m_connected = false;
  bool m_ended = false;
  bool m_hangUp = false;

  // One send at a time, and the client socket is closed only under it, so a
  // send never hits a reused descriptor. The client mutex is never held
  // across a blocking call: CloseClient shuts a blocked send down with it.
  std::mutex m_sendMutex;
  std::mutex m_clientMutex;
  net::Socket m_client = net::kInvalidSocket;
};

// A loopback port on which nothing listens: bound, then released.
std::uint16_t ClosedLoopbackPort();

// A loopback listener whose accept queue is full: a connect to it hangs
// until it is given up. Keeps its sockets until destroyed.
class HangingListener {
 public:
  HangingListener();
  ~HangingListener();
  HangingListener(const HangingListener&) = delete;
  HangingListener& operator=(const HangingListener&) = delete;
  std::uint16_t Port() const { return m_port; }

 private:
  net::Socket m_listen = net::kInvalidSocket;
  net::Socket m_filler = net::kInvalidSocket;
  std::uint16_t m_port = 0;
};

}  // namespace kolmara::test
