/*
 * Turns the recordings given for a run into a group of players and compares each machine mode with
 * them. Sources are parsed and gathered per player; recordings are then screened by their facts
 * and checked again one at a time for repeated seeds. Both steps write only a reason into leftOut,
 * and each later step takes an empty leftOut to mean that the recording counts. The text table and
 * the JSON pair machine and player rows by seed, keep one stratum per player and run the same
 * signed-rank test. The set of player modes is shared by the whole process and grows as players
 * are added.
 */
#include "tools/arena/arena_players.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "ai/controller.h"
#include "play/match_row.h"
#include "world/control_mode.h"

namespace {

// The modes made for named players, beside the person's own.
std::set<PlayMode>& PlayerModes() {
  // Starts with the person's mode and gains one entry per new mode made in AddPlayer, so
  // IsPlayerMode answers true for a named player only after that player has been added.
  static std::set<PlayMode> modes{PlayMode::User};
  return modes;
}

bool NameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// An empty name is refused explicitly, because all_of is true on an empty range.
bool PlainName(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), NameCharacter);
}

// The rows of one player's recordings that count, by seed.
std::map<std::uint32_t, const ArenaResult*> PlayerRows(const PlayerStudy& study, int player,
                                                       const std::vector<ArenaResult>& results) {
  // The pointers lead into results, which must outlive the map and not be resized meanwhile.
  // emplace keeps the first row of a seed and ignores later ones. Being a map, it also hands out
  // the seeds in ascending order, which SeedList relies on to find runs.
  std::map<std::uint32_t, const ArenaResult*> rows;
  for (const ArenaResult& r : results)
    if (r.player >= 0 && static_cast<std::size_t>(r.player) < study.recordings.size() &&
        study.recordings[static_cast<std::size_t>(r.player)].player == player &&
        study.recordings[static_cast<std::size_t>(r.player)].leftOut.empty())
      rows.emplace(r.seed, &r);
  return rows;
}

// Seeds as a short list: runs of consecutive seeds as "A to B".
std::string SeedList(const std::vector<std::uint32_t>& seeds) {
  std::string out;
  for (std::size_t i = 0; i < seeds.size();) {
    // i and j are the first and last places of one run. Seeds 3, 4, 7, 8, 9 give the runs 3-4 and
    // 7-9 and the text "3, 4, 7 to 9": a run of two is joined by a comma, since "to" would save
    // nothing.
    std::size_t j = i;
    while (j + 1 < seeds.size() && seeds[j + 1] == seeds[j] + 1) ++j;
    out += (out.empty() ? "" : ", ") + std::to_string(seeds[i]);
    if (j > i) out += (j == i + 1 ? ", " : " to ") + std::to_string(seeds[j]);
    i = j + 1;
  }
  return out.empty() ? "none" : out;
}

// The metrics the pooled test is taken on: a person's tank has no state machine, so the times in
// a state say nothing of a person against a machine.
std::vector<const MatchMetric*> PooledMetrics(bool scenario) {
  std::vector<const MatchMetric*> metrics;
  for (const MatchMetric& metric : MatchMetrics(scenario))
    if (metric.state < 0) metrics.push_back(&metric);
  return metrics;
}

std::vector<PlayMode> MachineModes(const std::vector<PlayMode>& modes) {
  std::vector<PlayMode> machines;
  for (PlayMode m : modes)
    if (!IsPlayerMode(m)) machines.push_back(m);
  return machines;
}

// n and mean cover zero differences too, while test.pairs counts only the nonzero ones, so n
// equals test.pairs plus test.zeros.
struct Pooled {
  StratifiedRankTest test;
  double mean = std::numeric_limits<double>::quiet_NaN();  // over every pair, zeros included
  int n = 0;
};

