#include "tools/arena/arena_workers.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <new>

namespace {

static_assert(std::atomic<int>::is_always_lock_free,
              "the shared counters must work across processes without a lock");

struct Shared {
  std::atomic<int> next{0};
  std::atomic<int> done{0};
};

struct Slot {
  std::atomic<int> filled{0};
  MatchResult result;
};

// Exit codes of a worker that could not do its work.
constexpr int kWorkerNoDevice = 3;

void Worker(const std::vector<MatchConfig>& tasks, Shared* shared, Slot* slots) {
  std::string error;
  if (!StartArena(true, error)) {
    std::fprintf(stderr, "velmora-arena: worker %d: %s\n", static_cast<int>(getpid()),
                 error.c_str());
    _exit(kWorkerNoDevice);
  }
  const int n = static_cast<int>(tasks.size());
  // Handed out from the end of the list: the batch lists fuzzy first, and its matches, which
  // clear the field, are the quickest; left for last they keep the workers' finishing times close.
  for (int k = shared->next.fetch_add(1); k < n; k = shared->next.fetch_add(1)) {
    const int i = n - 1 - k;
    slots[i].result = RunMatch(tasks[i]);
    slots[i].filled.store(1);
    shared->done.fetch_add(1);
  }
  // No exit handlers: the parent owns stdout and the SDL state here is a copy of nothing.
  _exit(0);
}

}  // namespace

bool RunMatches(const std::vector<MatchConfig>& tasks, int jobs, const ProgressFn& progress,
                std::vector<MatchResult>& results, std::string& error) {
  const int n = static_cast<int>(tasks.size());
  results.clear();
  if (jobs <= 1) {
    for (int i = 0; i < n; ++i) {
      results.push_back(RunMatch(tasks[i]));
      if (progress) progress(i + 1);
    }
    return true;
  }

  const std::size_t bytes = sizeof(Shared) + sizeof(Slot) * static_cast<std::size_t>(n);
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    error = "cannot map memory shared with the workers";
    return false;
  }
  auto* shared = new (memory) Shared();
  auto* slots = reinterpret_cast<Slot*>(static_cast<char*>(memory) + sizeof(Shared));
  for (int i = 0; i < n; ++i) new (&slots[i]) Slot();

  // Whatever the parent has buffered must not be written out a second time by a child.
  std::fflush(stdout);
  std::fflush(stderr);
  const int workers = jobs < n ? jobs : n;
  std::vector<pid_t> pids;
  for (int w = 0; w < workers; ++w) {
    const pid_t pid = fork();
    if (pid == 0) Worker(tasks, shared, slots);
    if (pid < 0) {
      // Fewer workers only make the run slower; none at all is a failure.
      if (pids.empty()) error = "cannot start a worker process";
      break;
    }
    pids.push_back(pid);
  }

  bool failed = !error.empty();
  int reported = -1;
  std::vector<pid_t> running = pids;
  while (!running.empty()) {
    bool reaped = false;
    for (std::size_t k = 0; k < running.size(); ++k) {
      int status = 0;
      if (waitpid(running[k], &status, WNOHANG) != running[k]) continue;
      reaped = true;
      const pid_t pid = running[k];
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(k));
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) break;
      if (!failed) {
        error = WIFSIGNALED(status)
                    ? "a worker process died of signal " + std::to_string(WTERMSIG(status))
                    : "a worker process failed with exit code " +
                          std::to_string(WEXITSTATUS(status));
      }
      failed = true;
      // The other workers' results would be of no use without this one's.
      for (pid_t other : running)
        if (other != pid) kill(other, SIGTERM);
      break;
    }
    if (reaped) continue;
    const int done = shared->done.load();
    if (progress && done != reported) progress(reported = done);
    usleep(20000);
  }

  if (!failed) {
    for (int i = 0; i < n; ++i) {
      if (!slots[i].filled.load()) {
        error = "a match was left unplayed";
        failed = true;
        break;
      }
      results.push_back(slots[i].result);
    }
  }
  if (progress && !failed) progress(n);
  munmap(memory, bytes);
  if (failed) results.clear();
  return !failed;
}
