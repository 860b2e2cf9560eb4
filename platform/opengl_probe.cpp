// The child process that asks which OpenGL renderer SDL would use for a window, and the device's
// reading of its answer. The child is forked before this process starts SDL's video, starts its
// own, makes a hidden window with the renderer SDL picks, writes GL_RENDERER to a pipe and exits.
// The answer is also kept in a file, keyed on the display server and the environment that decide
// it: a run that finds its key there takes that answer at once and only checks it again in a
// process that nobody waits for, which puts a changed answer in the file for the next run.
#include <SDL2/SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform_state.h"
#include "platform/renderer_choice.h"

extern char** environ;

namespace {
pid_t probePid = -1;
int probeFd = -1;
// The answer, once known (from the file or the child): later devices get the same one.
bool answerKnown = false;
std::string answer;
// Where the answer is kept and under which key; empty when it cannot be kept.
std::string cacheKey;
std::string cachePath;

// Long enough for a software rasteriser's first context on a loaded machine; past it the
// device is made as if no answer came.
constexpr int kProbeWaitMs = 5000;
constexpr std::size_t kMaxName = 512;

bool Headless(const char* driver) {
  return driver != nullptr &&
         (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0);
}

std::string CacheFile() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/velmora/opengl-renderer";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/')
    return std::string(home) + "/.cache/velmora/opengl-renderer";
  return {};
}

// Adds a line naming the display server's socket and when it was made: a server started again
// makes its socket again. False when there is no such socket.
bool AddSocket(const std::string& path, std::string& key) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  key += path + " " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " +
         std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec) + "\n";
  return true;
}

// The key of this run's answer, empty when a display named cannot be identified (a remote X
// display, say) or none is named: then the answer is not kept.
std::string ProbeKey() {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool x11 = display != nullptr && display[0] != '\0';
  const bool way = wayland != nullptr && wayland[0] != '\0';
  if (!x11 && !way) return {};
  std::string key;
  if (x11 && !AddSocket(X11SocketPath(display), key)) return {};
  if (way) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string path;
    if (wayland[0] == '/') {
      path = wayland;
    } else if (runtime != nullptr && runtime[0] == '/') {
      path = std::string(runtime) + "/" + wayland;
    }
    if (!AddSocket(path, key)) return {};
  }
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  return key + ProbeEnvironmentKey(environment);
}

std::string ReadCache() {
  std::string text;
  std::FILE* f = std::fopen(cachePath.c_str(), "rb");
  if (f == nullptr) return text;
  char buffer[1024];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < 64 * 1024)
    text.append(buffer, n);
  std::fclose(f);
  return text;
}

// In the child: writes the answer to the file, whole or not at all (a new file renamed over the
// old), unless the file already holds it.
void KeepAnswer(const std::string& name) {
  if (cacheKey.empty() || cachePath.empty() || (answerKnown && name == answer)) return;
  const std::string text = ProbeCacheText(cacheKey, name);
  if (text.empty()) return;
  const std::size_t slash = cachePath.rfind('/');
  const std::string folder = cachePath.substr(0, slash);
  mkdir(folder.substr(0, folder.rfind('/')).c_str(), 0755);  // ~/.cache, when it is not there
  mkdir(folder.c_str(), 0755);
  const std::string temporary = cachePath + "." + std::to_string(getpid());
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  const bool whole = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (close(fd) == 0 && whole && rename(temporary.c_str(), cachePath.c_str()) == 0) return;
  unlink(temporary.c_str());
}

// Asks SDL for a window's renderer and keeps GL_RENDERER; writes it to fd unless fd is -1. Only
// an answer that came from a renderer made on the display is kept: a failure to reach the
// display says nothing about its OpenGL.
[[noreturn]] void RunProbe(int fd) {
  std::string error;
  std::string name;
  bool answered = false;
  if (PlatformStartVideoDriver(error) && !Headless(SDL_GetCurrentVideoDriver())) {
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_HIDDEN);
    SDL_Renderer* renderer = window != nullptr ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (renderer != nullptr) {
      name = PlatformOpenGlRendererName(renderer);
      answered = true;
    }
  }
  if (name.size() > kMaxName) name.resize(kMaxName);
  if (answered) KeepAnswer(name);
  const char* at = name.data();
  std::size_t left = fd >= 0 ? name.size() : 0;
  while (left > 0) {
    const ssize_t n = write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  // No exit handlers and no SDL_Quit: the parent's copies of them are not the child's to run.
  _exit(0);
}

// The answer is known: checks it again in a grandchild, which init reaps, so that nothing waits
// for it and no exited child is left behind. It keeps quiet (its output would go to the game's).
void CheckKeptAnswer() {
  const pid_t pid = fork();
  if (pid == 0) {
    if (fork() == 0) {
      const int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
      }
      RunProbe(-1);
    }
    _exit(0);
  }
  if (pid > 0)
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}
}  // namespace

std::string PlatformOpenGlRendererName(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0)
    return {};
  using GetString = const unsigned char* (*)(unsigned int);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (getString == nullptr) return {};
  constexpr unsigned int kGlRenderer = 0x1F01;
  const unsigned char* name = getString(kGlRenderer);
  return name != nullptr ? reinterpret_cast<const char*>(name) : std::string();
}

void PlatformStartOpenGlProbe() {
  if (probePid > 0 || probeFd >= 0 || answerKnown) return;
  if (Headless(SDL_getenv("SDL_VIDEODRIVER"))) return;
  const RendererOverride asked = ParseRendererOverride(std::getenv(kRendererVariable));
  if (asked == RendererOverride::Software || asked == RendererOverride::Accelerated) return;
  cacheKey = ProbeKey();
  cachePath = cacheKey.empty() ? std::string() : CacheFile();
  if (!cachePath.empty() && ProbeCacheAnswer(ReadCache(), cacheKey, answer)) {
    answerKnown = true;
    CheckKeptAnswer();
    return;
  }
  int fds[2];
  if (pipe(fds) != 0) return;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    RunProbe(fds[1]);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return;
  }
  probePid = pid;
  probeFd = fds[0];
}

std::string PlatformOpenGlProbeResult() {
  if (answerKnown) return answer;
  std::string name;
  if (probeFd >= 0) {
    char buffer[256];
    const Uint64 deadline = SDL_GetTicks64() + kProbeWaitMs;
    for (;;) {
      const Uint64 now = SDL_GetTicks64();
      if (now >= deadline) {
        name.clear();  // a partial answer is no answer
        break;
      }
      pollfd p{probeFd, POLLIN, 0};
      const int ready = poll(&p, 1, static_cast<int>(deadline - now));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) {
        name.clear();
        break;
      }
      const ssize_t n = read(probeFd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the child closed its end: the answer is whole
      name.append(buffer, static_cast<std::size_t>(n));
      if (name.size() > kMaxName) name.resize(kMaxName);
    }
    close(probeFd);
    probeFd = -1;
  }
  if (probePid > 0) {
    // Killing a child that already exited is harmless until it is reaped, which follows here.
    kill(probePid, SIGKILL);
    while (waitpid(probePid, nullptr, 0) < 0 && errno == EINTR) {
    }
    probePid = -1;
    answerKnown = true;
    answer = name;
  }
  return name;
}
