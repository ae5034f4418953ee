#pragma once
// The client's command table. Each command is one CommandEntry: its words,
// its help, what it accepts, the checks that need no device and its run.
// The entries live one family per file in cli/commands/; parsing, the help and
// the dispatch in RunClient are all derived from them.
#include <QString>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "cli/options.h"
#include "cli/secrets.h"

namespace kolmara::cli {

class Session;

// Everything outside the process that a run touches, injected so tests
// supply their own.
struct ClientIo {
  std::ostream& out;
  std::ostream& err;
  EnvLookup env;
  ITerminal& terminal;
};

// What a command's checks settle for its run, whatever its type: the one
// table holds every command, so the hand-over is held behind this base.
// Commands never touch it; WithInput below types both ends.
class CommandInput {
 public:
  virtual ~CommandInput() = default;
};

template <class In>
struct HeldInput final : CommandInput {
  In value;
};

// One run of a command: what was asked for, where it goes, and what its
// checks settled for the run once connected.
struct CommandCall {
  const Options& options;
  ClientIo& io;
  // Set by the command's check, read by its run. With --hosts every run
  // reads the same one, so it holds data only, never an open file.
  std::shared_ptr<const CommandInput> input = {};

  bool Json() const { return options.json; }
  // The page's message on stderr, as the window would show it: a refusal.
  int Refuse(const QString& message) const;
  // The page's Yes/No question, unless --yes has answered it. Asked on the
  // terminal, where only "y" or "yes" is Yes: kExitOk on Yes, kExitRefused
  // on anything else (nothing is sent), kExitUsage when standard input is
  // not a terminal and --yes is missing.
  int Confirm(const QString& question);
  // The command's checks, the parser's list number first.
  int Check();
};

// Returns kExitOk to go on; anything else ends the client before it connects.
using CheckFn = int (*)(CommandCall& call);
// Runs once the login has been accepted; returns the exit status.
using RunFn = int (*)(Session& session, CommandCall& call);

// A command whose checks settle something for its run, named as a pair:
//   int CheckX(CommandCall& call, XInput& in);                   // fills `in`
//   int RunX(Session& s, CommandCall& call, const XInput& in);   // reads it
//   using X = WithInput<CheckX, RunX>;   ... .check = X::Check, .run = X::Run
// A check and a run that disagree on the input's type do not compile.
template <auto CheckIn, auto RunIn>
class WithInput {
  template <class F>
  struct CheckArg;
  template <class In>
  struct CheckArg<int (*)(CommandCall&, In&)> {
    using type = In;
  };
  template <class F>
  struct RunArg;
  template <class In>
  struct RunArg<int (*)(Session&, CommandCall&, const In&)> {
    using type = In;
  };

 public:
  using In = typename CheckArg<decltype(CheckIn)>::type;
  static_assert(std::is_same_v<In, typename RunArg<decltype(RunIn)>::type>,
                "the check and the run of a command hand over one type");

  static int Check(CommandCall& call) {
    auto held = std::make_shared<HeldInput<In>>();
    const int rc = CheckIn(call, held->value);
    call.input = std::move(held);
    return rc;
  }
  static int Run(Session& s, CommandCall& call) {
    // Only the pair's own check makes the input; an entry naming the check
    // of another command is refused rather than misread.
    const auto* held = dynamic_cast<const HeldInput<In>*>(call.input.get());
    if (!held) return call.Refuse(QStringLiteral("internal error: the command's input is missing"));
    return RunIn(s, call, held->value);
  }
};

struct CommandEntry {
  std::vector<std::string_view> words = {};  // {"viewid", "list"}
  std::string_view summary = {};        // one line of the general help
  std::string_view description = {};    // the command's help, lines ending in '\n'
  std::string_view example = {};        // lines without indentation, the last ending in '\n'
  std::vector<ArgSpec> arguments = {};
  std::vector<OptionDecl> options = {};
  CheckFn check = nullptr;  // nullptr: nothing to check before connecting
  RunFn run = nullptr;
  // A command that needs no device (no --host, --id or password) has this
  // instead of `run`: its whole work, done without connecting.
  CheckFn local = nullptr;
};

// The client's commands, family by family.
CommandList ClientCommands();

// "kolmarasetting-cli: <error>" and the hint to --help; kExitUsage.
int UsageError(ClientIo& io, const std::string& error);

// Options that more than one family takes, so they read the same everywhere.
inline constexpr OptionDecl kNewPasswordFileOption{
    .name = "--new-password-file",
    .kind = OptionKind::kFile,
    .value = "FILE",
    .help = "read the new password from the first line of FILE\n"
            "(an optional second line is the confirmation)",
};

// Answers a command's question with Yes, for scripts.
inline constexpr OptionDecl kYesOption{
    .name = "--yes",
    .kind = OptionKind::kFlag,
    .help = "answer the page's question with Yes (needed when standard input\n"
            "is not a terminal)",
};

}  // namespace kolmara::cli
