#include "play/video.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "app/command_line.h"
#include "app/driver.h"
#include "app/recording.h"
#include "graphics/graphics.h"
#include "platform/test_seam.h"
#include "play/replay.h"
#include "play/viewer.h"
#include "world/world.h"

extern char** environ;

namespace {

// Summed steps and a frame's time agree only to rounding: a whisker is allowed between them.
constexpr double kWhisker = 1e-9;

volatile std::sig_atomic_t stopSignal = 0;
void OnStopSignal(int signal) { stopSignal = signal; }

// Without SA_RESTART, so that a write to ffmpeg or the wait for it returns at a signal and the
// stop is seen at once, not after ffmpeg has taken the frame.
void CatchStopSignals() {
  stopSignal = 0;
  struct sigaction stop {};
  stop.sa_handler = OnStopSignal;
  sigemptyset(&stop.sa_mask);
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) sigaction(sig, &stop, nullptr);
  // ffmpeg gone is seen as EPIPE from the write and said so, not as a silent death by SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
}

std::string Describe(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// ffmpeg as a child process fed raw frames on its stdin.
class Encoder {
 public:
  ~Encoder() { Abort(); }

  // Starts ffmpeg with args; false with the reason.
  bool Start(const std::vector<std::string>& args, std::string& error) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      error = std::string("cannot make a pipe to ffmpeg: ") + std::strerror(errno);
      return false;
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group: a Ctrl-C at the terminal reaches this program, which stops ffmpeg
    // itself, rather than ffmpeg finishing the file on its own. Signals ignored here (SIGPIPE)
    // are its defaults again.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGHUP, SIGTERM, SIGINT}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    const int spawned = posix_spawnp(&pid_, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(fds[0]);
    if (spawned != 0) {
      close(fds[1]);
      pid_ = -1;
      error = std::string("cannot start ffmpeg: ") + std::strerror(spawned) +
              " (it comes with Debian's package ffmpeg)";
      return false;
    }
    pipe_ = fds[1];
    return true;
  }

  // Writes one frame's bytes. False when a stop signal came (error empty) or ffmpeg took no
  // more (error says so).
  bool Write(const void* data, std::size_t size, std::string& error) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
      if (stopSignal != 0) return false;
      const ssize_t n = write(pipe_, at, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        error = errno == EPIPE ? "ffmpeg stopped taking frames" + Ended()
                               : std::string("cannot write to ffmpeg: ") + std::strerror(errno);
        return false;
      }
      at += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  // Closes the pipe, so that ffmpeg finishes the file, and waits for it. False when a stop
  // signal came meanwhile (error empty) or ffmpeg did not end with status 0.
  bool Finish(std::string& error) {
    close(pipe_);
    pipe_ = -1;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) {
        error = std::string("cannot wait for ffmpeg: ") + std::strerror(errno);
        return false;
      }
      if (stopSignal != 0) return false;
    }
    pid_ = -1;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    error = "ffmpeg failed (" + Describe(status) + ")";
    return false;
  }

  // Ends ffmpeg at once, whatever it was doing (nothing it writes is kept).
  void Abort() {
    if (pipe_ >= 0) close(pipe_);
    pipe_ = -1;
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
  }

 private:
  // ", ended with ..." once ffmpeg has ended (its own message is above on stderr).
  std::string Ended() {
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return "";
    pid_ = -1;
    return " (it ended with " + Describe(status) + ")";
  }

  pid_t pid_ = -1;
  int pipe_ = -1;
};

// Takes the scratch name of path, so that no other file is overwritten there; false with why.
bool ReserveScratch(const std::string& path, const std::string& scratch, std::string& error) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    error = "cannot write the video " + path + ": not a regular file";
    return false;
  }
  const int fd = open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot write the video " + path + ": " + std::strerror(errno);
    return false;
  }
  close(fd);
  return true;
}

bool MakeFolder(const std::string& folder, std::string& error) {
  struct stat st {};
  if (stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode) && access(folder.c_str(), W_OK | X_OK) == 0) return true;
    error = "cannot write frames into " + folder +
            (S_ISDIR(st.st_mode) ? ": not writable" : ": not a folder");
    return false;
  }
  if (mkdir(folder.c_str(), 0755) != 0) {
    error = "cannot make the folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

const char* RecordedMode(const Recording& recording) {
  return recording.kind == RecordingKind::Match ? ModeName(RecordedMatch(recording).mode)
                                                : "free game";
}

std::string SecondsText(double seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3g s", seconds);
  return buf;
}

}  // namespace

std::int64_t VideoFrameCount(double from, double to) {
  return std::llround((to - from) * kVideoFramesPerSecond);
}

std::string VideoScratchName(const std::string& path, long pid) {
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  return folder + "." + stem + ".part-" + std::to_string(pid) + extension;
}

std::vector<std::string> EncoderArguments(int width, int height, const std::string& outPath) {
  // The captured pixels are 32-bit 0xAARRGGBB words, so their bytes lie in memory as B, G, R, A
  // on a little-endian machine.
  const char* layout = std::endian::native == std::endian::little ? "bgra" : "argb";
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error"};
  // The input: raw frames on stdin.
  args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", layout, "-video_size", size, "-framerate",
                           "70", "-i", "pipe:0"});
  // The output: 4:2:0, which every player shows, at a quality where the encoder's error is
  // hardly seen; -y since the scratch file was made empty beforehand to reserve its name.
  // "file:" makes ffmpeg read the rest as a path, whatever it holds (a colon, a leading '-').
  args.insert(args.end(), {"-pix_fmt", "yuv420p", "-crf", "18", "-y", "file:" + outPath});
  return args;
}

std::string FramePngPath(const std::string& folder, std::int64_t n) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(n));
  return folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
}

