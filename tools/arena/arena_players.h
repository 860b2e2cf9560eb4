// The people of a run with --players: each named player's recordings, which of them count (an
// incomplete match, the same recording twice or a seed played again are left out, and say why),
// the seeds the machines then play, and the test of the machines against the players pooled over
// players. Read by the arena's command line (arena_main.cpp) and its tables and JSON.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/recording.h"
#include "play/modes.h"
#include "tools/arena/arena_match.h"

// One --players argument: NAME=PATH, or a bare PATH, whose player is "user" as it always was.
struct PlayerSource {
  std::string name;
  std::string path;  // a .vrec file or a folder of them
};

// Reads an argument of --players. A name is letters, digits, '-' and '_' (it is a column of the
// tables and the CSV), neither "user" given by name nor a controller's. False with the reason.
bool ParsePlayerSource(const std::string& text, PlayerSource& source, std::string& error);

struct PlayerRecording {
  std::string file;
  int player = 0;  // index into PlayerStudy::players
  std::uint32_t seed = 0;
  // Empty while the recording counts; otherwise why it was left out, in words.
  std::string leftOut;
  // RecordingSha256 of it as first read: it is read again, one recording at a time, to be
  // replayed, and must be the same then.
  std::string sha256;
};

// The SHA-256 of the recording's text in its own format, hashed as it is written out.
std::string RecordingSha256(const Recording& recording);

struct PlayerStudy {
  struct Player {
    std::string name;
    std::vector<std::string> sources;  // the paths given for it, in order
    PlayMode mode = PlayMode::User;
  };
  std::vector<Player> players;
  // In the order the arena reads them; ArenaResult::player is an index into this.
  std::vector<PlayerRecording> recordings;
  // The --players arguments as given, for the command that repeats the run.
  std::vector<std::string> arguments;
};

// The player of the source (added to the study on first use, with its own mode: "user" keeps the
// person's mode, any other name gets one that drives as the person's does). Returns its index.
int AddPlayer(PlayerStudy& study, const PlayerSource& source);

// True for the person's mode and every player's: their rows come from recordings, paired with
// the machines' by seed.
bool IsPlayerMode(PlayMode mode);

// What is known of a recording as it is read: the SHA-256 of its text in the recording's own
// format (RecordingSha256: equal texts are the same match given twice), and whether it ran to its
// end (frames of full). Only this is kept of a recording until it is replayed.
struct RecordingFacts {
  std::string sha256;
  bool complete = true;
  std::int64_t frames = 0;
  std::int64_t full = 0;
};

// Leaves out, before anything is played, a match that ended before its last frame and a
// recording whose text is that of one before it. facts[i] is of study.recordings[i].
void ScreenRecordings(PlayerStudy& study, const std::vector<RecordingFacts>& facts);

// The seeds of the recordings not left out, ascending and each once: what the machines play.
std::vector<std::uint32_t> StudySeeds(const PlayerStudy& study);

// After a recording replayed the same: true when it is its player's first of its seed to do so,
// which is the one that counts; otherwise leaves it out, naming the one that counts, and false.
bool CountRecording(PlayerStudy& study, std::size_t recording);

// The players (indices) with no counted recording of the recording's seed: against them it is
// unpaired.
std::vector<int> UnpairedWith(const PlayerStudy& study, std::size_t recording);

// The signed-rank test stratified by player: in each stratum (one player's paired differences,
// machine minus player, one per seed) the zero differences are dropped and the others ranked by
// size, ties at their mean rank; the statistic is the sum of the positive differences' ranks over
// all strata. Under the null each difference is as likely positive as negative, independently,
// so its distribution is that of random sign flips within each stratum: computed exactly while
// pairs x rank sum stays below exactLimit, otherwise by the normal approximation with the same
// mean and variance. The p value is two-sided, 2 min(P(T <= t), P(T >= t)), at most 1.
struct StratifiedRankTest {
  int pairs = 0;  // nonzero differences
  int positive = 0;
  int zeros = 0;
  int negative = 0;
  int strata = 0;          // strata with at least one nonzero difference
  double statistic = 0.0;  // sum of positive ranks
  double p = 1.0;          // NaN with no nonzero difference
  bool exact = true;
};
constexpr double kExactRankLimit = 4e7;
StratifiedRankTest StratifiedSignedRank(const std::vector<std::vector<double>>& strata,
                                        double exactLimit = kExactRankLimit);

// The lines under the run's first line: per player the recordings read, used and their seeds, and
// each one left out or unpaired, by name and why. Results are the run's rows.
std::string PlayersHeader(const PlayerStudy& study, const std::vector<ArenaResult>& results);

// The block under the tables: for each machine mode, the pooled test against the players (mean
// difference over all pairs, wins/ties/losses, p), one row per metric.
std::string PlayersTable(const std::vector<PlayMode>& modes, const PlayerStudy& study,
                         const std::vector<ArenaResult>& results, bool scenario);

// The same as data: the players, every recording with what became of it, the machines' seeds and
// the pooled tests.
nlohmann::ordered_json PlayersJson(const std::vector<PlayMode>& modes, const PlayerStudy& study,
                                   const std::vector<ArenaResult>& results, bool scenario);
