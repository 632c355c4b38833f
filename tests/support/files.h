#pragma once
// Test data in folders, read without relying on <filesystem>, which some C++
// libraries leave out (libc++ for WebAssembly): whether a folder is there, and
// the regular files in one, in name order.

#include <algorithm>
#include <string>
#include <vector>
#include <version>

#if defined(_LIBCPP_HAS_NO_FILESYSTEM_LIBRARY)
#include <dirent.h>
#include <sys/stat.h>
#else
#include <filesystem>
#include <system_error>
#endif

namespace zorvane::test {

inline std::string join_path(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

inline bool is_folder(const std::string& path) {
#if defined(_LIBCPP_HAS_NO_FILESYSTEM_LIBRARY)
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
#else
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
#endif
}

inline bool is_file(const std::string& path) {
#if defined(_LIBCPP_HAS_NO_FILESYSTEM_LIBRARY)
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
#else
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
#endif
}

// The names of the regular files in `folder`, sorted; none if it is missing.
inline std::vector<std::string> files_in(const std::string& folder) {
  std::vector<std::string> names;
#if defined(_LIBCPP_HAS_NO_FILESYSTEM_LIBRARY)
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      if (is_file(join_path(folder, entry->d_name))) names.emplace_back(entry->d_name);
    }
    closedir(dir);
  }
#else
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) names.push_back(it->path().filename().string());
  }
#endif
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace zorvane::test
