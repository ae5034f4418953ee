#include "device/sim_device.h"
#include "device/client_connection.h"
#include "device/listener.h"
#include "device/state_file.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "connection/file_io.h"  // RestrictToOwner on Windows
#include "connection/net_platform.h"
#include "protocol/frame.h"
#include "protocol/scrambler.h"

namespace kolmara::device {
namespace {

// Out of descriptors, the accept loop waits this long at first and doubles
// up to the cap; short enough that Stop and recovery stay quick.
constexpr auto kAcceptBackoffFirst = std::chrono::milliseconds(10);
constexpr auto kAcceptBackoffMax = std::chrono::milliseconds(200);

}  // namespace

struct SimDevice::Impl {
  explicit Impl(SimConfig c) : config(std::move(c)) {
    config.viewIdCapacity = std::clamp(config.viewIdCapacity, 1, 100);
    config.updateStepMs = std::max(config.updateStepMs, 0);
    config.maxConnections = std::max(config.maxConnections, 0);
    config.loginTimeoutMs = std::max(config.loginTimeoutMs, 1);
    config.frameStallMs = std::max(config.frameStallMs, 1);
    config.sendTimeoutMs = std::max(config.sendTimeoutMs, 1);
    config.maxQueuedReplies = std::max(config.maxQueuedReplies, 0);
    config.loginDelayMs = std::max(config.loginDelayMs, 0);
    config.replyDelayMs = std::max(config.replyDelayMs, 0);
    config.maxLoginFailures = std::max(config.maxLoginFailures, 1);
    store.state.adminId = config.adminId;
    store.state.adminPassword = config.adminPassword;
    store.state.platform = config.platform;
    store.file = config.stateFile;
    if (config.sampleData) FillSampleTables(store.state, config.viewIdCapacity);
    settings = {config.viewIdCapacity, config.loginDelayMs, config.maxLoginFailures, config.updateStepMs,
                config.logUploads};
  }

  SimConfig config;
  bool socketLayer = false;

  HandlerSettings settings;
  StateStore store;

  std::atomic<bool> running{false};
  std::atomic<bool> stopping{false};
  net::Socket listener = net::kInvalidSocket;
  std::uint16_t port = 0;
  std::thread acceptThread;

  mutable std::mutex clientsMutex;
  std::list<std::shared_ptr<Client>> clients;

  std::atomic<bool> drip{false};
  std::atomic<bool> silent{false};
  std::atomic<std::uint64_t> uploadedBytes{0};
  // Requests handled, by command code: what a test counts on the wire.
  std::array<std::atomic<std::uint64_t>, 256> requestCounts{};

  // Replies that come later (update stages, the firmware result): one
  // thread for the whole device, jobs in due order. Each client has at most
  // one update in progress and the queue as a whole is bounded, so no client
  // can grow it; sends are time-limited, so no client can stall it.
  struct Job {
    std::weak_ptr<Client> client;
    std::uint8_t code;
    std::int32_t value;
  };
  mutable std::mutex jobMutex;
  std::condition_variable jobCv;
  std::multimap<Clock::time_point, Job> jobs;
  bool jobsStop = false;
  std::thread jobThread;

  // ---- lifecycle -------------------------------------------------------

  bool Start(std::string* error);
  void Stop();
  void AcceptLoop();
  void JobLoop();
  void ReapFinished();
  void Admit(net::Socket s);
  // A client for an accepted socket, with the device's send limit on it.
  std::shared_ptr<Client> NewClient(net::Socket s);
  void ServeOnThisThread(net::Socket s);
  std::size_t ConnectionLimit() const;

  // ---- one connection --------------------------------------------------

  void ServeClient(const std::shared_ptr<Client>& client);
  bool HandleRequest(Client& client, const FrameHeader& header);

  // Reads a request whole, hands it to its handler and carries out the
  // answer. Returns false to close the connection.
  bool ReadRawBody(Client& client, Request& request);
  bool Deliver(Client& client, const Answer& answer);

