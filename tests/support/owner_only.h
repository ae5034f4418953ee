#pragma once
// Whether a file is readable by its owner only: mode 0600 on Linux; on
// Windows a DACL whose entries allow only the current user (and the system
// itself, LocalSystem, which Wine always lists): an entry inherited from the
// folder for Users or Everyone fails it.
#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include "connection/windows_text.h"  // first: winsock2.h before windows.h

#include <aclapi.h>
#include <sddl.h>
#else
#include <sys/stat.h>
#endif

namespace kolmara::test {

inline ::testing::AssertionResult OwnerOnly(const std::string& path) {
#ifdef _WIN32
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(Utf8ToWidePath(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
    return ::testing::AssertionFailure() << "no security information for " << path;
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  BYTE user[256];
  DWORD size = sizeof user;
  GetTokenInformation(token, TokenUser, user, size, &size);
  CloseHandle(token);
  const PSID me = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  bool mine = false;
  for (DWORD i = 0; dacl && i < dacl->AceCount && result; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    const auto* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    const PSID who = reinterpret_cast<PSID>(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart);
    if (EqualSid(who, me)) {
      mine = true;
    } else if (!IsWellKnownSid(who, WinLocalSystemSid)) {
      LPWSTR text = nullptr;
      ConvertSidToStringSidW(who, &text);
      result = ::testing::AssertionFailure() << path << ": the DACL also allows " << (text ? WideToUtf8(text) : "?");
      if (text) LocalFree(text);
    }
  }
  if (result && !mine) result = ::testing::AssertionFailure() << path << ": the DACL does not allow its owner";
  LocalFree(descriptor);
  return result;
#else
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return ::testing::AssertionFailure() << "cannot stat " << path;
  if ((st.st_mode & 0777) != 0600)
    return ::testing::AssertionFailure() << path << ": mode " << std::oct << (st.st_mode & 0777);
  return ::testing::AssertionSuccess();
#endif
}

}  // namespace kolmara::test
