#include "cli/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "cli/command.h"
#include "connection/windows_text.h"

namespace kolmara::cli {
namespace {

constexpr OptionDecl kGlobalOptions[] = {
    {.name = "--host",
     .kind = OptionKind::kText,
     .value = "ADDR[:PORT]",
     .help = "device address (default KOLMARA_HOST). A name without a dot\n"
             "gets the DDNS suffix .kolmaraqx.net; :PORT overrides 9502."},
    {.name = "--id", .kind = OptionKind::kText, .value = "ID", .help = "administrator ID (default KOLMARA_ID)"},
    {.name = "--password-file",
     .kind = OptionKind::kFile,
     .value = "FILE",
     .help = "read the password from the first line of FILE"},
    {.name = "--timeout",
     .kind = OptionKind::kSeconds,
     .value = "SECONDS",
     .help = "bound for the connect and for every answer (default 30)"},
    {.name = "--json", .kind = OptionKind::kFlag, .help = "print one JSON object instead of a table"},
    {.name = "--lang",
     .kind = OptionKind::kChoice,
     .value = "LANG",
     .help = "language of the messages: ko (default) or en (default\n"
             "KOLMARA_LANG); --json keys and values stay English",
     .choices = kLanguages},
    {.name = "--hosts",
     .kind = OptionKind::kFile,
     .value = "FILE",
     .help = "run the command on every device of FILE, one a line:\n"
             "ADDR[:PORT] [ID]; '#' starts a comment"},
    {.name = "--parallel",
     .kind = OptionKind::kNumber,
     .value = "N",
     .help = "with --hosts: devices served at once (default 8)",
     .min = 1,
     .max = kMaxParallel},
    {.name = "--retry",
     .kind = OptionKind::kNumber,
     .value = "N",
     .help = "with --hosts: try a device again up to N times when it could\n"
             "not be reached or logged in to (exit 3), pausing 0.5 s, 1 s,\n"
             "2 s ... in between (default 0)",
     .min = 0,
     .max = kMaxRetries},
    {.name = "--help", .kind = OptionKind::kFlag, .help = "this help", .alias = "-h"},
};

// Arguments are visible to every user of the machine (ps, /proc), so these
// are refused by name before anything else is read.
constexpr std::string_view kNeverOnTheCommandLine[] = {"--password", "--new-password"};

ParseResult Fail(std::string message) {
  ParseResult r;
  r.error = std::move(message);
  return r;
}

// "a", "a or b", "a, b or c"
// A word as an error repeats it. After "--" a word that looks like an
// option with a value ("--password=...") is shown only up to its '=': what
// follows may be a secret typed in the wrong place.
std::string WordShown(const std::string& word) {
  const auto eq = word.find('=');
  if (word.rfind("-", 0) != 0 || eq == std::string::npos) return word;
  return word.substr(0, eq) + "=...";
}

std::string JoinOr(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " or " : ", ";
    text += items[i];
  }
  return text;
}

// Seconds as a decimal number, fractions allowed ("0.5"), more than 0.
std::optional<std::chrono::milliseconds> ParseTimeout(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(seconds) || seconds <= 0 ||
      seconds > kMaxTimeoutSeconds)
    return std::nullopt;
  const auto ms = static_cast<long long>(std::ceil(seconds * 1000.0));
  return std::chrono::milliseconds(ms);
}

