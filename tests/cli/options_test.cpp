// Reading the command line: what each command needs, what is refused as a
// usage error, and the help texts, all derived from the command table.
#include <gtest/gtest.h>

#include <QString>
#include <cstdlib>
#include <optional>

#include "cli/command.h"
#include "cli/options.h"
#include "cli_test_support.h"

namespace kolmara::cli::test {
namespace {

const std::vector<std::string> kConn{"--host", "10.0.0.5", "--id", "admin"};

std::vector<std::string> With(std::vector<std::string> words) {
  std::vector<std::string> args = kConn;
  args.insert(args.end(), words.begin(), words.end());
  return args;
}

std::string TitleOf(const CommandEntry* command) { return command ? CommandTitle(*command) : std::string(); }

// The client's entry with this title; nullptr for "".
const CommandEntry* FindCommand(const std::string& title) {
  for (const CommandEntry* c : ClientCommands())
    if (CommandTitle(*c) == title) return c;
  EXPECT_EQ(title, "") << "no such command";
  return nullptr;
}

TEST(ParseArguments, CommandsAndTheirArguments) {
  struct Case {
    std::vector<std::string> args;
    const char* command;
  };
  const Case cases[] = {
      {With({"info"}), "info"},
      {With({"time"}), "time"},
      {With({"network", "show"}), "network show"},
      {With({"viewid", "list"}), "viewid list"},
      {With({"wol", "list"}), "wol list"},
      {With({"admin", "set", "--new-id", "boss"}), "admin set"},
      {With({"ntp", "set", "pool.ntp.org"}), "ntp set"},
      // options after the command words
      {{"info", "--host", "10.0.0.5", "--id", "admin"}, "info"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ParseResult r = ParseArguments(c.args, EnvOf({}));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(TitleOf(r.options.command), c.command);
    EXPECT_EQ(r.options.host, "10.0.0.5");
    EXPECT_EQ(r.options.id, "admin");
    EXPECT_FALSE(r.options.json);
    EXPECT_EQ(r.options.timeout, kDefaultTimeout);
  }
}

TEST(ParseArguments, OptionValues) {
  const ParseResult r = ParseArguments(
      {"--host=box:9600", "--id=", "--json", "--timeout", "0.25", "--password-file", "/p", "admin", "set",
       "--new-id", "", "--new-password-file=/n"},
      EnvOf({}));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.options.host, "box:9600");
  EXPECT_EQ(r.options.id, "");  // an empty ID is the device's to refuse
  EXPECT_TRUE(r.options.json);
  EXPECT_EQ(r.options.timeout, std::chrono::milliseconds(250));
  EXPECT_EQ(r.options.passwordFile, "/p");
  EXPECT_EQ(r.options.newPasswordFile, "/n");
  EXPECT_EQ(r.options.Value("--new-id"), "");  // refused later by the page's check, with its message
}

TEST(ParseArguments, NtpServerMayLookLikeAnOptionAfterDoubleDash) {
  const ParseResult r = ParseArguments(With({"ntp", "set", "--", "--odd"}), EnvOf({}));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.options.arguments, std::vector<std::string>{"--odd"});
}

TEST(ParseArguments, HostAndIdFromTheEnvironment) {
  const auto env = EnvOf({{"KOLMARA_HOST", "envbox"}, {"KOLMARA_ID", "envid"}});
  ParseResult r = ParseArguments({"info"}, env);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.options.host, "envbox");
  EXPECT_EQ(r.options.id, "envid");
  // The command line wins.
  r = ParseArguments({"--host", "cli", "--id", "cliid", "info"}, env);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.options.host, "cli");
  EXPECT_EQ(r.options.id, "cliid");
}

