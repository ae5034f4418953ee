#pragma once
// UTF-8 at the edges on Windows: the programs keep paths and command-line
// texts in UTF-8 as on Linux, and turn them into UTF-16 only where they meet
// the system, so a name in Korean survives whatever the ANSI code page is.
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>  // before windows.h, which would bring the old winsock.h
#include <windows.h>
#include <shellapi.h>

namespace kolmara {

inline std::wstring Utf8ToWidePath(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
  return out;
}

inline std::string WideToUtf8(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.pop_back();  // the terminator
  return out;
}

// The system's own words for an error code, in UTF-8.
inline std::string WindowsErrorText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = n ? WideToUtf8(text) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  return out;
}

}  // namespace kolmara
#endif

namespace kolmara {

// A UTF-8 path as the system's file functions take it: on Windows its
// UTF-16 form (a narrow path would be read in the ANSI code page), elsewhere
// the bytes unchanged.
inline std::filesystem::path PathFromUtf8(const std::string& text) {
#ifdef _WIN32
  return std::filesystem::path(Utf8ToWidePath(text));
#else
  return std::filesystem::path(text);
#endif
}

// The arguments after the program's name, in UTF-8. On Windows `argv` holds
// them in the ANSI code page, which loses every character it lacks, so they
// are taken from the UTF-16 command line instead.
inline std::vector<std::string> Utf8Arguments(int argc, char** argv) {
#ifdef _WIN32
  int n = 0;
  if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n)) {
    std::vector<std::string> out;
    for (int i = 1; i < n; ++i) out.push_back(WideToUtf8(wide[i]));
    LocalFree(wide);
    return out;
  }
#endif
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace kolmara
