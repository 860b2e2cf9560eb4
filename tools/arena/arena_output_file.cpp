#include "tools/arena/arena_output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

std::string Absolute(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(path, ec);
  return ec ? path : p.lexically_normal().string();
}

}  // namespace

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& path, std::string& error) {
  Discard();
  path_ = Absolute(path);
  const std::filesystem::path target(path_);
  if (!target.has_filename()) {
    error = "cannot write " + path + ": it names a folder";
    return false;
  }
  std::error_code ec;
  if (std::filesystem::is_directory(target, ec)) {
    error = "cannot write " + path + ": it is a folder";
    return false;
  }
  // A link is followed to what it names (a dangling one to where it points), so that the link
  // itself stays and its file is the one replaced.
  std::filesystem::path real = target;
  for (int hops = 0; std::filesystem::is_symlink(real, ec); ++hops) {
    if (hops == 40) {
      error = "cannot write " + path + ": too many levels of links";
      return false;
    }
    const std::filesystem::path next = std::filesystem::read_symlink(real, ec);
    if (ec) break;
    real = (next.is_absolute() ? next : real.parent_path() / next).lexically_normal();
  }
  if (real != target) return Open(real.string(), error);
  const std::filesystem::file_status status = std::filesystem::status(target, ec);
  if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    const int direct = open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (direct < 0 || (stream_ = fdopen(direct, "wb")) == nullptr) {
      error = "cannot write " + path + ": " + std::strerror(errno);
      if (direct >= 0) close(direct);
      return false;
    }
    through_ = true;
    error_ = 0;
    return true;
  }
  // Where the filesystem allows it the file has no name at all until it is complete, so that not
  // even a SIGKILL leaves anything behind; elsewhere it is a dot file in the same folder. Either
  // way the rename stays on one filesystem.
  const std::string folder = target.parent_path().string();
  int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string pattern =
        (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd = mkstemp(name.data());
    if (fd >= 0) {
      scratch_ = name.data();
      // mkstemp makes the file private; the result gets the permissions of any new file.
      const mode_t mask = umask(0);
      umask(mask);
      fchmod(fd, 0666 & ~mask);
    }
  }
  if (fd < 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  stream_ = fdopen(fd, "wb");
  if (stream_ == nullptr) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    close(fd);
    Discard();
    return false;
  }
  error_ = 0;
  return true;
}

void OutputFile::Write(const std::string& text) {
  if (stream_ == nullptr || error_ != 0) return;
  if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size())
    error_ = errno ? errno : EIO;
}

bool OutputFile::Commit(std::string& error) {
  if (stream_ == nullptr) {
    error = "cannot write " + path_ + ": not open";
    return false;
  }
  if (error_ == 0 && std::fflush(stream_) != 0) error_ = errno;
  if (through_) {
    if (std::fclose(stream_) != 0 && error_ == 0) error_ = errno;
    stream_ = nullptr;
    through_ = false;
    if (error_ != 0) {
      error = "cannot write " + path_ + ": " + std::strerror(error_);
      return false;
    }
    return true;
  }
  if (error_ == 0 && fsync(fileno(stream_)) != 0 && errno != EINVAL) error_ = errno;
  // An unnamed file gets a name beside the target only now, to be renamed over it at once.
  for (int attempt = 0; error_ == 0 && scratch_.empty(); ++attempt) {
    const std::filesystem::path target(path_);
    const std::string name =
        (target.parent_path() / ("." + target.filename().string() + "." + std::to_string(getpid()) +
                                 "." + std::to_string(attempt)))
            .string();
    const std::string self = "/proc/self/fd/" + std::to_string(fileno(stream_));
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
      scratch_ = name;
    else if (errno != EEXIST || attempt > 100) error_ = errno;
  }
  if (std::fclose(stream_) != 0 && error_ == 0) error_ = errno;
  stream_ = nullptr;
  if (error_ == 0 && std::rename(scratch_.c_str(), path_.c_str()) != 0) error_ = errno;
  if (error_ != 0) {
    error = "cannot write " + path_ + ": " + std::strerror(error_);
    Discard();
    return false;
  }
  scratch_.clear();
  return true;
}

void OutputFile::Discard() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  through_ = false;
  if (!scratch_.empty()) {
    unlink(scratch_.c_str());
    scratch_.clear();
  }
}

bool SameOutputFile(const std::string& a, const std::string& b) {
  if (Absolute(a) == Absolute(b)) return true;
  struct stat sa {};
  struct stat sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}
