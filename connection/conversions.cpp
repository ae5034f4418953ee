#include "connection/conversions.h"
#include "connection/bytes_view.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kolmara {
namespace {

struct CodePage {
  std::mutex mutex;
  QByteArray name;
};

#ifdef _WIN32
// The Windows code page a name stands for: "949", "cp949", "windows-949",
// "ms949" and a few common aliases; 0 when it names none the system has.
UINT WindowsCodePage(const QByteArray& name) {
  const QByteArray n = name.trimmed().toLower();
  static const struct {
    const char* alias;
    UINT page;
  } kAliases[] = {{"utf-8", CP_UTF8}, {"utf8", CP_UTF8},      {"euc-kr", 949},     {"ks_c_5601-1987", 949},
                  {"shift_jis", 932}, {"gbk", 936},           {"gb2312", 936},     {"big5", 950},
                  {"latin1", 1252},   {"iso-8859-1", 28591}};
  for (const auto& a : kAliases)
    if (n == a.alias) return IsValidCodePage(a.page) ? a.page : 0;
  QByteArray digits = n;
  for (const char* prefix : {"windows-", "cp", "ms", "ibm"})
    if (digits.startsWith(prefix)) {
      digits = digits.mid(static_cast<qsizetype>(std::strlen(prefix)));
      break;
    }
  bool ok = false;
  const uint page = digits.toUInt(&ok);
  return ok && page > 0 && page < 65536 && IsValidCodePage(page) ? page : 0;
}

bool KnownCodePage(const QByteArray& name) { return WindowsCodePage(name) != 0; }

// The system's own ANSI code page, 949 on a Korean Windows.
QByteArray SystemCodePageName() { return "windows-" + QByteArray::number(GetACP()); }
#else
bool KnownCodePage(const QByteArray& name) { return QStringEncoder(name.constData()).isValid(); }

// Linux has no ANSI code page: the one of the administrators' Korean Windows.
QByteArray SystemCodePageName() { return "windows-949"; }
#endif

CodePage& Page() {
  static CodePage page;
  static std::once_flag once;
  std::call_once(once, [] {
    const char* env = std::getenv("KOLMARA_ANSI_CODEPAGE");
    QByteArray wanted = (env && *env) ? QByteArray(env) : SystemCodePageName();
    if (!KnownCodePage(wanted)) wanted = SystemCodePageName();
    page.name = wanted;
  });
  return page;
}

#ifndef _WIN32
// Opening a converter looks its name up in the converter tables, which costs
// far more than converting a field; each thread keeps one pair for the code
// page in use and resets it before every text.
struct Converters {
  QByteArray name;
  std::optional<QStringEncoder> encoder;
  std::optional<QStringDecoder> decoder;
  QByteArray substitute;  // what the encoder writes for a character the code page lacks
};

Converters& ConvertersFor(const QByteArray& name) {
  thread_local Converters c;
  if (!c.encoder || c.name != name) {
    c.name = name;
    c.encoder.emplace(name.constData());
    c.decoder.emplace(name.constData());
    // U+FFFF is in no code page, so it shows which substitution this converter uses.
    c.substitute = QStringEncoder(name.constData()).encode(QStringView(u"\uFFFF"));
  }
  c.encoder->resetState();
  c.decoder->resetState();
  return c;
}
#endif


}  // namespace

QByteArray AnsiCodePageName() {
  auto& page = Page();
  std::lock_guard lock(page.mutex);
  return page.name;
}

bool SetAnsiCodePage(const QByteArray& name) {
  if (!KnownCodePage(name)) return false;
  auto& page = Page();
  std::lock_guard lock(page.mutex);
  page.name = name;
  return true;
}

std::string_view FieldText(const std::uint8_t* field, std::size_t width) {
  const auto* begin = reinterpret_cast<const char*>(field);
  const void* nul = std::memchr(begin, 0, width);
  return std::string_view(begin, nul ? static_cast<const char*>(nul) - begin : width);
}