// A whole decimal number, nothing before or after it.
std::optional<std::int64_t> ParseWhole(std::string_view text) {
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// The usage error for a value the option's kind does not allow; nothing when it fits.
std::optional<std::string> CheckValue(const OptionDecl& decl, const std::string& value) {
  const std::string name(decl.name);
  switch (decl.kind) {
    case OptionKind::kFlag:
    case OptionKind::kText:
    case OptionKind::kFile:
      return std::nullopt;
    case OptionKind::kSeconds:
      if (ParseTimeout(value)) return std::nullopt;
      return name + " needs a number of seconds above 0 and at most " +
             std::to_string(static_cast<int>(kMaxTimeoutSeconds)) + ", not '" + value + "'";
    case OptionKind::kNumber: {
      const auto n = ParseWhole(value);
      if (n && *n >= decl.min && *n <= decl.max) return std::nullopt;
      return name + " needs a whole number from " + std::to_string(decl.min) + " to " + std::to_string(decl.max) +
             ", not '" + value + "'";
    }
    case OptionKind::kChoice: {
      std::vector<std::string> choices;
      for (std::string_view c : decl.choices) {
        if (value == c) return std::nullopt;
        choices.emplace_back(c);
      }
      return name + " takes " + JoinOr(choices) + ", not '" + value + "'";
    }
  }
  return std::nullopt;
}

bool StartsWith(const std::vector<std::string>& words, const CommandEntry& c) {
  if (c.words.size() > words.size()) return false;
  for (std::size_t i = 0; i < c.words.size(); ++i)
    if (words[i] != c.words[i]) return false;
  return true;
}

const OptionDecl* FindIn(std::span<const OptionDecl> options, std::string_view name) {
  for (const OptionDecl& o : options)
    if (o.name == name || (!o.alias.empty() && o.alias == name)) return &o;
  return nullptr;
}

// The option of that name: a common one, else the first command's that
// takes it. Every command spells a shared option the same way (the table's
// tests hold it to that), so its kind is known before the command is.
const OptionDecl* FindOption(std::string_view name, CommandList commands) {
  if (const OptionDecl* o = FindIn(kGlobalOptions, name)) return o;
  for (const CommandEntry* c : commands)
    if (const OptionDecl* o = FindIn(c->options, name)) return o;
  return nullptr;
}

// After a command's words, an option that command declares is the command's
// own even where a common option has the same spelling: "viewid add --id op1"
// names the new view ID, while "--id admin viewid add" still logs in as admin.
const OptionDecl* FindOptionAfter(const std::vector<std::string>& words, std::string_view name, CommandList commands) {
  for (const CommandEntry* c : commands)
    if (StartsWith(words, *c))
      if (const OptionDecl* o = FindIn(c->options, name)) return o;
  return FindOption(name, commands);
}


// "argument 3": which word of the command line, without repeating it.
std::string ArgumentNumber(std::size_t index) { return "argument " + std::to_string(index + 1); }

// The parser's steps, in order; each names what it refuses, or nothing.
using StepError = std::optional<std::string>;
StepError Error(std::string message) { return message; }

// Options wherever they stand, each checked against its kind; every other
// word goes to `words` in order.
StepError ReadOptions(const std::vector<std::string>& args, CommandList commands, Options& o,
                      std::vector<std::string>& words) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Refused by position, never repeated: the bytes may be anything, and
    // turned into "?" they would silently become some other text.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      if (!IsValidUtf8(arg)) return Error(ArgumentNumber(i) + " is not valid UTF-8");
      words.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> inlineValue;
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }
    if (std::find(std::begin(kNeverOnTheCommandLine), std::end(kNeverOnTheCommandLine), name) !=
        std::end(kNeverOnTheCommandLine))
      return Error("passwords are never given on the command line; use KOLMARA_PASSWORD, --password-file "
                  "or the prompt (and KOLMARA_NEW_PASSWORD or --new-password-file for a new one)");
    if (!IsValidUtf8(name)) return Error(ArgumentNumber(i) + " is not valid UTF-8");
    const OptionDecl* decl = FindOptionAfter(words, name, commands);
    // Only the name: what follows '=' may be something the user would not
    // want repeated on the screen. A short option is one letter, so in
    // "-ps3cret" only "-p" is the option's name.
    if (!decl && arg.rfind("--", 0) != 0 && arg.size() > 2) {
      // The letter is one character, which in UTF-8 may take several bytes.
      std::size_t end = 2;
      while (end < arg.size() && (static_cast<unsigned char>(arg[end]) & 0xC0) == 0x80) ++end;
      const std::string letter = arg.substr(0, end);
      if (FindOption(letter, commands)) return Error("option " + letter + " takes no value");
      return Error("unknown option '" + letter + "'");
    }
    if (!decl) return Error("unknown option '" + name + "'");
    if (decl->kind == OptionKind::kFlag) {
      if (inlineValue) return Error("option " + std::string(decl->name) + " takes no value");
      o.values[std::string(decl->name)] = "";
      continue;
    }
    std::optional<std::string> value = inlineValue;
    // A following word that is itself an option was meant as one: taking it as
    // this option's value would repeat it in the error, and it may carry a
    // secret ("--timeout --password=...").
    if (!value && i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) value = args[++i];
    if (!value) return Error("option " + name + " needs a value");
    if (!IsValidUtf8(*value)) return Error("the value of " + name + " is not valid UTF-8");
    if (const auto error = CheckValue(*decl, *value)) return Error(*error);
    o.values[std::string(decl->name)] = *value;
  }
  return std::nullopt;
}