// "--id" is the administrator's before the command's words and, for the
// view-ID edits, the view ID's after them; a command that takes no view ID
// leaves it the administrator's wherever it stands.
// The process's own environment as the client reads it: UTF-8 on both
// systems, so a Korean passphrase means the same key everywhere (Windows'
// getenv would give the ANSI code page's bytes).
TEST(ProcessEnvironment, ValuesArriveInUtf8) {
  const struct {
    const char* name;
    const char* utf8;  // nullptr: not set
  } cases[] = {
      {"KOLMARA_TEST_KOREAN", "\xeb\xb0\xb1\xec\x97\x85 \xec\x95\x94\xed\x98\xb8"},  // "백업 암호"
      {"KOLMARA_TEST_ASCII", "op-secret"},
      {"KOLMARA_TEST_UNSET", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
#ifdef _WIN32
    const QString name = QString::fromUtf8(c.name), value = QString::fromUtf8(c.utf8 ? c.utf8 : "");
    // An empty value removes the variable.
    ASSERT_EQ(_wputenv_s(reinterpret_cast<const wchar_t*>(name.utf16()), reinterpret_cast<const wchar_t*>(value.utf16())),
              0);
#else
    if (c.utf8)
      ASSERT_EQ(::setenv(c.name, c.utf8, 1), 0);
    else
      ASSERT_EQ(::unsetenv(c.name), 0);
#endif
    const std::optional<std::string> got = ProcessEnvironment()(c.name);
    if (c.utf8)
      EXPECT_EQ(got, std::optional<std::string>(c.utf8));
    else
      EXPECT_EQ(got, std::nullopt);
  }
}

TEST(ParseArguments, IdAfterAViewIdEditNamesTheViewId) {
  struct Case {
    std::vector<std::string> args;
    std::string adminId;
    std::optional<std::string> viewId;
  };
  const Case cases[] = {
      {{"--id", "admin", "viewid", "add", "--id", "op1", "--group", "1"}, "admin", "op1"},
      {{"viewid", "add", "--id", "op1", "--group", "1"}, "envid", "op1"},
      {{"viewid", "add", "--view-id", "op1", "--group", "1"}, "envid", "op1"},
      {{"viewid", "modify", "2", "--id=op2"}, "envid", "op2"},
      {{"viewid", "list", "--id", "boss"}, "boss", std::nullopt},
      {{"--id", "boss", "viewid", "delete", "1"}, "boss", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ParseResult r = ParseArguments(c.args, EnvOf({{"KOLMARA_HOST", "box"}, {"KOLMARA_ID", "envid"}}));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.id, c.adminId);
    EXPECT_EQ(r.options.Value("--view-id"), c.viewId);
  }
}

TEST(ParseArguments, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* error;  // a part of the message
  };
  const Case cases[] = {
      {{}, "no command"},
      {{"info"}, "no device address"},
      {{"--host", "h", "info"}, "no administrator ID"},
      {With({"reboot"}), "unknown command 'reboot'"},
      {With({"network"}), "'network' needs 'show'"},
      {With({"wol", "show"}), "'wol' needs 'list'"},
      {With({"info", "extra"}), "unexpected argument 'extra'"},
      {With({"ntp", "set"}), "needs the server name"},
      {With({"ntp", "set", "a", "b"}), "unexpected argument 'b'"},
      {With({"admin", "set"}), "needs --new-id"},
      {With({"info", "--new-id", "x"}), "--new-id belongs to admin set"},
      {With({"info", "--new-password-file", "f"}), "belongs to viewid add, viewid modify or admin set"},
      {With({"--password", "pw", "info"}), "never given on the command line"},
      {With({"--password=pw", "info"}), "never given on the command line"},
      {With({"--new-password", "pw", "admin", "set", "--new-id", "x"}), "never given on the command line"},
      {With({"--timeout", "0", "info"}), "--timeout"},
      {With({"--timeout", "-1", "info"}), "--timeout"},
      {With({"--timeout", "5s", "info"}), "--timeout"},
      {With({"--timeout", "4000", "info"}), "--timeout"},
      {With({"--timeout", "nan", "info"}), "--timeout"},
      {With({"info", "--host"}), "--host needs a value"},
      // The next word is an option, not the value; nor is it repeated.
      {With({"--timeout", "--password=secret-pw", "info"}), "--timeout needs a value"},
      {With({"--host", "--json", "info"}), "--host needs a value"},
      {With({"--json=yes", "info"}), "takes no value"},
      {With({"--verbose", "info"}), "unknown option '--verbose'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
    const ParseResult r = ParseArguments(c.args, EnvOf({}));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
  }
}

// NUMBER of the table edits is read once, by the parser, into an index
// from 0; whether the list has that row is the run's to say.
TEST(ParseArguments, ListNumbersBecomeIndexes) {
  struct Case {
    std::vector<std::string> words;
    std::optional<std::int32_t> index;  // none: refused with `error`
    const char* error;
  };
  const Case cases[] = {
      {{"viewid", "delete", "1"}, 0, ""},
      {{"viewid", "modify", "12", "--name", "x"}, 11, ""},
      {{"wol", "modify", "3", "PC", "ab:39:22:44:12:aa"}, 2, ""},
      {{"wol", "delete", "007"}, 6, ""},
      {{"viewid", "delete", "0"}, std::nullopt, "NUMBER must be a list number from 1, not '0'"},
      {{"viewid", "delete", "+1"}, std::nullopt, "NUMBER must be a list number from 1, not '+1'"},
      {{"wol", "delete", "--", "-1"}, std::nullopt, "NUMBER must be a list number from 1, not '-1'"},
      {{"wol", "delete", " 1"}, std::nullopt, "NUMBER must be a list number from 1, not ' 1'"},
      {{"wol", "modify", "1x", "PC", "ab:39:22:44:12:aa"}, std::nullopt, "NUMBER must be a list number from 1, not '1x'"},
      {{"viewid", "delete", ""}, std::nullopt, "NUMBER must be a list number from 1, not ''"},
      {{"viewid", "delete", "99999999999"}, std::nullopt, "NUMBER must be a list number from 1, not '99999999999'"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& w : c.words) line += "'" + w + "' ";
    SCOPED_TRACE(line);
    const ParseResult r = ParseArguments(With(c.words), EnvOf({}));
    // Said only when the command's checks start, after the address and the
    // password, as when each command checked its own number.
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.listIndex, c.index);
    EXPECT_EQ(r.options.listNumberError.value_or(""), c.error);
  }
  // A command without a list number has no index; the word stays as typed.
  const ParseResult add = ParseArguments(With({"wol", "add", "1", "ab:39:22:44:12:aa"}), EnvOf({}));
  ASSERT_TRUE(add.ok) << add.error;
  EXPECT_EQ(add.options.listIndex, std::nullopt);
  EXPECT_EQ(add.options.arguments.front(), "1");
  // The device and the login are named first, as before the number was the parser's.
  EXPECT_NE(ParseArguments({"viewid", "delete", "x"}, EnvOf({})).error.find("no device address"), std::string::npos);
}

