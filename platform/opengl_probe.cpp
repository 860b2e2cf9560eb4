// The child process that asks which OpenGL renderer SDL would use for a window, and the device's
// reading of its answer. The child is forked before this process starts SDL's video, starts its
// own, makes a hidden window with the renderer SDL picks, writes GL_RENDERER to a pipe and exits.
#include <SDL2/SDL.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform_state.h"
#include "platform/renderer_choice.h"

namespace {
pid_t probePid = -1;
int probeFd = -1;

// Long enough for a software rasteriser's first context on a loaded machine; past it the
// device is made as if no answer came.
constexpr int kProbeWaitMs = 5000;
constexpr std::size_t kMaxName = 512;

bool Headless(const char* driver) {
  return driver != nullptr &&
         (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0);
}

[[noreturn]] void RunProbe(int fd) {
  std::string error;
  std::string name;
  if (PlatformStartVideoDriver(error) && !Headless(SDL_GetCurrentVideoDriver())) {
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_HIDDEN);
    SDL_Renderer* renderer = window != nullptr ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (renderer != nullptr) name = PlatformOpenGlRendererName(renderer);
  }
  if (name.size() > kMaxName) name.resize(kMaxName);
  const char* at = name.data();
  std::size_t left = name.size();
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
  if (probePid > 0 || probeFd >= 0) return;
  if (Headless(SDL_getenv("SDL_VIDEODRIVER"))) return;
  const RendererOverride asked = ParseRendererOverride(std::getenv(kRendererVariable));
  if (asked == RendererOverride::Software || asked == RendererOverride::Accelerated) return;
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
  }
  return name;
}
