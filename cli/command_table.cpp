/*
 * Collects the command entries of every family into one table and carries the steps that every
 * CommandCall shares: refusing with the page's message, running a command's checks before
 * connecting, and asking its Yes/No question. ClientCommands builds the table once, in the order
 * the general help lists the families. Check runs the parser's list-number error first and then
 * the entry's own check. Confirm is meant to be called from a check, as restore's is, so that a No
 * ends the run before anything is sent.
 */
#include <optional>
#include <string>
#include <vector>

#include "cli/commands/families.h"

namespace kolmara::cli {

CommandList ClientCommands() {
  // Families in the order the general help lists them.
  static const std::vector<const CommandEntry*> table = [] {
    std::vector<const CommandEntry*> all;
    for (const std::span<const CommandEntry> family :
         {InfoCommands(), NetworkCommands(), ViewIdCommands(), WolCommands(), AdminCommands(), UpdateCommands(),
          UploadCommands(), BackupCommands(), StateCommands()})
      for (const CommandEntry& command : family) all.push_back(&command);
    return all;
  }();
  return table;
}

int CommandCall::Refuse(const QString& message) const {
  io.err << message.toStdString() << "\n";
  return kExitRefused;
}

int CommandCall::Check() {
  // A list number the parser could not read is reported as a usage error before the command's own
  // check runs, so it wins even when that check would refuse too.
  if (options.listNumberError) return UsageError(io, *options.listNumberError);
  return options.command->check ? options.command->check(*this) : kExitOk;
}

int CommandCall::Confirm(const QString& questionText) {
  // --yes answers the question before anything else is looked at, so it works with --hosts and
  // without a terminal alike.
  if (options.Has(kYesOption.name)) return kExitOk;
  // Many devices, one question: it would stand for all of them unseen.
  if (options.hostsFile)
    return UsageError(io, CommandTitle(*options.command) + " asks a question: give --yes with --hosts");
  if (!io.terminal.IsInteractive())
    return UsageError(io, CommandTitle(*options.command) + " asks a question: give --yes when standard input is not a terminal");
  // The window's line break is the terminal's.
  const QString question = QString(questionText).replace(QLatin1String("\r\n"), QLatin1String("\n"));
  const std::optional<std::string> answer =
      io.terminal.ReadLine(question.toStdString() + " [y/N] ", options.timeout);
  // A read that returns nothing becomes the empty word, which is No; " YES " is trimmed and
  // lowercased to "yes", which is Yes.
  const QString word = answer ? QString::fromStdString(*answer).trimmed().toLower() : QString();
  if (word == QLatin1String("y") || word == QLatin1String("yes")) return kExitOk;
  io.err << kProgramName << ": not confirmed; nothing was sent\n";
  return kExitRefused;
}

int UsageError(ClientIo& io, const std::string& error) {
  io.err << kProgramName << ": " << error << "\nTry '" << kProgramName << " --help'.\n";
  return kExitUsage;
}

}  // namespace kolmara::cli
