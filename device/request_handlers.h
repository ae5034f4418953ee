#pragma once
// The substitute device's answers, apart from its transport: each request
// code has one handler that takes the decoded request, the connection's
// session and the device state and says what to answer. Handlers never touch
// a socket; the server (sim_device.cpp) reads requests, keeps the limits,
// queues the replies that come later and writes what a handler returns.
#include <QCryptographicHash>
#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "device/device_state.h"
#include "protocol/frame.h"

namespace kolmara::device {

// Largest raw upload (codes 20 and 41) a connection may announce; anything
// longer, or negative, closes that connection.
inline constexpr std::int64_t kMaxRawUpload = 128LL * 1024 * 1024;

// The device's state under its lock. A change goes to the state file first
// (when there is one): a change the file cannot take is dropped, so a failure
// is never answered as success.
struct StateStore {
  mutable std::mutex mutex;
  DeviceState state;
  std::string file;  // empty: in memory only

  template <typename F>
  auto Read(F&& reader) const {
    std::lock_guard lock(mutex);
    return reader(state);
  }

  // A change that returns false is not applied: it decides on the state it
  // sees under the same lock, so two sessions cannot both pass one check.
  template <typename F>
  bool Commit(F&& change) {
    std::lock_guard lock(mutex);
    DeviceState next = state;
    if constexpr (std::is_same_v<std::invoke_result_t<F&, DeviceState&>, bool>) {
      if (!change(next)) return false;
    } else {
      change(next);
    }
    if (!file.empty() && !Persist(next)) return false;
    state = std::move(next);
    return true;
  }

  // A change that is not persisted (what the last upload was).
  template <typename F>
  void Update(F&& change) {
    std::lock_guard lock(mutex);
    change(state);
  }

 private:
  bool Persist(const DeviceState& next) const;
};

// What one connection remembers between its requests.
struct Session {
  bool loggedIn = false;
  int refusedLogins = 0;
};

// The part of the device's configuration the answers depend on.
struct HandlerSettings {
  int viewIdCapacity = 10;
  int loginDelayMs = 200;
  int maxLoginFailures = 5;
  int updateStepMs = 300;
  // A line on stdout for every upload received whole.
  bool logUploads = false;
};

// A raw upload as it streamed past: never held whole in memory.
struct RawUploadDigest {
  std::array<std::uint8_t, FirmwareImageHeader::kSize> head{};
  std::size_t headBytes = 0;
  std::string sha256;  // lower-case hexadecimal, once Finish has run

  void Add(const std::uint8_t* bytes, std::size_t n);
  void Finish();

 private:
  QCryptographicHash m_hash{QCryptographicHash::Sha256};
};

// One request, read whole: the body the catalogue prescribes, unscrambled;
// for a raw upload its length and digest instead.
struct Request {
  FrameHeader header;
  std::vector<std::uint8_t> body;
  std::uint64_t bodyLength = 0;  // as announced, raw bodies included
  RawUploadDigest raw;
};

// What to answer: a reply now (after `pause`), nothing, the end of this
// connection (after the reply, if any), the end of every session, or replies
// that come later. Replies that come later are queued as a whole; when the
// device has no room for them, `code`/`value` is answered at once instead,
// and when this connection still waits for earlier ones nothing is.
struct Answer {
  bool reply = false;
  std::uint8_t code = 0;
  std::int32_t value = 0;
  std::vector<std::uint8_t> body;
  std::chrono::milliseconds pause{0};
  bool close = false;
  bool endEverySession = false;
  std::vector<std::pair<std::chrono::milliseconds, std::int32_t>> later;

  static Answer Reply(std::uint8_t code, std::int32_t value, std::vector<std::uint8_t> body = {}) {
    Answer a;
    a.reply = true;
    a.code = code;
    a.value = value;
    a.body = std::move(body);
    return a;
  }
  static Answer Nothing() { return {}; }
};

struct HandlerContext {
  StateStore& store;
  Session& session;
  const HandlerSettings& settings;
};

using Handler = Answer (*)(const Request&, HandlerContext&);
struct HandlerEntry {
  std::uint8_t code;
  Handler handle;
  // An announced body longer than this closes the connection before any of
  // it is read: reading whatever length a peer names is not bounded.
  std::uint64_t maxBody = UINT64_MAX;
};

// The handler of a request code; null for a code the device does not answer
// (consumed as a bare header).
const HandlerEntry* FindHandler(std::uint8_t code);

// The wire bytes of a reply answer (empty when it has none): what the server
// writes, and what the handler tests compare.
std::vector<std::uint8_t> EncodeAnswer(const Answer& answer);

}  // namespace kolmara::device
