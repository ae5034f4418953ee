/*
 * Builds the help texts from the command table: the general help, the help of one command and the
 * help of one first word. Option and command columns are padded to a shared width, at least the
 * constants below and otherwise the longest label, so rows line up. Multi-line help and
 * descriptions are split on '\n' and indented, and long usage lines wrap under the command's
 * words. Every text ends with the common connection options and the exit statuses.
 */
#include "cli/options.h"

#include <algorithm>

#include "cli/command.h"

// The help texts: the general one, one per command and one per first word,
// all drawn from the command table.
namespace kolmara::cli {
namespace {

// The option columns of the help start here at the least, so the common
// options line up the same in every help text.
constexpr std::size_t kOptionColumn = 21;
// The least width of the command column in the command lists, so the summaries line up.
constexpr std::size_t kCommandColumn = 28;
// A synopsis longer than this wraps, each further line under the command's words.
constexpr std::size_t kUsageWidth = 90;

// An explicit value name wins. A choice option without one shows its choices joined by '|', so
// choices "a" and "b" give "a|b"; any other option without a value name gives an empty string.
std::string ValueName(const OptionDecl& o) {
  if (!o.value.empty() || o.kind != OptionKind::kChoice) return std::string(o.value);
  std::string text;
  for (std::string_view c : o.choices) text += (text.empty() ? "" : "|") + std::string(c);
  return text;
}

}  // namespace

// Flags show only their name; other options show the name, a space and the value name.
std::string OptionLabel(const OptionDecl& o) {
  return o.kind == OptionKind::kFlag ? std::string(o.name) : std::string(o.name) + " " + ValueName(o);
}

namespace {

// Pads with spaces up to width and never shortens text that is already longer.
std::string PadTo(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// One option a line, the help in one column; its further lines stay there.
std::string OptionLines(std::span<const OptionDecl> options) {
  // The width is at least 21, or else one more than the longest label, so at least one space
  // separates a label from its help. A 24-character label makes the width 25.
  std::size_t width = kOptionColumn;
  for (const OptionDecl& o : options) width = std::max(width, OptionLabel(o).size() + 1);
  std::string text;
  for (const OptionDecl& o : options) {
    std::string_view help = o.help;
    std::string lead = "  " + PadTo(OptionLabel(o), width);
    // Each line of the help goes out on its own line; after the first, the lead is blanks as wide
    // as the two-space indent plus the label column, so continuations stay in the help column.
    for (;;) {
      const auto nl = help.find('\n');
      text += lead + std::string(help.substr(0, nl)) + "\n";
      if (nl == std::string_view::npos) break;
      help.remove_prefix(nl + 1);
      lead = std::string(2 + width, ' ');
    }
  }
  return text;
}

// The command's words, its arguments and the options it needs: what the
// command list of the general help shows.
std::string ShortSynopsis(const CommandEntry& c) {
  // Optional arguments and options that are not required are left out of this short form.
  std::string text = CommandTitle(c);
  for (const ArgSpec& a : c.arguments)
    if (!a.optional) text += " " + std::string(a.name);
  for (const OptionDecl& o : c.options)
    if (o.required) text += " " + OptionLabel(o);
  return text;
}

// Wraps when adding the next item would push the current line past 90 characters, but only if the
// line already holds an item beyond its lead, so an item longer than 90 still gets a line of its
// own. Continuation lines are indented by the lead's length.
std::string UsageLine(const CommandEntry& c) {
  const std::string lead = std::string("Usage: ") + kProgramName + " [options] " + CommandTitle(c);
  std::vector<std::string> items;
  for (const ArgSpec& a : c.arguments) items.push_back(a.optional ? "[" + std::string(a.name) + "]" : std::string(a.name));
  for (const OptionDecl& o : c.options) items.push_back(o.required ? OptionLabel(o) : "[" + OptionLabel(o) + "]");
  std::string text = lead;
  std::size_t lineStart = 0;
  for (const std::string& item : items) {
    if (text.size() - lineStart + 1 + item.size() > kUsageWidth && text.size() > lineStart + lead.size()) {
      text += "\n";
      lineStart = text.size();
      text += std::string(lead.size(), ' ');
    }
    text += " " + item;
  }
  return text + "\n";
}

std::string CommandLines(CommandList commands, std::string_view firstWord = {}) {
  std::size_t width = kCommandColumn;
  // The width comes from every command in the list, even when firstWord filters some out, so a
  // word's help lines up like the general help. The +2 leaves a gap before the summary.
  for (const CommandEntry* c : commands) width = std::max(width, ShortSynopsis(*c).size() + 2);
  std::string text;
  // An empty firstWord lists every command; otherwise only those whose first word matches.
  for (const CommandEntry* c : commands)
    if (firstWord.empty() || c->words.front() == firstWord)
      text += "  " + PadTo(ShortSynopsis(*c), width) + std::string(c->summary) + "\n";
  return text;
}

// Indents each line by two spaces. A final '\n' ends the loop without adding an empty line:
// "a\nb\n" becomes "  a\n  b\n".
std::string Indented(std::string_view lines) {
  std::string text;
  while (!lines.empty()) {
    const auto nl = lines.find('\n');
    text += "  " + std::string(lines.substr(0, nl)) + "\n";
    if (nl == std::string_view::npos) break;
    lines.remove_prefix(nl + 1);
  }
  return text;
}

// Appended to every help text, after the lines specific to a command or a word.
std::string CommonHelp() {
  return "Connection options (every command):\n" + OptionLines(GlobalOptions()) +
         "\n"
         "The password never goes on the command line. It comes from --password-file,\n"
         "else from KOLMARA_PASSWORD, else from a prompt without echo when stdin is a\n"
         "terminal.\n"
         "\n"
         "With --hosts the command runs on every device of FILE, --parallel at once,\n"
         "each with its own --timeout, and the password is read once for all. It prints\n"
         "one row per device (address, exit status, message), or with --json one object\n"
         "a line (host, exit, result, attempts, seconds, message); the exit status is the\n"
         "highest seen. A command that asks a question needs --yes.\n";
}

constexpr char kExitHelp[] =
    "Exit status: 0 done, 1 refused (the message is printed to stderr), 2 usage\n"
    "error, 3 cannot connect / connection lost / no answer in time, 4 login refused.\n";

constexpr char kCommandHint[] = "Run 'kolmarasetting-cli COMMAND --help' for the details of one command.\n";

}  // namespace

// Joins the command's words with single spaces, for example "viewid add".
std::string CommandTitle(const CommandEntry& command) {
  std::string title;
  for (std::string_view w : command.words) title += (title.empty() ? "" : " ") + std::string(w);
  return title;
}

// Uses the client's full command list.
std::string HelpText(const CommandEntry* command) { return HelpText(command, ClientCommands()); }

// With a command: its usage line, description, its own options when it has any, the common help,
// the exit statuses and its indented example. With none: the general usage, one line per command
// and the same common parts.
std::string HelpText(const CommandEntry* command, CommandList commands) {
  if (command) {
    std::string text = UsageLine(*command) + "\n" + std::string(command->description);
    if (!command->options.empty()) text += "\nOptions of this command:\n" + OptionLines(command->options);
    return text + "\n" + CommonHelp() + "\n" + kExitHelp + "\nExample:\n" + Indented(command->example);
  }
  return std::string("Usage: kolmarasetting-cli --host ADDR[:PORT] --id ID [--json] [--timeout SECONDS] COMMAND "
                     "[ARGS]\n"
                     "       kolmarasetting-cli --hosts FILE [--parallel N] [--retry N] [--id ID] ... COMMAND [ARGS]\n"
                     "\n"
                     "Reads and changes the settings of a Kolmara QX device over its configuration\n"
                     "port, with the same requests and checks as the KolmaraSetting window.\n"
                     "\n"
                     "Commands:\n") +
         CommandLines(commands) + kCommandHint + "\n" + CommonHelp() +
         "\n'kolmarasetting-cli --version' prints the version and needs no device.\n\n" + kExitHelp +
         "\nExample:\n"
         "  export KOLMARA_HOST=192.168.0.20 KOLMARA_ID=admin\n"
         "  kolmarasetting-cli --password-file ~/.kolmara info\n";
}

// Lists only the commands under this first word, with the same common help and exit statuses as
// the other texts.
std::string WordHelpText(std::string_view word, CommandList commands) {
  return std::string("Usage: ") + kProgramName + " [options] " + std::string(word) + " COMMAND [ARGS]\n\nCommands:\n" +
         CommandLines(commands, word) + kCommandHint + "\n" + CommonHelp() + "\n" + kExitHelp;
}

}  // namespace kolmara::cli