  bool Reply(Client& client, std::uint8_t code, std::int32_t value, const std::uint8_t* body = nullptr,
             std::size_t length = 0) {
    if (silent.load()) return true;
    if (config.replyDelayMs > 0) client.Pause(std::chrono::milliseconds(config.replyDelayMs));
    client.Send(EncodeFrame(code, value, body, length), drip.load());
    return true;
  }
  bool ReadScrambled(Client& client, std::vector<std::uint8_t>& out, std::uint64_t length) {
    out.resize(static_cast<std::size_t>(length));
    if (!client.ReceiveExactly(out.data(), out.size())) return false;
    UnscrambleBytes(out.data(), out.data(), out.size());
    return true;
  }
  enum class Queued { kYes, kBusy, kFull };
  // Queues the replies of one update as a whole or not at all: not while
  // the client still waits for replies of an earlier one, and not beyond
  // the bound of the queue.
  Queued ScheduleUpdate(const std::shared_ptr<Client>& client,
                        const std::vector<std::pair<std::chrono::milliseconds, std::int32_t>>& replies,
                        std::uint8_t code) {
    if (!client) return Queued::kBusy;
    {
      std::lock_guard lock(jobMutex);
      if (client->pendingReplies > 0) return Queued::kBusy;
      if (jobs.size() + replies.size() > static_cast<std::size_t>(config.maxQueuedReplies)) return Queued::kFull;
      const auto now = Clock::now();
      for (const auto& [delay, value] : replies) jobs.emplace(now + delay, Job{client, code, value});
      client->pendingReplies = static_cast<int>(replies.size());
    }
    jobCv.notify_all();
    return Queued::kYes;
  }
  std::shared_ptr<Client> Find(Client& raw) {
    std::lock_guard lock(clientsMutex);
    for (const auto& c : clients)
      if (c.get() == &raw) return c;
    return nullptr;
  }
  std::vector<std::shared_ptr<Client>> Snapshot() const {
    std::lock_guard lock(clientsMutex);
    std::vector<std::shared_ptr<Client>> out;
    for (const auto& c : clients)
      if (!c->finished.load()) out.push_back(c);
    return out;
  }
};

bool SimDevice::Impl::Start(std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  if (running.load()) return fail("already running");

  if (!config.stateFile.empty()) {
    RemoveStaleTemporaryFiles(config.stateFile);
    const DeviceState defaults = store.Read([](const DeviceState& s) { return s; });
    LoadResult loaded = LoadStateFile(config.stateFile, defaults);
    if (!loaded.ok) return fail(loaded.error);
    // The platform is the board's, not a setting the file could change.
    loaded.state.platform = config.platform;
    loaded.state.takenDdnsNames = defaults.takenDdnsNames;
    if (!loaded.found) {
      std::string why;
      if (!SaveStateFile(config.stateFile, loaded.state, &why)) return fail(why);
    } else {
      // A file written before it was kept to its owner holds the password too.
#ifdef _WIN32
      RestrictToOwner(config.stateFile);
#else
      QFile::setPermissions(QString::fromStdString(config.stateFile), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
    }
    std::lock_guard lock(store.mutex);
    store.state = std::move(loaded.state);
  }

  socketLayer = net::StartUp();
  std::string why;
  const net::Socket s = Listen(config.bindAddress, config.port, &port, &why);
  if (s == net::kInvalidSocket) return fail(why);
  listener = s;
  stopping = false;
  {
    std::lock_guard lock(jobMutex);
    jobsStop = false;
  }
  running = true;
  jobThread = std::thread(&Impl::JobLoop, this);
  acceptThread = std::thread(&Impl::AcceptLoop, this);
  return true;
}

void SimDevice::Impl::Stop() {
  if (!running.exchange(false)) return;
  stopping = true;
  if (acceptThread.joinable()) acceptThread.join();
  net::Close(listener);
  listener = net::kInvalidSocket;

  std::list<std::shared_ptr<Client>> all;
  {
    std::lock_guard lock(clientsMutex);
    all.swap(clients);
  }
  for (const auto& c : all) c->Wake();
  for (const auto& c : all) {
    if (c->reader.joinable()) c->reader.join();
    c->CloseSocket();
  }
  {
    std::lock_guard lock(jobMutex);
    jobsStop = true;
    jobs.clear();
  }
  jobCv.notify_all();
  if (jobThread.joinable()) jobThread.join();
  if (socketLayer) net::CleanUp();
  socketLayer = false;
}

void SimDevice::Impl::AcceptLoop() {
  auto backoff = kAcceptBackoffFirst;
  while (!stopping.load()) {
    // Short polls, so Stop never waits on a blocked accept.
    const bool ready = net::WaitReadable(listener, 50);
    ReapFinished();
    if (!ready || stopping.load()) continue;
    const net::Socket s = ::accept(listener, nullptr, nullptr);
    if (s == net::kInvalidSocket) {
      // The connection stays in the backlog, so the next poll would return
      // at once: without a pause the loop spins until a descriptor frees up.
      if (net::OutOfDescriptors(net::LastError())) {
        std::this_thread::sleep_for(backoff);
        backoff = std::min<std::chrono::milliseconds>(backoff * 2, kAcceptBackoffMax);
      }
      continue;
    }
    backoff = kAcceptBackoffFirst;
    Admit(s);
  }
}

std::size_t SimDevice::Impl::ConnectionLimit() const {
  if (config.maxConnections > 0) return static_cast<std::size_t>(config.maxConnections);
  return store.Read([](const DeviceState& s) { return std::max<std::size_t>(s.connectionLimit, 1); });
}

std::shared_ptr<Client> SimDevice::Impl::NewClient(net::Socket s) {
  const auto sendLimit = std::chrono::milliseconds(config.sendTimeoutMs);
#ifdef _WIN32
  const DWORD sendTimeout = static_cast<DWORD>(config.sendTimeoutMs);
#else
  const timeval sendTimeout{config.sendTimeoutMs / 1000, (config.sendTimeoutMs % 1000) * 1000};
#endif
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&sendTimeout), sizeof sendTimeout);
  return std::make_shared<Client>(s, sendLimit, Clock::now() + std::chrono::milliseconds(config.loginTimeoutMs),
                                  config.frameStallMs);
}