// Machine minus player on each seed of each player's recordings that count.
Pooled PoolAgainstPlayers(PlayMode machine, const MatchMetric& metric, const PlayerStudy& study,
                          const std::vector<ArenaResult>& results) {
  // Rows replayed from a recording have a player index of 0 or more and are kept out, so that this
  // side holds only matches the machine played itself.
  std::map<std::uint32_t, const ArenaResult*> machineRows;
  for (const ArenaResult& r : results)
    if (r.mode == machine && r.player < 0) machineRows.emplace(r.seed, &r);
  std::vector<std::vector<double>> strata;
  Pooled pooled;
  double sum = 0.0;
  for (std::size_t p = 0; p < study.players.size(); ++p) {
    std::vector<double> differences;
    for (const auto& [seed, row] : PlayerRows(study, static_cast<int>(p), results)) {
      const auto partner = machineRows.find(seed);
      // A seed the machine has no row for cannot form a pair and is passed over, without counting
      // in n or the mean.
      if (partner == machineRows.end()) continue;
      const double d = metric.value(*partner->second) - metric.value(*row);
      // NaN marks a metric with no value in one of the two matches. It must be dropped here: it
      // would turn the sum into NaN, and the test's sort by size needs values that can be ordered.
      if (std::isnan(d)) continue;
      differences.push_back(d);
      sum += d;
      ++pooled.n;
    }
    // A player without a single pair still adds an empty stratum; the test skips it and does not
    // count it in its strata.
    strata.push_back(std::move(differences));
  }
  pooled.test = StratifiedSignedRank(strata);
  // Without pairs the mean keeps its initial NaN, which the JSON turns into null; the table looks
  // at n instead and prints n/a.
  if (pooled.n > 0) pooled.mean = sum / pooled.n;
  return pooled;
}

std::string PText(double p) {
  if (std::isnan(p)) return "n/a";
  if (p < 0.0001) return "<0.0001";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", p);
  return buf;
}

}  // namespace

bool ParsePlayerSource(const std::string& text, PlayerSource& source, std::string& error) {
  // Only the first '=' separates, so "ann=runs/a=b.vrec" gives the name "ann" and the path
  // "runs/a=b.vrec". A bare path that itself holds an '=' is therefore read as a name and a path.
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos) {
    // A bare path returns before the name checks, which would refuse the person's mode name.
    source = {ModeName(PlayMode::User), text};
    return true;
  }
  source = {text.substr(0, eq), text.substr(eq + 1)};
  if (!PlainName(source.name)) {
    error = "--players " + text + ": a player's name is letters, digits, '-' and '_'";
    return false;
  }
  // The initial value has no meaning of its own; it is read only after ParseMode has succeeded. A
  // name whose mode is already a player's passes, so that one player can be given several sources.
  PlayMode known = PlayMode::Fuzzy;
  if (source.name == ModeName(PlayMode::User) ||
      (ParseMode(source.name, known) && !IsPlayerMode(known)) || FindController(source.name)) {
    error = "--players " + text + ": " + source.name +
            " names a mode already; give the player another name";
    return false;
  }
  if (source.path.empty()) {
    error = "--players " + text + ": name a recording or a folder of them after the '='";
    return false;
  }
  return true;
}

int AddPlayer(PlayerStudy& study, const PlayerSource& source) {
  for (std::size_t i = 0; i < study.players.size(); ++i)
    if (study.players[i].name == source.name) {
      // A repeated name adds its path to the same player, so the recordings of all its sources
      // share one index and form one stratum in the test.
      study.players[i].sources.push_back(source.path);
      return static_cast<int>(i);
    }
  PlayerStudy::Player player;
  player.name = source.name;
  player.sources = {source.path};
  // ParseMode has a second job here: when the name already has a mode, it stores it in player.mode
  // and no new mode is made. The person's own name skips the branch and keeps the default mode.
  if (source.name != ModeName(PlayMode::User) && !ParseMode(source.name, player.mode)) {
    // Drives as the person's mode does: nobody's controller, the keys acting in the world step.
    player.mode = AddModeWith(source.name, FindController("idle")->make(), ControlMode::User);
    PlayerModes().insert(player.mode);
  }
  study.players.push_back(player);
  return static_cast<int>(study.players.size() - 1);
}

std::string RecordingSha256(const Recording& recording) {
  Sha256 sha;
  // Each piece goes straight into the hash as it is written, so the whole text is never built up
  // in memory.
  WriteRecording(recording, [&](std::string_view piece) { sha.Add(piece.data(), piece.size()); });
  return sha.Hex();
}

bool IsPlayerMode(PlayMode mode) { return PlayerModes().count(mode) > 0; }

void ScreenRecordings(PlayerStudy& study, const std::vector<RecordingFacts>& facts) {
  // One map serves all players, so the same text given under two names counts only for the
  // recording that comes first in the study.
  std::map<std::string, std::size_t> byText;  // by the texts' hashes
  for (std::size_t i = 0; i < study.recordings.size() && i < facts.size(); ++i) {
    PlayerRecording& r = study.recordings[i];
    const RecordingFacts& f = facts[i];
    // An incomplete recording is left out before its hash is entered, so it can never be named as
    // the one that a later recording repeats.
    if (!f.complete)
      r.leftOut = "incomplete: the match ended after " + std::to_string(f.frames) + " of " +
                  std::to_string(f.full) + " frames";
    else if (const auto [at, fresh] = byText.emplace(f.sha256, i); !fresh)
      r.leftOut = "the same recording as " + study.recordings[at->second].file;
  }
}