// Which command the words name; `used` is how many of them it takes.
StepError FindCommand(const std::vector<std::string>& words, CommandList commands, Options& o, std::size_t& used) {
  // The entry with the most words that they begin with.
    if (!words.empty()) {
    for (const CommandEntry* c : commands)
      if (StartsWith(words, *c) && (!o.command || c->words.size() > o.command->words.size())) o.command = c;
    if (o.command) {
      used = o.command->words.size();
    } else {
      std::vector<const CommandEntry*> family;
      std::vector<std::string> next;
      for (const CommandEntry* c : commands) {
        if (c->words.front() != words[0]) continue;
        family.push_back(c);
        if (c->words.size() > 1) {
          const std::string quoted = "'" + std::string(c->words[1]) + "'";
          if (std::find(next.begin(), next.end(), quoted) == next.end()) next.push_back(quoted);
        }
      }
      if (!family.empty() && o.help) {
        // "network --help" means the help of "network show"; with more
        // commands under that word, the list of them.
        if (family.size() == 1)
          o.command = family.front();
        else
          o.helpWord = words[0];
        used = 1;
      } else if (!family.empty()) {
        return Error("'" + words[0] + "' needs " + JoinOr(next));
      } else if (!o.help) {
        return Error("unknown command '" + WordShown(words[0]) + "'");
      }
    }
  }

  return std::nullopt;
}

// The command's arguments from the words left, and every option given
// belonging to it or to all.
StepError TakeArguments(const CommandEntry& command, CommandList commands, const std::vector<std::string>& words,
                        std::size_t used, Options& o) {
  const std::string title = CommandTitle(command);
  for (const ArgSpec& a : command.arguments) {
    if (used < words.size())
      o.arguments.push_back(words[used++]);
    else if (!a.optional)
      return Error(title + " needs " + std::string(a.what));
  }
  if (words.size() > used) return Error("unexpected argument '" + WordShown(words[used]) + "' for " + title);

  for (const auto& [name, value] : o.values) {
    if (FindIn(kGlobalOptions, name) || FindIn(command.options, name)) continue;
    std::vector<std::string> owners;
    for (const CommandEntry* c : commands)
      if (FindIn(c->options, name)) owners.push_back(CommandTitle(*c));
    return Error(name + " belongs to " + JoinOr(owners));
  }
  for (const OptionDecl& decl : command.options)
    if (decl.required && !o.Has(decl.name)) return Error(title + " needs " + OptionLabel(decl));

  return std::nullopt;
}

// The options every command reads the same way.
StepError TakeCommonOptions(Options& o) {
  o.json = o.Has("--json");
  if (const auto t = o.Value("--timeout")) o.timeout = *ParseTimeout(*t);
  o.passwordFile = o.Value("--password-file");
  o.newPasswordFile = o.Value(kNewPasswordFileOption.name);

  o.hostsFile = o.Value("--hosts");
  if (const auto n = o.Number("--parallel")) o.parallel = static_cast<int>(*n);
  if (const auto n = o.Number("--retry")) o.retry = static_cast<int>(*n);
  if (!o.hostsFile && (o.Has("--parallel") || o.Has("--retry")))
    return Error(std::string(o.Has("--parallel") ? "--parallel" : "--retry") + " goes with --hosts FILE");

  return std::nullopt;
}

