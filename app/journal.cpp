#include "app/journal.h"

#include <cmath>
#include <utility>

#include "world/world_checksum.h"

namespace {

struct Journal {
  bool on = false;
  Recording recording;
  RecordedFrame pending;      // the messages of the frame about to run
  double seconds = 0.0;       // simulated so far
  double nextMark = 1.0;      // the next whole second that gets a checksum
  std::uint64_t lastSum = 0;  // after the last step (at the start: of the start-up world)
};

Journal journal;

bool Kept(UINT message) {
  return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR || message == WM_CLOSE;
}

}  // namespace

void StartJournal(const Recording& header) {
  journal = Journal{};
  journal.on = true;
  journal.recording = header;
  journal.recording.frames.clear();
  journal.recording.checksums.clear();
  journal.recording.frameCount = 0;
  journal.lastSum = WorldChecksum();
}

void JournalMessage(const MSG& msg) {
  if (!journal.on || !Kept(msg.message)) return;
  // The messages carry one byte (a virtual-key or a character code); the platform sends no more.
  journal.pending.messages.push_back(
      {static_cast<std::uint16_t>(msg.message), static_cast<std::uint16_t>(msg.wParam & 0xFF)});
}

void JournalStep(double dt) {
  if (!journal.on) return;
  Recording& r = journal.recording;
  journal.pending.index = r.frameCount;
  if (r.kind == RecordingKind::Free) {
    journal.pending.dt = dt;
    r.frames.push_back(std::move(journal.pending));
  } else if (!journal.pending.messages.empty()) {
    r.frames.push_back(std::move(journal.pending));
  }
  journal.pending = RecordedFrame{};
  ++r.frameCount;
  journal.lastSum = WorldChecksum();
  // A match counts its time in whole steps, so that 70 steps of 1/70 s make one second exactly;
  // a free game adds up the steps it took.
  journal.seconds = r.kind == RecordingKind::Match ? static_cast<double>(r.frameCount) * r.dt
                                                   : journal.seconds + dt;
  if (journal.seconds >= journal.nextMark * (1.0 - 1e-12)) {
    r.checksums.push_back({r.frameCount, journal.lastSum});
    journal.nextMark = std::floor(journal.seconds * (1.0 + 1e-12)) + 1.0;
  }
}

Recording StopJournal(bool complete, const RecordedCounts& counts) {
  Recording r = std::move(journal.recording);
  if (!journal.pending.messages.empty()) {
    journal.pending.index = r.frameCount;
    journal.pending.dt = 0.0;
    r.frames.push_back(std::move(journal.pending));
  }
  r.complete = r.kind == RecordingKind::Match && complete;
  r.finalSum = journal.lastSum;
  r.counts = counts;
  if (r.kind == RecordingKind::Free) r.counts.packs = r.counts.shells = 0;
  journal = Journal{};
  return r;
}