std::vector<std::uint32_t> StudySeeds(const PlayerStudy& study) {
  std::set<std::uint32_t> seeds;
  for (const PlayerRecording& r : study.recordings)
    if (r.leftOut.empty()) seeds.insert(r.seed);
  return {seeds.begin(), seeds.end()};
}

bool CountRecording(PlayerStudy& study, std::size_t recording) {
  PlayerRecording& r = study.recordings[recording];
  // Only recordings earlier in the study are compared, and one of them blocks this one only while
  // its leftOut is empty. Recordings must therefore be passed in study order, with any reason to
  // leave out an earlier one already set. Otherwise two of the same seed could both count, or one
  // be dropped in favour of a recording that does not count itself.
  for (std::size_t i = 0; i < recording; ++i) {
    const PlayerRecording& before = study.recordings[i];
    if (before.leftOut.empty() && before.player == r.player && before.seed == r.seed) {
      r.leftOut = "a second recording of seed " + std::to_string(r.seed) + " by " +
                  study.players[static_cast<std::size_t>(r.player)].name + " (" + before.file +
                  " counts)";
      return false;
    }
  }
  return true;
}

std::vector<int> UnpairedWith(const PlayerStudy& study, std::size_t recording) {
  const PlayerRecording& r = study.recordings[recording];
  std::vector<int> missing;
  for (std::size_t p = 0; p < study.players.size(); ++p) {
    if (static_cast<int>(p) == r.player) continue;
    // Whether the recording asked about counts is not looked at here; both callers check its
    // leftOut first.
    const bool has = std::any_of(
        study.recordings.begin(), study.recordings.end(), [&](const PlayerRecording& other) {
          return other.leftOut.empty() && other.player == static_cast<int>(p) &&
                 other.seed == r.seed;
        });
    if (!has) missing.push_back(static_cast<int>(p));
  }
  return missing;
}