// The device and the administrator: options first, then the environment.
StepError TakeDeviceLogin(const EnvLookup& env, Options& o) {
  std::optional<std::string> host = o.Value("--host"), id = o.Value("--id");
  if (o.hostsFile && host) return Error("give --host or --hosts, not both");
  if (!host && !o.hostsFile) host = env("KOLMARA_HOST");
  if (!id) id = env("KOLMARA_ID");
  if (!host && !o.hostsFile) return Error("no device address: give --host ADDR[:PORT] or set KOLMARA_HOST");
  // With --hosts, a line may name its own ID; the lines are read later.
  if (!id && !o.hostsFile) return Error("no administrator ID: give --id ID or set KOLMARA_ID");
  if (host && !IsValidUtf8(*host)) return Error("KOLMARA_HOST is not valid UTF-8");
  if (id && !IsValidUtf8(*id)) return Error("KOLMARA_ID is not valid UTF-8");
  o.host = host.value_or("");
  o.id = id.value_or("");

  return std::nullopt;
}

// A list number as its list shows it: a whole number from 1, digits only
// (no sign, no spaces, nothing after them).
void TakeListNumbers(const CommandEntry& command, Options& o) {
  for (std::size_t i = 0; i < command.arguments.size() && i < o.arguments.size(); ++i) {
    const ArgSpec& argument = command.arguments[i];
    if (argument.kind != ArgKind::kListNumber) continue;
    const std::string& text = o.arguments[i];
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || text[0] < '0' || text[0] > '9' || error != std::errc() || end != text.data() + text.size() ||
        value < 1) {
      o.listNumberError = std::string(argument.name) + " must be a list number from 1, not '" + text + "'";
      return;
    }
    o.listIndex = value - 1;
  }
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char b = *p;
    if (b < 0x80) {
      ++p;
      continue;
    }
    int more;
    char32_t c, least;
    if ((b & 0xE0) == 0xC0) {
      more = 1, c = b & 0x1F, least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      more = 2, c = b & 0x0F, least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      more = 3, c = b & 0x07, least = 0x10000;
    } else {
      return false;
    }
    if (end - p <= more) return false;
    for (int i = 1; i <= more; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      c = (c << 6) | (p[i] & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    p += more + 1;
  }
  return true;
}

EnvLookup ProcessEnvironment() {
  return [](const char* name) { return Utf8EnvironmentVariable(name); };
}

std::optional<std::string> Options::Value(std::string_view name) const {
  const auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

std::optional<std::int64_t> Options::Number(std::string_view name) const {
  const auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  return ParseWhole(it->second);
}

std::span<const OptionDecl> GlobalOptions() { return kGlobalOptions; }

ParseResult ParseArguments(const std::vector<std::string>& args, const EnvLookup& env) {
  return ParseArguments(args, env, ClientCommands());
}

ParseResult ParseArguments(const std::vector<std::string>& args, const EnvLookup& env, CommandList commands) {
  Options o;
  std::vector<std::string> words;
  if (auto error = ReadOptions(args, commands, o, words)) return Fail(std::move(*error));
  o.help = o.Has("--help");
  std::size_t used = 0;
  if (auto error = FindCommand(words, commands, o, used)) return Fail(std::move(*error));

  ParseResult r;
  if (o.help) {
    r.ok = true;
    r.options = std::move(o);
    return r;
  }
  if (!o.command) return Fail("no command given");
  const CommandEntry& command = *o.command;
  if (auto error = TakeArguments(command, commands, words, used, o)) return Fail(std::move(*error));
  if (auto error = TakeCommonOptions(o)) return Fail(std::move(*error));
  if (command.local) {
    if (o.hostsFile) return Fail(CommandTitle(command) + " needs no device: --hosts does not apply");
  } else if (auto error = TakeDeviceLogin(env, o)) {
    return Fail(std::move(*error));
  }
  TakeListNumbers(command, o);
  r.ok = true;
  r.options = std::move(o);
  return r;
}

}  // namespace kolmara::cli
