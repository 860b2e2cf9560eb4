/*
 * Finds the running program's folder through /proc/self/exe, unless one was set in its place, and
 * derives the image folders from it.
 */
#include "platform/executable_folder.h"

#include <unistd.h>

#include <climits>
#include <filesystem>

#include "platform/test_seam.h"

namespace {
std::string& StandIn() {
  static std::string folder;
  return folder;
}
}  // namespace

// An empty folder brings the real lookup back.
void PlatformSetExecutableFolder(const std::string& folder) { StandIn() = folder; }

std::string ExecutableFolder() {
  if (!StandIn().empty()) return StandIn();
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  // readlink writes no terminating zero, so its count sets the length.
  std::string s(path, static_cast<std::size_t>(n));
  const std::size_t slash = s.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : s.substr(0, slash);
}

std::vector<std::string> ImageFolders() {
  const std::filesystem::path bin(ExecutableFolder());
  // From /usr/bin this gives /usr/share/velmora.
  const std::filesystem::path installed =
      (bin.parent_path() / "share" / "velmora").lexically_normal();
  return {bin.string(), installed.string()};
}