StratifiedRankTest StratifiedSignedRank(const std::vector<std::vector<double>>& strata,
                                        double exactLimit) {
  StratifiedRankTest t;
  // Ranks are kept doubled, so that mean ranks of ties are whole numbers.
  std::vector<std::int64_t> ranks;
  // The sum of the positive differences' ranks, in the same doubled units as ranks.
  std::int64_t observed = 0;
  for (const std::vector<double>& stratum : strata) {
    std::vector<double> nonzero;
    for (double d : stratum) {
      if (d == 0.0) ++t.zeros;
      else nonzero.push_back(d);
    }
    if (nonzero.empty()) continue;
    ++t.strata;
    // Sorted by size without regard to sign. The order among equal sizes does not matter, because
    // they all get the same rank below.
    std::sort(nonzero.begin(), nonzero.end(),
              [](double a, double b) { return std::fabs(a) < std::fabs(b); });
    for (std::size_t i = 0; i < nonzero.size();) {
      std::size_t j = i;
      while (j + 1 < nonzero.size() && std::fabs(nonzero[j + 1]) == std::fabs(nonzero[i])) ++j;
      // Places i to j hold the ranks i + 1 to j + 1, whose mean is half the sum of the first and
      // last. For i = 1 and j = 2 the ranks 2 and 3 have the mean 2.5, kept as 2 + 3 = 5.
      const auto doubled = static_cast<std::int64_t>(i + 1 + j + 1);
      for (std::size_t k = i; k <= j; ++k) {
        ranks.push_back(doubled);
        if (nonzero[k] > 0.0) {
          observed += doubled;
          ++t.positive;
        } else {
          ++t.negative;
        }
      }
      i = j + 1;
    }
  }
  t.pairs = static_cast<int>(ranks.size());
  t.statistic = static_cast<double>(observed) / 2.0;
  // With no nonzero difference there is nothing to test. Returning here also avoids a division by
  // a zero variance; exact keeps its default of true.
  if (ranks.empty()) {
    t.p = std::numeric_limits<double>::quiet_NaN();
    return t;
  }
  std::int64_t total = 0;
  double variance = 0.0;
  for (std::int64_t r : ranks) {
    total += r;
    // Under a fair sign flip a doubled rank r adds either r or 0, so its mean is r/2 and its
    // variance r²/4. The flips are independent, so the variances add up.
    variance += static_cast<double>(r) * static_cast<double>(r) / 4.0;
  }
  // The product bounds the steps of the exact table below, whose width is the doubled rank sum.
  // For one player with n nonzero differences that sum is n(n + 1), so under the default limit 341
  // pairs (39,768,102) are computed exactly and 342 (40,118,652) are approximated.
  t.exact = static_cast<double>(ranks.size()) * static_cast<double>(total) <= exactLimit;
  if (!t.exact) {
    // Both the observed sum and the variance are in doubled units, so the factor cancels in z.
    // erfc(|z|/√2) is the two-sided tail of the standard normal distribution.
    const double z = (static_cast<double>(observed) - total / 2.0) / std::sqrt(variance);
    t.p = std::min(1.0, std::erfc(std::fabs(z) / std::sqrt(2.0)));
    return t;
  }
  // The distribution of the doubled statistic under independent fair sign flips.
  std::vector<double> p(static_cast<std::size_t>(total) + 1, 0.0);
  // Before any rank is added the sum is certainly 0. After each pass p[s] is the chance that the
  // ranks so far, each counted or not by a fair flip, add up to s.
  p[0] = 1.0;
  std::int64_t reach = 0;
  for (std::int64_t r : ranks) {
    reach += r;
    // Runs downward so that p[s - r] still holds its value from before this rank; upward, the same
    // rank could be added more than once. reach is the largest sum possible so far, and everything
    // above it is still 0.
    for (std::int64_t s = reach; s >= 0; --s)
      p[static_cast<std::size_t>(s)] = 0.5 * (p[static_cast<std::size_t>(s)] +
                                              (s >= r ? p[static_cast<std::size_t>(s - r)] : 0.0));
  }
  // Both tails include the observed value, so together they exceed 1 and the doubled smaller one
  // may too, hence the cap. Differences 1, 2, 3 give doubled ranks 2, 4, 6 and an observed sum of
  // 12: below is 1, above is 1/8 and p is 0.25.
  double below = 0.0;
  double above = 0.0;
  for (std::int64_t s = 0; s <= total; ++s) {
    if (s <= observed) below += p[static_cast<std::size_t>(s)];
    if (s >= observed) above += p[static_cast<std::size_t>(s)];
  }
  t.p = std::min(1.0, 2.0 * std::min(below, above));
  return t;
}

std::string PlayersHeader(const PlayerStudy& study, const std::vector<ArenaResult>& results) {
  std::string out;
  for (std::size_t p = 0; p < study.players.size(); ++p) {
    // Counts every recording of the player, left out or not, while seeds holds only those that
    // count and have a row in results.
    int read = 0;
    for (const PlayerRecording& r : study.recordings) read += r.player == static_cast<int>(p);
    std::vector<std::uint32_t> seeds;
    for (const auto& [seed, row] : PlayerRows(study, static_cast<int>(p), results))
      seeds.push_back(seed);
    out += study.players[p].name + ": " + std::to_string(seeds.size()) + " of " +
           std::to_string(read) + " recordings replayed the same (seeds " + SeedList(seeds) +
           "), paired with the machines on their seeds\n";
  }
  for (std::size_t i = 0; i < study.recordings.size(); ++i) {
    const PlayerRecording& r = study.recordings[i];
    if (!r.leftOut.empty()) {
      out += "  left out: " + r.file + ": " + r.leftOut + "\n";
      continue;
    }
    for (int other : UnpairedWith(study, i))
      out += "  unpaired: " + r.file + " (" +
             study.players[static_cast<std::size_t>(r.player)].name + ", seed " +
             std::to_string(r.seed) + "): " + study.players[static_cast<std::size_t>(other)].name +
             " has no recording of that seed, so it is left out of " +
             study.players[static_cast<std::size_t>(r.player)].name + " - " +
             study.players[static_cast<std::size_t>(other)].name + "\n";
  }
  return out;
}