QByteArray WideToAnsiBytes(const QString& text) {
#ifdef _WIN32
  const UINT cp = WindowsCodePage(AnsiCodePageName());
  // A character beyond the BMP is one '?' as on Linux, not one per half of
  // its surrogate pair: no ANSI code page but UTF-8 and GB 18030 holds any.
  QString chars = text;
  if (cp != CP_UTF8 && cp != 54936) {
    for (qsizetype i = 0; i + 1 < chars.size(); ++i)
      if (chars[i].isHighSurrogate() && chars[i + 1].isLowSurrogate()) chars.replace(i, 2, QChar(u'?'));
  }
  // No best fit: Windows would write a backslash for the won sign, a text
  // the administrator never typed; a character the page lacks is '?'.
  const DWORD flags = cp == CP_UTF8 || cp == 54936 ? 0 : WC_NO_BEST_FIT_CHARS;
  const auto* wide = reinterpret_cast<const wchar_t*>(chars.utf16());
  const int n = WideCharToMultiByte(cp, flags, wide, static_cast<int>(chars.size()), nullptr, 0, nullptr, nullptr);
  QByteArray out(n, Qt::Uninitialized);
  WideCharToMultiByte(cp, flags, wide, static_cast<int>(chars.size()), out.data(), n, nullptr, nullptr);
  return out;
#else
  Converters& c = ConvertersFor(AnsiCodePageName());
  QByteArray out = c.encoder->encode(text);
  // The converter substitutes what a code page lacks with the code page's own
  // substitution byte (0x1A for the Western ones), but a device field must
  // get the '?' the administrator's own system would write.
  const QByteArray& substitute = c.substitute;
  if (substitute == "?" || substitute.isEmpty() || !out.contains(substitute)) return out;
  QByteArray fixed;
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype n = (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
    const QStringView one = QStringView(text).mid(i, n);
    c.encoder->resetState();
    const QByteArray bytes = c.encoder->encode(one);
    // A character that really is the substitution byte (U+001A) decodes back to itself.
    c.decoder->resetState();
    if (bytes == substitute && QString(c.decoder->decode(bytes)) != one)
      fixed += '?';
    else
      fixed += bytes;
    i += n;
  }
  return fixed;
#endif
}

int WideToAnsi(const QString& text, char* buffer, std::size_t bufferSize) {
  const QByteArray bytes = WideToAnsiBytes(text);
  // A NUL inside the text ends it, as it would end the field on the device.
  const std::string_view visible = UpToNul(View(bytes));
  const std::size_t needed = visible.size() + 1;
  if (needed <= bufferSize) {
    if (!visible.empty()) std::memcpy(buffer, visible.data(), visible.size());
    buffer[visible.size()] = '\0';
  } else if (bufferSize > 0) {
    buffer[0] = '\0';
  }
  return static_cast<int>(needed);
}

QString AnsiToWide(std::string_view text) {
  text = UpToNul(text);
  if (text.empty()) return QString();
#ifdef _WIN32
  const UINT cp = WindowsCodePage(AnsiCodePageName());
  const int n = MultiByteToWideChar(cp, 0, text.data(), int(text.size()), nullptr, 0);
  QString out(n, Qt::Uninitialized);
  MultiByteToWideChar(cp, 0, text.data(), int(text.size()), reinterpret_cast<wchar_t*>(out.data()), n);
  return out;
#else
  Converters& c = ConvertersFor(AnsiCodePageName());
  return c.decoder->decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
#endif
}

QString AnsiToWide(const char* text, std::size_t maxBytes) {
  if (!text) return QString();
  return AnsiToWide(FieldText(reinterpret_cast<const std::uint8_t*>(text), maxBytes));
}

QString Utf8ToWide(std::string_view text) {
  text = UpToNul(text);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<QByteArray> Utf8ToAnsi(std::string_view text) {
  return WideToAnsiBytes(Utf8ToWide(text));
}

QByteArray AnsiToUtf8(std::string_view text) { return AnsiToWide(text).toUtf8(); }

QString NormaliseVersion(std::string_view text) {
  text = UpToNul(text);
  constexpr std::size_t kPartRoom = 7;
  std::string parts[3];
  std::size_t part = 0;
  for (char c : text) {
    if (c == '.') {
      ++part;
      continue;
    }
    if (part < 3 && parts[part].size() < kPartRoom) parts[part] += c;
  }
  int numbers[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    // atoi's reading: leading white space, one sign, digits up to the first
    // other byte. Seven bytes cannot overflow an int.
    numbers[i] = std::atoi(parts[i].c_str());
  }
  return QString::asprintf("%02d.%02d.%02d", numbers[0], numbers[1], numbers[2]);
}

std::int32_t HexTextToInt(std::string_view text) {
  text = UpToNul(text);
  std::uint32_t result = 0;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    std::uint32_t digit;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
      digit = static_cast<std::uint32_t>((c & ~0x20u) - 55);
    else
      digit = static_cast<std::uint32_t>(c) - 48u;  // any other byte, wrapped like the device
    result = result * 16u + digit;
  }
  return static_cast<std::int32_t>(result);
}

}  // namespace kolmara
