/*
 * Runs one command's connection to a device. Open creates the socket inside the store, connects
 * with the queue as its notification target, and logs in through Exchange, which sends a request
 * and then waits. Every wait takes notifications from the queue against a single deadline and
 * passes each one through Absorb into the store before checking whether it is the awaited code. A
 * connection-ended notification, a time-out, or a device notice that ends the window becomes
 * kExitConnection; all messages go to the client's error stream.
 */
#include "cli/session.h"

#include <QCoreApplication>
#include <algorithm>

#include "connection/bytes_view.h"
#include "pages/productinfo_logic.h"
#include "pages/reply_messages_logic.h"

namespace kolmara::cli {
namespace {

// Milliseconds as seconds with at most six significant digits: 2500 ms gives "2.5" and 30000 ms
// gives "30".
std::string SecondsText(std::chrono::milliseconds t) {
  const double s = static_cast<double>(t.count()) / 1000.0;
  return QString::number(s, 'g', 6).toStdString();
}

}  // namespace

Session::Session(ClientIo& io, std::chrono::milliseconds timeout)
    : m_io(io), m_timeout(timeout), m_store(std::make_unique<CGlobalData>()) {}

// The socket exists only once Open has run, and Connection() dereferences it, so both calls are
// guarded.
Session::~Session() {
  if (m_store->m_pConnection) {
    m_store->m_pConnection->Disconnect();
    m_store->m_pConnection->SetNotifyWindow(nullptr);
  }
}

int Session::Open(const DeviceAddress& address, const LoginCredentials& credentials) {
  m_store->m_strAddress = address.host;
  m_store->m_pConnection = std::make_unique<CMySocket>(m_store.get());

  // The bound covers the name lookup as well as the connect.
  if (!Connection().Connect(&m_queue, address.host, address.port, m_timeout)) {
    Show(QCoreApplication::translate("LoginLogic", kMsgCannotConnect));
    if (Connection().LastConnectError() == ConnectError::kTimeout)
      Note("no connection within " + SecondsText(m_timeout) + " s");
    return kExitConnection;
  }
  // The views point into the credentials' byte arrays; the lambda uses them by reference, which
  // holds because Exchange sends before it returns.
  const std::string_view id = View(credentials.idAnsi);
  const std::string_view password = View(credentials.passwordAnsi);
  Notification reply;
  if (const int rc = Exchange([&](CMySocket& c) { return c.SendLogin(id, password); }, kNotifyLogin, reply);
      rc != kExitOk)
    return rc;
  // A login the device answered but LoginCapacity rejects gets its own exit status, apart from a
  // connection failure.
  if (!LoginCapacity(reply.value)) {
    Show(QCoreApplication::translate("LoginLogic", kMsgLoginFailed));
    return kExitLoginRefused;
  }
  return kExitOk;
}

std::optional<Notification> Session::NextBefore(std::chrono::steady_clock::time_point deadline) {
  // A deadline less than one millisecond away truncates to 0 ms here and counts as passed, so the
  // queue is not asked at all.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? m_queue.Next(left) : std::nullopt;
}

int Session::Await(int code, Notification& result) { return AwaitAny({code}, result); }

int Session::AwaitAny(std::initializer_list<int> codes, Notification& result) {
  // One deadline for the whole wait: a chatty device must not stretch it.
  const auto deadline = std::chrono::steady_clock::now() + m_timeout;
  for (;;) {
    std::optional<Notification> n = NextBefore(deadline);
    if (!n) {
      Note("no answer from the device within " + SecondsText(m_timeout) + " s");
      return kExitConnection;
    }
    // The end of the connection is checked before Absorb, so it never reaches the store.
    if (n->code == kNotifyConnectionEnded) return Lost();
    // Every notification taken goes into the store as the main window puts
    // it there, awaited or not.
    Absorb(*n);
    if (std::find(codes.begin(), codes.end(), n->code) != codes.end()) {
      result = std::move(*n);
      return kExitOk;
    }
    // Of the codes nobody awaits, only device notices produce output; any other one is absorbed
    // and the wait goes on.
    if (n->code == kNotifyDeviceNotice) {
      const ReplyOutcome outcome = DescribeReply(n->code, n->value);
      if (!outcome.message.isEmpty()) Show(outcome.message);
      // The device restarts its relay service: the window would end here.
      if (outcome.endsWindow) return kExitConnection;
    }
  }
}

int Session::AwaitClose() {
  const auto deadline = std::chrono::steady_clock::now() + m_timeout;
  for (;;) {
    std::optional<Notification> n = NextBefore(deadline);
    if (!n) {
      Note("the device did not close the connection within " + SecondsText(m_timeout) + " s");
      return kExitConnection;
    }
    // Here the close is the success; anything else is absorbed and the wait continues under the
    // same deadline.
    if (n->code == kNotifyConnectionEnded) return kExitOk;
    Absorb(*n);
  }
}

void Session::Absorb(const Notification& n) {
  ApplyNotificationToStore(n, *m_store);
}

int Session::Lost() {
  Show(QCoreApplication::translate("ReplyMessages", kMsgConnectionClosed));
  return kExitConnection;
}

void Session::Show(const QString& message) { m_io.err << message.toStdString() << "\n"; }

// The program-name prefix sets the client's own remarks apart from the device's messages that Show
// prints unchanged.
void Session::Note(const std::string& text) { m_io.err << kProgramName << ": " << text << "\n"; }

}  // namespace kolmara::cli