int RenderReplay(const std::string& path, const VideoRequest& request) {
  Recording recording;
  std::string error;
  if (!LoadRecording(path, recording, error) || !CheckRecordedScenario(recording, path, error)) {
    std::fprintf(stderr, "Velmora: %s\n", error.c_str());
    return kExitUsage;
  }
  // The HUD samples its frame rate on the performance counter. Here the counter runs on the
  // video's own frames, one tick each, so that what a frame shows is the same however fast this
  // machine renders it (set before the start, which reads the counter first).
  std::int64_t ticks = 0;
  PlatformSetClock([&ticks] { return ticks; }, static_cast<std::int64_t>(kVideoFramesPerSecond),
                   [](DWORD) {});
  if (!StartGame(Display::Headless, error)) {
    PlatformSetClock({}, 0, {});
    std::fprintf(stderr, "Velmora: %s\n", StartFailureText(error).c_str());
    EndGame();
    return 1;
  }
  Replay replay(recording);
  const double total = replay.TotalSeconds();
  const double to = request.to.value_or(total);
  const std::int64_t frames = VideoFrameCount(request.from, to);
  const auto refuse = [&](const std::string& message) {
    ShutdownWorld();
    EndGame();
    PlatformSetClock({}, 0, {});
    return UsageError("velmora", message);
  };
  if (request.from >= total)
    return refuse("--from " + SecondsText(request.from) + " is not before the recording's end (" +
                  SecondsText(total) + ")");
  if (to > total + kWhisker)
    return refuse("--to " + SecondsText(to) + " is past the recording's end (" +
                  SecondsText(total) + ")");
  if (frames < 1)
    return refuse("from " + SecondsText(request.from) + " to " + SecondsText(to) +
                  " holds no frame (a frame is 1/70 s)");
  const std::string scratch = VideoScratchName(request.videoPath, static_cast<long>(getpid()));
  if (!request.videoPath.empty() && !ReserveScratch(request.videoPath, scratch, error))
    return refuse(error);
  if (!request.framesFolder.empty() && !MakeFolder(request.framesFolder, error)) {
    if (!request.videoPath.empty()) std::remove(scratch.c_str());
    return refuse(error);
  }

  CatchStopSignals();
  PlatformCaptureFrames(true);
  Graphics* graphics = Graphics::Instance();
  const char* mode = RecordedMode(recording);
  Encoder encoder;
  bool started = false;
  std::int64_t written = 0;
  error.clear();
  for (std::int64_t n = 1; n <= frames && error.empty() && stopSignal == 0; ++n) {
    // Each frame shows the world at the first step that reaches its time.
    const double due = request.from + static_cast<double>(n) / kVideoFramesPerSecond;
    while (!replay.Done() && !replay.Diverged() && replay.Seconds() < due - kWhisker &&
           stopSignal == 0)
      replay.Frame();
    if (stopSignal != 0) break;
    if (replay.Diverged()) {
      error = path + ": no longer replays the same: " + replay.Divergence();
      break;
    }
    if (replay.Seconds() < due - kWhisker) break;  // the recording ended a frame short
    graphics->notes = {
        ViewerLine(recording.seed, mode, replay.Seconds(), total, replay.FrameIndex(), 1.0)};
    graphics->Render(kFrameInterval);
    ++ticks;
    const PlatformFrame& frame = PlatformLastFrame();
    if (!request.framesFolder.empty()) {
      const std::string png = FramePngPath(request.framesFolder, n);
      if (!PlatformSaveLastFrame(png.c_str())) {
        error = "cannot write the frame " + png;
        break;
      }
    }
    if (!request.videoPath.empty()) {
      if (!started && !encoder.Start(EncoderArguments(frame.width, frame.height, scratch), error))
        break;
      started = true;
      if (!encoder.Write(frame.pixels.data(), frame.pixels.size() * sizeof frame.pixels[0], error))
        break;
    }
    ++written;
  }
  graphics->notes.clear();
  const bool stopped = stopSignal != 0;
  if (stopped) encoder.Abort();
  // The steps the span ends with that render no frame of their own, and the messages recorded
  // after the last step, are played too: every checksum within the span is compared.
  while (error.empty() && !stopped && !replay.Done() && !replay.Diverged() &&
         replay.Seconds() + replay.NextStep() <= to + kWhisker)
    replay.Frame();
  if (error.empty() && replay.Diverged())
    error = path + ": no longer replays the same: " + replay.Divergence();
  if (error.empty() && stopSignal == 0 && started) encoder.Finish(error);
  PlatformCaptureFrames(false);
  ShutdownWorld();
  EndGame();
  PlatformSetClock({}, 0, {});

  const bool whole = error.empty() && stopSignal == 0;
  if (!request.videoPath.empty()) {
    if (whole && std::rename(scratch.c_str(), request.videoPath.c_str()) != 0)
      error = "cannot write the video " + request.videoPath + ": " + std::strerror(errno);
    if (!whole || !error.empty()) {
      encoder.Abort();
      std::remove(scratch.c_str());
    }
  }
  if (stopSignal != 0) {
    std::fprintf(stderr, "Velmora: %s: the rendering was stopped after %lld of %lld frames\n",
                 path.c_str(), static_cast<long long>(written), static_cast<long long>(frames));
    return 128 + stopSignal;
  }
  if (!error.empty()) {
    std::fprintf(stderr, "Velmora: %s\n", error.c_str());
    return 1;
  }
  if (!request.videoPath.empty())
    std::printf("wrote %s: %lld frames at 70 a second\n", request.videoPath.c_str(),
                static_cast<long long>(written));
  if (!request.framesFolder.empty())
    std::printf("wrote %lld frames to %s\n", static_cast<long long>(written),
                request.framesFolder.c_str());
  return 0;
}
