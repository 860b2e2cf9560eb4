#include "tools/arena/arena_workers.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/driver.h"
#include "platform/test_seam.h"

namespace {

static_assert(std::atomic<int>::is_always_lock_free,
              "the shared counters must work across processes without a lock");

volatile std::sig_atomic_t g_stopSignal = 0;

struct Shared {
  std::atomic<int> next{0};
  std::atomic<int> done{0};
  // The first worker to fail writes why; the parent reports it once.
  std::atomic<int> failed{0};
  char error[1024] = {};
};

struct Slot {
  std::atomic<int> filled{0};
  ArenaResult result;
};

// Exit code of a worker that could not do its work; the reason is in Shared::error.
constexpr int kWorkerFailed = 3;

// Drops the whole pages between from and to from this process's memory: with advice MADV_DONTNEED
// the pages stay in the shared memory for the workers, with MADV_REMOVE they are freed.
void Forget(const void* from, const void* to, int advice) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(from) + page - 1) / page * page;
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(to) / page * page;
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, advice);
}

[[noreturn]] void Fail(Shared* shared, const std::string& why) {
  if (shared->failed.exchange(1) == 0) {
    const std::size_t n = std::min(why.size(), sizeof shared->error - 1);
    std::memcpy(shared->error, why.data(), n);
    shared->error[n] = '\0';
  }
  _exit(kWorkerFailed);
}

[[noreturn]] void Worker(const std::vector<ArenaTask>& tasks, const std::string& imagesHash,
                         Shared* shared, Slot* slots) {
  // A worker holds the caller's pipes open and its results are of no use to anyone once the
  // parent is gone, so it goes with it, whatever killed the parent.
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(kWorkerFailed);
  // The parent's handlers only set its own flag; a worker is stopped by the parent instead, or by
  // the signal itself when it comes from the terminal.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(sig, SIG_DFL);

  PlatformLeaveSignalsAlone();
  std::string error;
  if (!StartArena(true, error)) Fail(shared, StartFailureText(error));
  // The sprites' sizes are the collision boxes: a match with an image that does not load, or with
  // other images than the parent saw, would be another game.
  if (!ImagesLoad(error)) Fail(shared, error);
  std::string hash;
  if (!ImagesHash(hash, error)) Fail(shared, error);
  if (hash != imagesHash) Fail(shared, "the images changed after the run started");

  const int n = static_cast<int>(tasks.size());
  // Handed out from the end of the list: the batch lists fuzzy first, and its matches, which
  // clear the field, are the quickest; left for last they keep the workers' finishing times close.
  for (int k = shared->next.fetch_add(1); k < n; k = shared->next.fetch_add(1)) {
    if (shared->failed.load()) break;
    const int i = n - 1 - k;
    slots[i].result = PlayTask(tasks[i]);
    const std::string failure = TextureFailure();
    if (!failure.empty())
      Fail(shared, failure + ": Texture Failed to load during the " + ModeName(tasks[i].mode) +
                       " match of seed " + std::to_string(tasks[i].seed));
    slots[i].filled.store(1);
    shared->done.fetch_add(1);
  }
  // No exit handlers: the parent owns stdout and the SDL state here is a copy of nothing.
  _exit(0);
}

void KillAll(std::vector<pid_t>& running) {
  for (pid_t pid : running) kill(pid, SIGKILL);
  for (pid_t pid : running) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  running.clear();
}

std::string Died(int status) {
  if (WIFSIGNALED(status))
    return std::string("a worker process died of signal ") + std::to_string(WTERMSIG(status)) +
           " (" + strsignal(WTERMSIG(status)) + ")";
  return "a worker process failed with exit code " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

void RequestStop(int signal) { g_stopSignal = signal; }

int StopRequested() { return g_stopSignal; }

bool RunMatches(const std::vector<ArenaTask>& tasks, int jobs, const std::string& imagesHash,
                const ProgressFn& progress, std::vector<ArenaResult>& results,
                BatchOutcome& outcome) {
  const int n = static_cast<int>(tasks.size());
  results.clear();
  outcome = BatchOutcome();
  outcome.total = n;
  if (n == 0) return true;

  // The slots follow the shared header at the first offset their alignment allows.
  constexpr std::size_t slotsAt =
      (sizeof(Shared) + alignof(Slot) - 1) / alignof(Slot) * alignof(Slot);
  const std::size_t bytes = slotsAt + sizeof(Slot) * static_cast<std::size_t>(n);
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    outcome.error = "cannot map memory shared with the workers";
    return false;
  }
  auto* shared = new (memory) Shared();
  auto* slots = reinterpret_cast<Slot*>(static_cast<char*>(memory) + slotsAt);
  for (int i = 0; i < n; ++i) new (&slots[i]) Slot();
  // The parent reads the slots only at the end; until then only the workers need their pages.
  Forget(slots, slots + n, MADV_DONTNEED);

  // Whatever the parent has buffered must not be written out a second time by a child.
  std::fflush(stdout);
  std::fflush(stderr);
  const int workers = std::clamp(jobs, 1, n);
  std::vector<pid_t> running;
  for (int w = 0; w < workers && !StopRequested(); ++w) {
    const pid_t pid = fork();
    if (pid == 0) Worker(tasks, imagesHash, shared, slots);
    // Fewer workers only make the run slower; none at all is a failure.
    if (pid < 0) break;
    running.push_back(pid);
  }
  outcome.workers = static_cast<int>(running.size());
  if (running.empty() && !StopRequested()) outcome.error = "cannot start a worker process";

  int reported = -1;
  while (!running.empty()) {
    if (const int sig = StopRequested()) {
      KillAll(running);
      break;
    }
    int status = 0;
    const pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid > 0) {
      running.erase(std::remove(running.begin(), running.end(), pid), running.end());
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) continue;
      // The other workers' results would be of no use without this one's: stop them now rather
      // than after the rest of the run.
      KillAll(running);
      outcome.error = shared->failed.load() ? std::string(shared->error) : Died(status);
      break;
    }
    const int done = shared->done.load();
    if (progress && done != reported) progress(reported = done);
    // A signal cuts the wait short, so a stop is seen at once.
    usleep(20000);
  }
  outcome.stopSignal = StopRequested();
  outcome.done = shared->done.load();

  bool ok = outcome.error.empty() && outcome.stopSignal == 0;
  if (ok) {
    // Copied out a block at a time, each block freed once copied, so that the results are held
    // once rather than twice at the end of a long batch (the workers are gone by now).
    constexpr int kBlock = 4096;
    results.reserve(static_cast<std::size_t>(n));
    for (int i = 0; ok && i < n; ++i) {
      if (!slots[i].filled.load()) {
        outcome.error = "a match was left unplayed";
        ok = false;
        break;
      }
      results.push_back(slots[i].result);
      if ((i + 1) % kBlock == 0) Forget(slots + i + 1 - kBlock, slots + i + 1, MADV_REMOVE);
    }
    if (!ok) results.clear();
    else if (progress) progress(n);
  }
  munmap(memory, bytes);
  return ok;
}
