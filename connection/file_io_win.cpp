// The Windows bodies of the one reader and the one atomic writer. Paths
// arrive in UTF-8 and are opened by their UTF-16 names, so a folder or a file
// named in Korean opens whatever the system's ANSI code page is.
#ifdef _WIN32
#include "connection/windows_text.h"  // first: winsock2.h before windows.h

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

#include "connection/file_io.h"

namespace kolmara {
namespace {

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

UniqueHandle Own(HANDLE h) { return UniqueHandle(h == INVALID_HANDLE_VALUE ? nullptr : h); }

// A descriptor whose only entry gives the current user full access, marked
// protected so the folder's inherited entries (Users, Everyone) do not join
// it: the Windows form of a file created 0600.
class OwnerOnlySecurity {
 public:
  OwnerOnlySecurity() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::unique_ptr<BYTE[]> user(new BYTE[size ? size : 1]);
    const bool got = size && GetTokenInformation(token, TokenUser, user.get(), size, &size);
    CloseHandle(token);
    if (!got) return;
    LPWSTR sid = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid, &sid)) return;
    const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
    LocalFree(sid);
    ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &m_descriptor, nullptr);
  }
  ~OwnerOnlySecurity() {
    if (m_descriptor) LocalFree(m_descriptor);
  }
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;
  // Null when the descriptor could not be built: the file is then not created at all.
  SECURITY_ATTRIBUTES* Attributes() {
    if (!m_descriptor) return nullptr;
    m_attributes = {sizeof m_attributes, m_descriptor, FALSE};
    return &m_attributes;
  }
  PSECURITY_DESCRIPTOR Descriptor() const { return m_descriptor; }

 private:
  PSECURITY_DESCRIPTOR m_descriptor = nullptr;
  SECURITY_ATTRIBUTES m_attributes{};
};

}  // namespace

std::optional<QByteArray> ReadRegularFile(const std::string& path, qint64 maxBytes, std::string* error,
                                          ReadFailure* failure) {
  auto refuse = [&](ReadFailure why, const std::string& text) -> std::optional<QByteArray> {
    if (failure) *failure = why;
    if (error) *error = text;
    return std::nullopt;
  };
  // Shared for writing and deleting, as other programs open files; backup
  // semantics, so a folder opens too and is refused as not a file below
  // rather than as unreadable. Opening a pipe or a console name does not wait.
  const UniqueHandle file = Own(CreateFileW(Utf8ToWidePath(path).c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return refuse(ReadFailure::kCannotOpen, "cannot read " + path + ": " + WindowsErrorText(GetLastError()));
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
    return refuse(ReadFailure::kNotRegular, path + " is not a regular file");
  const qint64 size = static_cast<qint64>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  if (size > maxBytes)
    return refuse(ReadFailure::kTooLarge, path + " is too large (at most " + std::to_string(maxBytes) + " bytes)");
  QByteArray bytes(static_cast<qsizetype>(size), '\0');
  qsizetype done = 0;
  while (done < bytes.size()) {
    const DWORD want = static_cast<DWORD>(std::min<qsizetype>(bytes.size() - done, 1 << 30));
    DWORD got = 0;
    if (!ReadFile(file.get(), bytes.data() + done, want, &got, nullptr))
      return refuse(ReadFailure::kReadError, "cannot read " + path + ": " + WindowsErrorText(GetLastError()));
    if (got == 0) break;  // shrank meanwhile: what is there is what we have
    done += got;
  }
  bytes.resize(done);
  if (failure) *failure = ReadFailure::kNone;
  return bytes;
}

bool WriteFileAtomically(const std::string& path, const QByteArray& bytes, bool replace, std::string* error) {
  const auto slash = path.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  auto fail = [&](const std::string& why, DWORD code) {
    if (error) *error = why + ": " + WindowsErrorText(code);
    return false;
  };
  OwnerOnlySecurity security;
  SECURITY_ATTRIBUTES* attributes = security.Attributes();
  if (!attributes) return fail("cannot create a file in " + folder, GetLastError());

  // CREATE_NEW under a name no other writer picks: the process, the time
  // and a counter, tried again on the rare clash.
  static std::atomic<unsigned> counter{0};
  std::wstring temp;
  UniqueHandle file;
  for (int attempt = 0; attempt < 16 && !file; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "/.kolmara-backup-%lx-%llx-%x", GetCurrentProcessId(),
                  static_cast<unsigned long long>(GetTickCount64()), counter.fetch_add(1));
    temp = Utf8ToWidePath(folder + name);
    file = Own(CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, 0, attributes, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (!file) return fail("cannot create a file in " + folder, GetLastError());

  auto abandon = [&](DWORD code) {
    file.reset();
    DeleteFileW(temp.c_str());
    return fail("cannot write " + path, code);
  };
  qsizetype done = 0;
  while (done < bytes.size()) {
    const DWORD want = static_cast<DWORD>(std::min<qsizetype>(bytes.size() - done, 1 << 30));
    DWORD wrote = 0;
    if (!WriteFile(file.get(), bytes.constData() + done, want, &wrote, nullptr) || wrote == 0)
      return abandon(GetLastError());
    done += wrote;
  }
  if (!FlushFileBuffers(file.get())) return abandon(GetLastError());
  file.reset();

  // Without MOVEFILE_REPLACE_EXISTING the move refuses an existing name, so
  // a file that appeared since the check is never replaced without --force.
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (!MoveFileExW(temp.c_str(), Utf8ToWidePath(path).c_str(), flags)) {
    const DWORD code = GetLastError();
    DeleteFileW(temp.c_str());
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) {
      if (error) *error = path + " exists (give --force to replace it)";
      return false;
    }
    return fail("cannot write " + path, code);
  }
  return true;
}

bool RestrictToOwner(const std::string& path) {
  OwnerOnlySecurity security;
  // The whole descriptor, so its "protected" mark (no inherited entries)
  // goes with the one entry.
  return security.Descriptor() &&
         SetFileSecurityW(Utf8ToWidePath(path).c_str(), DACL_SECURITY_INFORMATION, security.Descriptor());
}

}  // namespace kolmara
#endif