void SimDevice::Impl::ServeOnThisThread(net::Socket s) {
  const std::shared_ptr<Client> client = NewClient(s);
  {
    std::lock_guard lock(clientsMutex);
    clients.push_back(client);
  }
  ServeClient(client);
  {
    std::lock_guard lock(clientsMutex);
    clients.remove(client);
  }
  client->CloseSocket();
}

void SimDevice::Impl::Admit(net::Socket s) {
  if (stopping.load() || Snapshot().size() >= ConnectionLimit()) {
    net::Close(s);
    return;
  }
  int one = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  std::shared_ptr<Client> client;
  try {
    client = NewClient(s);
  } catch (const std::bad_alloc&) {
    net::Close(s);
    return;
  }
  std::lock_guard lock(clientsMutex);
  if (stopping.load()) {
    net::Close(s);
    return;
  }
  try {
    clients.push_back(client);
    client->reader = std::thread(&Impl::ServeClient, this, client);
  } catch (...) {
    // Out of threads or memory: this connection is refused, the others and
    // the accept loop carry on.
    if (!clients.empty() && clients.back() == client) clients.pop_back();
    net::Close(s);
  }
}

void SimDevice::Impl::ReapFinished() {
  std::list<std::shared_ptr<Client>> done;
  {
    std::lock_guard lock(clientsMutex);
    for (auto it = clients.begin(); it != clients.end();) {
      if ((*it)->finished.load()) {
        done.push_back(*it);
        it = clients.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& c : done) {
    if (c->reader.joinable()) c->reader.join();
    c->CloseSocket();
  }
  if (done.empty()) return;
  // The replies of a client that has gone would hold room in the queue
  // until they fell due.
  std::lock_guard lock(jobMutex);
  for (auto it = jobs.begin(); it != jobs.end();) {
    const auto c = it->second.client.lock();
    it = (!c || c->finished.load()) ? jobs.erase(it) : std::next(it);
  }
}

void SimDevice::Impl::JobLoop() {
  std::unique_lock lock(jobMutex);
  while (!jobsStop) {
    if (jobs.empty()) {
      jobCv.wait(lock);
      continue;
    }
    const auto due = jobs.begin()->first;
    if (Clock::now() < due) {
      jobCv.wait_until(lock, due);
      continue;
    }
    Job job = jobs.begin()->second;
    jobs.erase(jobs.begin());
    auto c = job.client.lock();
    // Counted down before the send: the client may answer the last stage
    // with the next request at once.
    if (c) --c->pendingReplies;
    lock.unlock();
    if (c && !c->finished.load()) Reply(*c, job.code, job.value);
    lock.lock();
  }
}

void SimDevice::Impl::ServeClient(const std::shared_ptr<Client>& client) {
  std::uint8_t wire[kHeaderSize];
  while (!stopping.load()) {
    if (!client->ReceiveExactly(wire, kHeaderSize, false)) break;
    if (!HandleRequest(*client, DecodeHeader(wire))) break;
  }
  client->Wake();
  client->finished = true;
}

// Every body is read into a local buffer and handed over only once it has
// arrived whole, so a client that goes away mid-body changes nothing.
bool SimDevice::Impl::HandleRequest(Client& client, const FrameHeader& h) {
  if (!client.loggedIn.load() && h.code != CMD_LOGIN) return false;
  const RequestRule* rule = FindRequestRule(h.code);
  const HandlerEntry* entry = rule ? FindHandler(h.code) : nullptr;
  // Not a request: consumed as a bare header, no answer.
  if (!entry) return true;
  requestCounts[h.code].fetch_add(1);
  const std::uint64_t length = RequestBodyLength(*rule, h.value);
  if (length > entry->maxBody) return false;
  Request request;
  request.header = h;
  request.bodyLength = length;
  if (rule->body == RequestBody::kRaw) {
    if (!ReadRawBody(client, request)) return false;
  } else if (!ReadScrambled(client, request.body, length)) {
    return false;
  }
  client.session.loggedIn = client.loggedIn.load();
  HandlerContext context{store, client.session, settings};
  const Answer answer = entry->handle(request, context);
  client.loggedIn = client.session.loggedIn;
  return Deliver(client, answer);
}

// Codes 20 and 41: the file's bytes, unscrambled, consumed in slices and
// digested on the way, so that a 128 MiB image never sits in memory.
bool SimDevice::Impl::ReadRawBody(Client& client, Request& request) {
  if (request.header.value < 0) return false;
  std::vector<std::uint8_t> slice(64 * 1024);
  std::uint64_t left = request.bodyLength;
  while (left > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, slice.size()));
    if (!client.ReceiveExactly(slice.data(), n)) return false;
    request.raw.Add(slice.data(), n);
    left -= n;
  }
  request.raw.Finish();
  uploadedBytes += request.bodyLength;
  return true;
}