std::string PlayersTable(const std::vector<PlayMode>& modes, const PlayerStudy& study,
                         const std::vector<ArenaResult>& results, bool scenario) {
  const std::vector<PlayMode> machines = MachineModes(modes);
  // An empty text lets the caller append the block without a check when there is nothing to
  // compare.
  if (machines.empty() || study.players.empty()) return "";
  constexpr std::size_t kWidth = 30;
  std::string out =
      "\nEach machine against the players, pooled and stratified by player: the mean difference "
      "over\nevery pair (machine - player, on the player's seeds), wins/ties/losses of the "
      "machine, and the\ntwo-sided p of the signed-rank test stratified by player (each player's "
      "differences ranked among\nthemselves, zeros dropped, ties at mean ranks; the sum of the "
      "positive ranks over the players\nagainst its exact distribution under sign flips within "
      "each player):\n\n";
  std::string line = Pad("", kLabelWidth);
  for (PlayMode m : machines) line += Pad(std::string(ModeName(m)) + " - players", kWidth);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  out += line + "\n";
  bool approximate = false;
  for (const MatchMetric* metric : PooledMetrics(scenario)) {
    line = Pad(metric->label, kLabelWidth);
    for (PlayMode m : machines) {
      const Pooled pooled = PoolAgainstPlayers(m, *metric, study, results);
      // One approximated cell is enough to bring up the note under the table. Cells without pairs
      // do not, as their exact stays true.
      approximate = approximate || !pooled.test.exact;
      const StratifiedRankTest& t = pooled.test;
      // n/a means no pair at all. Pairs that are all ties still show their mean and counts, such
      // as 0/12/0, and only p reads n/a.
      line += Pad(pooled.n == 0 ? "n/a"
                                : Fixed(pooled.mean, metric->decimals) + " " +
                                      std::to_string(t.positive) + "/" + std::to_string(t.zeros) +
                                      "/" + std::to_string(t.negative) + " p=" + PText(t.p),
                  kWidth);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  if (approximate) out += "(where pairs x rank sum exceed 4e7, p is the normal approximation)\n";
  return out;
}

nlohmann::ordered_json PlayersJson(const std::vector<PlayMode>& modes, const PlayerStudy& study,
                                   const std::vector<ArenaResult>& results, bool scenario) {
  nlohmann::ordered_json doc;
  nlohmann::ordered_json players = nlohmann::ordered_json::array();
  for (std::size_t p = 0; p < study.players.size(); ++p) {
    nlohmann::ordered_json j;
    j["name"] = study.players[p].name;
    j["sources"] = study.players[p].sources;
    nlohmann::ordered_json recordings = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < study.recordings.size(); ++i) {
      const PlayerRecording& r = study.recordings[i];
      if (r.player != static_cast<int>(p)) continue;
      nlohmann::ordered_json rec;
      rec["file"] = r.file;
      rec["seed"] = r.seed;
      rec["counted"] = r.leftOut.empty();
      if (!r.leftOut.empty()) rec["left_out"] = r.leftOut;
      // The key is written for every recording; one that was left out gets an empty list, since it
      // is paired with nobody in any case.
      nlohmann::ordered_json unpaired = nlohmann::ordered_json::array();
      if (r.leftOut.empty())
        for (int other : UnpairedWith(study, i))
          unpaired.push_back(study.players[std::size_t(other)].name);
      rec["unpaired_with"] = unpaired;
      recordings.push_back(rec);
    }
    j["recordings"] = recordings;
    players.push_back(j);
  }
  doc["players"] = players;
  doc["machine_seeds"] = StudySeeds(study);
  doc["pooled_test"] =
      "signed-rank stratified by player: ranks within each player's machine - player differences, "
      "zeros dropped, ties at mean ranks; two-sided p from the exact sign-flip distribution "
      "(normal "
      "approximation where exact is false)";
  // Stays null, and is written so, when the run has no machine mode.
  nlohmann::ordered_json pooledTests;
  for (PlayMode m : MachineModes(modes)) {
    nlohmann::ordered_json perMetric;
    for (const MatchMetric* metric : PooledMetrics(scenario)) {
      const Pooled pooled = PoolAgainstPlayers(m, *metric, study, results);
      nlohmann::ordered_json j;
      j["n"] = pooled.n;
      // JSON has no NaN, so a missing mean or p is stored as an explicit null.
      if (std::isnan(pooled.mean)) j["mean"] = nullptr;
      else j["mean"] = pooled.mean;
      j["wins"] = pooled.test.positive;
      j["ties"] = pooled.test.zeros;
      j["losses"] = pooled.test.negative;
      j["strata"] = pooled.test.strata;
      j["statistic"] = pooled.test.statistic;
      if (std::isnan(pooled.test.p)) j["p"] = nullptr;
      else j["p"] = pooled.test.p;
      j["exact"] = pooled.test.exact;
      perMetric[metric->key] = j;
    }
    pooledTests[std::string(ModeName(m)) + " - players"] = perMetric;
  }
  doc["pooled"] = pooledTests;
  return doc;
}