// A wrong address or a missing password is named before a bad list number,
// with its own exit status: scripts that tell the two apart keep working.
TEST(ListNumbers, AreCheckedAfterTheAddressAndThePassword) {
  const RunResult badAddress =
      RunInProcess({"--host", "127.0.0.1:99999", "--id", "admin", "viewid", "delete", "x"}, {{"KOLMARA_PASSWORD", "pw"}});
  EXPECT_EQ(badAddress.rc, kExitRefused) << badAddress.err;
  EXPECT_EQ(badAddress.err.find("NUMBER"), std::string::npos) << badAddress.err;
  const RunResult noPassword = RunInProcess({"--host", "127.0.0.1:9502", "--id", "admin", "wol", "delete", "0"});
  EXPECT_EQ(noPassword.rc, kExitUsage);
  EXPECT_EQ(noPassword.err.find("NUMBER"), std::string::npos) << noPassword.err;
  const RunResult badNumber =
      RunInProcess({"--host", "127.0.0.1:9502", "--id", "admin", "wol", "delete", "0"}, {{"KOLMARA_PASSWORD", "pw"}});
  EXPECT_EQ(badNumber.rc, kExitUsage);
  EXPECT_NE(badNumber.err.find("NUMBER must be a list number from 1, not '0'"), std::string::npos) << badNumber.err;
}

TEST(ParseArguments, PasswordOptionErrorDoesNotRepeatThePassword) {
  const ParseResult r = ParseArguments(With({"--password=hunter2", "info"}), EnvOf({}));
  EXPECT_EQ(r.error.find("hunter2"), std::string::npos) << r.error;
}

TEST(ParseArguments, HelpNeedsNothingElse) {
  struct Case {
    std::vector<std::string> args;
    const char* command;  // "": the general help
  };
  const Case cases[] = {
      {{"--help"}, ""},          {{"-h"}, ""},
      {{"info", "--help"}, "info"},  {{"network", "show", "--help"}, "network show"},
      {{"update", "--help"}, "update online"},  // the only command of its word
      {{"--help", "admin", "set"}, "admin set"},
      {{"ntp", "set", "--help"}, "ntp set"},  // no server needed
      {{"bogus", "--help"}, ""},
  };
  for (const Case& c : cases) {
    const ParseResult r = ParseArguments(c.args, EnvOf({}));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.options.help);
    EXPECT_EQ(TitleOf(r.options.command), c.command);
  }
}

TEST(HelpText, EveryCommandHasUsageAndAnExample) {
  struct Case {
    const char* command;  // "": the general help
    const char* usage;
  };
  const Case cases[] = {
      {"", "Usage: kolmarasetting-cli --host ADDR[:PORT] --id ID"},
      {"info", "Usage: kolmarasetting-cli [options] info\n"},
      {"time", "Usage: kolmarasetting-cli [options] time\n"},
      {"network show", "Usage: kolmarasetting-cli [options] network show\n"},
      {"viewid list", "Usage: kolmarasetting-cli [options] viewid list\n"},
      {"wol list", "Usage: kolmarasetting-cli [options] wol list\n"},
      {"admin set", "Usage: kolmarasetting-cli [options] admin set --new-id ID"},
      {"ntp set", "Usage: kolmarasetting-cli [options] ntp set SERVER\n"},
  };
  for (const Case& c : cases) {
    const std::string help = HelpText(FindCommand(c.command));
    SCOPED_TRACE(c.usage);
    EXPECT_EQ(help.rfind(c.usage, 0), 0u) << help;
    const auto example = help.find("\nExample:\n  ");
    ASSERT_NE(example, std::string::npos);
    EXPECT_NE(help.find("kolmarasetting-cli", example), std::string::npos);
    EXPECT_NE(help.find("Exit status"), std::string::npos);
    for (unsigned char ch : help) EXPECT_LT(ch, 0x80) << "help is plain English text";
  }
}

}  // namespace
}  // namespace kolmara::cli::test
