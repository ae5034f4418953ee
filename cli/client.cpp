#include "cli/client.h"

#include <QCoreApplication>

#include "cli/hosts.h"
#include "cli/session.h"
#include "connection/device_address.h"
#include "pages/login_logic.h"
#include "pages/translation.h"

namespace kolmara::cli {
namespace {

// The login window refuses such an address with its message; say which
// part was wrong as well.
int RefuseAddress(ClientIo& io, const std::string& host) {
  io.err << QCoreApplication::translate("LoginLogic", kMsgCannotConnect).toStdString() << "\n"
         << kProgramName << ": the port in --host '" << host << "' must be a number from 1 to 65535\n";
  return kExitRefused;
}

// --lang, then KOLMARA_LANG, else Korean: the language of the device's
// messages and of the page checks' refusals. The client's own texts and the
// keys and values of --json are English in either.
void ApplyLanguage(const Options& o, ClientIo& io) {
  const QString environment = QString::fromStdString(io.env(kLanguageEnvironment).value_or(std::string()));
  if (!environment.isEmpty() && !LanguageFromCode(environment))
    io.err << kProgramName << ": " << kLanguageEnvironment << " '" << environment.toStdString()
           << "' is not ko or en; ignored\n";
  const Language language =
      ChooseLanguage(QString::fromStdString(o.Value("--lang").value_or(std::string())), environment, QString());
  if (language == CurrentLanguage()) return;
  if (!UseLanguage(language)) io.err << kProgramName << ": the translation could not be loaded\n";
}

}  // namespace

int RunOnDevice(const Options& o, ClientIo& io, const std::string& password,
                const std::shared_ptr<const CommandInput>& input, bool* started) {
  if (started) *started = false;
  const DeviceAddress address = ParseDeviceAddress(QString::fromStdString(o.host));
  if (!address.ok) return RefuseAddress(io, o.host);
  const LoginCredentials credentials = CheckLoginCredentials(QString::fromStdString(o.id), QString::fromStdString(password));
  if (!credentials.ok) {
    io.err << credentials.message.toStdString() << "\n";
    return kExitRefused;
  }
  CommandCall call{o, io, input};
  Session session(io, o.timeout);
  if (const int rc = session.Open(address, credentials); rc != kExitOk) return rc;
  if (started) *started = true;
  return o.command->run(session, call);
}

int RunClient(const std::vector<std::string>& args, ClientIo& io) {
  const CommandList commands = ClientCommands();
  const ParseResult parsed = ParseArguments(args, io.env, commands);
  if (!parsed.ok) return UsageError(io, parsed.error);
  const Options& o = parsed.options;
  ApplyLanguage(o, io);
  if (o.help) {
    io.out << (o.helpWord.empty() ? HelpText(o.command, commands) : WordHelpText(o.helpWord, commands));
    return kExitOk;
  }
  if (o.hostsFile) return RunOnHosts(o, io);

  if (o.command->local) {
    CommandCall call{o, io};
    return o.command->local(call);
  }

  if (!ParseDeviceAddress(QString::fromStdString(o.host)).ok) return RefuseAddress(io, o.host);
  // Everything that needs no device is settled before connecting, so a
  // refused input costs no login and leaves no trace on the device.
  const SecretResult secret = ReadLoginPassword(o, io.env, io.terminal);
  if (!secret.ok) return UsageError(io, secret.error);
  const LoginCredentials credentials =
      CheckLoginCredentials(QString::fromStdString(o.id), QString::fromStdString(secret.password));
  if (!credentials.ok) {
    io.err << credentials.message.toStdString() << "\n";
    return kExitRefused;
  }
  CommandCall call{o, io};
  if (const int rc = call.Check(); rc != kExitOk) return rc;
  return RunOnDevice(o, io, secret.password, call.input);
}

}  // namespace kolmara::cli
