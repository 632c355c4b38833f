// The tool's file access on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli_support.h"

namespace zorvane::cli {

namespace {

std::string display_name(std::string_view path) {
  return path == "-" ? std::string("standard input") : std::string(path);
}

// The error number comes in as an argument because building the text could change errno before
// strerror needs it.
std::string cannot_read(std::string_view path, int err) {
  return "zorvane: cannot read " + display_name(path) + ": " + std::strerror(err);
}

Result<std::string, std::string> read_all(int fd, std::string_view path) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return bytes;
    if (n < 0) {
      // A signal that lands before any byte was read is no failure, so the read is tried again.
      if (errno == EINTR) continue;
      return fail(cannot_read(path, errno));
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

// Writes all the bytes to the descriptor, retrying short writes.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A count of zero also ends the loop as a failure, since retrying it might go on forever.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::vector<std::string> utf8_arguments(int argc, char** argv) { return {argv, argv + (argc > 0 ? argc : 0)}; }

Result<std::string, std::string> read_document(std::string_view path) {
  if (path == "-") return read_all(STDIN_FILENO, path);
  std::string name(path);
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(cannot_read(path, errno));
  // Opening a directory read-only succeeds, so that mistake is reported by the first read, not by
  // open.
  Result<std::string, std::string> bytes = read_all(fd, path);
  ::close(fd);
  return bytes;
}

// The path changes only in the rename, so a failure up to then leaves the old file as it was and
// removes the temporary one.
bool replace_file(const std::string& path, std::string_view bytes) {
  std::size_t slash = path.rfind('/');
  // "a.txt" gives ".", "/a.txt" gives "/", and "d/a.txt" gives "d".
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  mode_t mode = 0;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    // A new file gets the usual default mode: with a mask of 022 that is 0644.
    mode = 0666 & ~mask;
  }
  // The temporary file shares the target's folder because rename cannot cross file systems.
  // mkstemp puts its chosen name over the X's, so temp then holds the real one.
  std::string temp = path + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    std::fprintf(stderr, "zorvane: cannot create a temporary file beside %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  // mkstemp creates the file as 0600, hence the fchmod. Syncing before the rename keeps a crash
  // from leaving the path on bytes that never reached the disk.
  bool ok = ::fchmod(fd, mode) == 0 && write_all(fd, bytes) && ::fsync(fd) == 0;
  // Saved now because close may change errno.
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    std::fprintf(stderr, "zorvane: cannot write %s: %s\n", path.c_str(), std::strerror(err));
    return false;
  }
  // The rename itself lasts only once the folder is synced.
  int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened or synced is no failure: the new file is already in place.
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return true;
}

// O_EXCL refuses an existing file (or symbolic link), so a key is never
// overwritten and never written through a link someone else planted.
bool create_private_file(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) {
      std::fprintf(stderr, "zorvane: %s already exists; keygen never overwrites a file\n", path.c_str());
    } else {
      std::fprintf(stderr, "zorvane: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
    }
    return false;
  }
  // The umask may have taken away the owner's own bits.
  bool ok = ::fchmod(fd, 0600) == 0 && write_all(fd, bytes) && ::fsync(fd) == 0;
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  // Only a file this call created can be removed here, because an existing one was refused at
  // open.
  if (!ok) {
    ::unlink(path.c_str());
    std::fprintf(stderr, "zorvane: cannot write %s: %s\n", path.c_str(), std::strerror(err));
  }
  return ok;
}

}  // namespace zorvane::cli