bool SimDevice::Impl::Deliver(Client& client, const Answer& answer) {
  if (answer.endEverySession) {
    for (const auto& c : Snapshot()) c->Wake();
    return false;
  }
  if (!answer.later.empty()) {
    if (ScheduleUpdate(Find(client), answer.later, answer.code) == Queued::kFull)
      Reply(client, answer.code, answer.value);
    return true;
  }
  if (answer.pause.count() > 0) client.Pause(answer.pause);
  if (answer.reply) Reply(client, answer.code, answer.value, answer.body.data(), answer.body.size());
  return !answer.close;
}

bool SimDevice::HandlesRequest(std::uint8_t code) { return FindHandler(code) != nullptr; }

// ---- SimDevice -------------------------------------------------------------

SimDevice::SimDevice(SimConfig config) : m_impl(std::make_unique<Impl>(std::move(config))) {}
SimDevice::~SimDevice() { Stop(); }

bool SimDevice::Start(std::string* error) { return m_impl->Start(error); }
void SimDevice::Stop() { m_impl->Stop(); }
void SimDevice::ServeOnThisThread(net::Socket socket) { m_impl->ServeOnThisThread(socket); }
std::uint16_t SimDevice::Port() const { return m_impl->port; }

std::size_t SimDevice::ClientCount() const { return m_impl->Snapshot().size(); }

std::size_t SimDevice::LoggedInCount() const {
  std::size_t n = 0;
  for (const auto& c : m_impl->Snapshot()) n += c->loggedIn.load() ? 1 : 0;
  return n;
}

void SimDevice::SendFrameToAll(std::uint8_t code, std::int32_t value, const std::vector<std::uint8_t>& plainBody,
                               bool scramble) {
  const auto bytes = EncodeFrame(code, value, plainBody.data(), plainBody.size(), scramble);
  for (const auto& c : m_impl->Snapshot()) c->Send(bytes, m_impl->drip.load());
}

void SimDevice::SendRawToAll(const std::vector<std::uint8_t>& wireBytes) {
  for (const auto& c : m_impl->Snapshot()) c->Send(wireBytes, m_impl->drip.load());
}

void SimDevice::CloseAllClients() {
  for (const auto& c : m_impl->Snapshot()) c->Wake();
}

void SimDevice::SetDripReplies(bool oneByteAtATime) { m_impl->drip = oneByteAtATime; }
void SimDevice::SetSilent(bool neverAnswer) { m_impl->silent = neverAnswer; }

DeviceState SimDevice::State() const {
  return m_impl->store.Read([](const DeviceState& s) { return s; });
}

void SimDevice::ReadState(const std::function<void(const DeviceState&)>& reader) const {
  m_impl->store.Read([&](const DeviceState& s) {
    reader(s);
    return 0;
  });
}

void SimDevice::SetState(const DeviceState& s) {
  DeviceState copy = s;
  NormaliseTables(copy);
  m_impl->store.Commit([&](DeviceState& target) { target = copy; });
}

std::uint64_t SimDevice::UploadedBytes() const { return m_impl->uploadedBytes.load(); }

std::uint64_t SimDevice::RequestCount(std::uint8_t code) const { return m_impl->requestCounts[code].load(); }

std::size_t SimDevice::QueuedReplies() const {
  std::lock_guard lock(m_impl->jobMutex);
  return m_impl->jobs.size();
}

}  // namespace kolmara::device
