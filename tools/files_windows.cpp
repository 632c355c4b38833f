// The tool's file access on Windows: UTF-8 texts outside, wide-character
// calls inside, so any file name the system can hold works whatever the
// ANSI code page, and the same messages as on POSIX for the common failures.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>
#include <sddl.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "cli_support.h"

namespace zorvane::cli {

namespace {

std::string narrow(const wchar_t* text, int length) {
  if (length == 0) return {};
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

// False for text that is not UTF-8: such a name cannot be a file's.
bool widen(const std::string& text, std::wstring& out) {
  out.clear();
  if (text.empty()) return true;
  int length = static_cast<int>(text.size());
  int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (size <= 0) return false;
  out.resize(static_cast<std::size_t>(size));
  return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, out.data(), size) == size;
}

// The words POSIX prints for the failures a user meets most, so messages read
// alike everywhere; the system's own text for the rest.
std::string describe(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_NO_UNICODE_TRANSLATION: return "No such file or directory";
    case ERROR_ACCESS_DENIED: return "Permission denied";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return "File exists";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "No space left on device";
    default: break;
  }
  wchar_t* text = nullptr;
  DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = length > 0 ? narrow(text, static_cast<int>(length)) : "error " + std::to_string(error);
  if (text != nullptr) ::LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.' || out.back() == ' ')) {
    out.pop_back();
  }
  return out;
}

bool is_directory(const std::wstring& name) {
  DWORD attributes = ::GetFileAttributesW(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string cannot_read(std::string_view path, const std::string& why) {
  return "zorvane: cannot read " + std::string(path == "-" ? "standard input" : path) + ": " + why;
}

Result<std::string, std::string> read_all(HANDLE handle, std::string_view path) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(handle, buffer, sizeof buffer, &n, nullptr)) {
      DWORD error = ::GetLastError();
      // The writing end of a pipe went away: that is its end of file.
      if (error == ERROR_BROKEN_PIPE) return bytes;
      return fail(cannot_read(path, describe(error)));
    }
    if (n == 0) return bytes;
    bytes.append(buffer, n);
  }
}

bool write_all(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD n = 0;
    if (!::WriteFile(handle, bytes.data(), chunk, &n, nullptr) || n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

struct Handle {
  HANDLE value = INVALID_HANDLE_VALUE;
  Handle() = default;
  explicit Handle(HANDLE h) : value(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { close(); }
  bool valid() const { return value != INVALID_HANDLE_VALUE; }
  bool close() {
    bool ok = true;
    if (valid()) ok = ::CloseHandle(value) != 0;
    value = INVALID_HANDLE_VALUE;
    return ok;
  }
};

// Writes all of `bytes`, flushes them to disk and closes the file; on failure
// `error` holds the first call's error.
bool write_flush_close(Handle& file, std::string_view bytes, DWORD& error) {
  bool ok = write_all(file.value, bytes) && ::FlushFileBuffers(file.value);
  error = ::GetLastError();
  if (!file.close() && ok) {
    ok = false;
    error = ::GetLastError();
  }
  return ok;
}

// A name beside the target that no other run picks at the same moment.
std::wstring temporary_name(const std::wstring& target, unsigned attempt) {
  wchar_t suffix[40];
  std::swprintf(suffix, sizeof suffix / sizeof suffix[0], L".%lx-%llx-%x", ::GetCurrentProcessId(),
                static_cast<unsigned long long>(::GetTickCount64()), attempt);
  return target + suffix;
}

}  // namespace

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  // Text mode would turn "\n" into "\r\n" and stop reading at a Ctrl-Z byte.
  ::_setmode(::_fileno(stdin), _O_BINARY);
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  // argv holds the arguments in the ANSI code page, which loses every
  // character outside it; the wide command line holds them all.
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + (argc > 0 ? argc : 0)};
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(narrow(wide[i], static_cast<int>(std::wcslen(wide[i]))));
  ::LocalFree(static_cast<void*>(wide));
  return out;
}

Result<std::string, std::string> read_document(std::string_view path) {
  if (path == "-") return read_all(::GetStdHandle(STD_INPUT_HANDLE), path);
  std::wstring name;
  if (!widen(std::string(path), name)) return fail(cannot_read(path, describe(ERROR_NO_UNICODE_TRANSLATION)));
  Handle file(::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    DWORD error = ::GetLastError();
    return fail(cannot_read(path, is_directory(name) ? "Is a directory" : describe(error)));
  }
  return read_all(file.value, path);
}

bool replace_file(const std::string& path, std::string_view bytes) {
  std::wstring target;
  if (!widen(path, target)) {
    std::fprintf(stderr, "zorvane: cannot write %s: %s\n", path.c_str(),
                 describe(ERROR_NO_UNICODE_TRANSLATION).c_str());
    return false;
  }
  std::wstring temp;
  Handle file;
  DWORD error = ERROR_SUCCESS;
  for (unsigned attempt = 0; attempt < 100 && !file.valid(); ++attempt) {
    temp = temporary_name(target, attempt);
    file.value = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    error = ::GetLastError();
    if (!file.valid() && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  if (!file.valid()) {
    std::fprintf(stderr, "zorvane: cannot create a temporary file beside %s: %s\n", path.c_str(),
                 describe(error).c_str());
    return false;
  }
  bool ok = write_flush_close(file, bytes, error);
  // Write-through: the call returns once the new name is on disk.
  if (ok && !::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ok = false;
    error = ::GetLastError();
  }
  if (!ok) {
    ::DeleteFileW(temp.c_str());
    std::fprintf(stderr, "zorvane: cannot write %s: %s\n", path.c_str(),
                 is_directory(target) ? "Is a directory" : describe(error).c_str());
    return false;
  }
  return true;
}

// The security descriptor that lets the running user alone at a file and
// inherits nothing from its folder: the Windows form of mode 0600. Empty
// when the user cannot be told.
std::wstring owner_only_descriptor() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  std::wstring descriptor;
  wchar_t* sid = nullptr;
  if (size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
      ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
    descriptor = std::wstring(L"D:P(A;;FA;;;") + sid + L")";
    ::LocalFree(sid);
  }
  ::CloseHandle(token);
  return descriptor;
}

// CREATE_NEW refuses any existing name, a link included.
bool create_private_file(const std::string& path, std::string_view bytes) {
  std::wstring name;
  if (!widen(path, name)) {
    std::fprintf(stderr, "zorvane: cannot create %s: %s\n", path.c_str(),
                 describe(ERROR_NO_UNICODE_TRANSLATION).c_str());
    return false;
  }
  std::wstring text = owner_only_descriptor();
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (text.empty() ||
      !::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    std::fprintf(stderr, "zorvane: cannot create %s: %s\n", path.c_str(), describe(::GetLastError()).c_str());
    return false;
  }
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
  Handle file(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD error = ::GetLastError();
  ::LocalFree(descriptor);
  if (!file.valid()) {
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
      std::fprintf(stderr, "zorvane: %s already exists; keygen never overwrites a file\n", path.c_str());
    } else {
      std::fprintf(stderr, "zorvane: cannot create %s: %s\n", path.c_str(), describe(error).c_str());
    }
    return false;
  }
  bool ok = write_flush_close(file, bytes, error);
  if (!ok) {
    ::DeleteFileW(name.c_str());
    std::fprintf(stderr, "zorvane: cannot write %s: %s\n", path.c_str(), describe(error).c_str());
  }
  return ok;
}

}  // namespace zorvane::cli
