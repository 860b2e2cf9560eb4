#include "tools/arena/arena_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <tuple>

#include "play/match_row.h"
#include "play/shell_quote.h"
#include "tools/arena/arena_players.h"
#include "tools/arena/arena_shard.h"
#include "tools/arena/arena_stats.h"
#include "tools/arena/arena_sweep.h"
#include "tools/arena/arena_sweep_summary.h"
#include "tools/arena/arena_workers.h"
#include "tools/arena/json_rows.h"
#include "velmora_version.h"
#include "world/number_text.h"
#include "world/study_rules.h"
#include "world/tank.h"

namespace {

using Metric = MatchMetric;

// The classic scenario's tables keep the rows they always had; a study of another scenario
// adds its own.
std::span<const MatchMetric> MetricsOf(const ArenaFlags& flags) {
  return MatchMetrics(flags.scenario != nullptr);
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// single: every value is that of one and the same match, so there is no spread to speak of and
// an interval (of width 0) would only pretend to a precision that one scenario cannot give.
std::string Cell(const Interval& iv, int decimals, int expectedN, bool markZero, bool single) {
  if (iv.n == 0) return "n/a";
  std::string s = Fixed(iv.mean, decimals);
  if (iv.n >= 2 && !single) s += " ± " + Fixed(iv.half, decimals);
  if (markZero && !single && iv.ExcludesZero()) s += " *";
  if (iv.n != expectedN) s += " (n=" + std::to_string(iv.n) + ")";
  return s;
}

// True when no match of the mode ever changed the good tank's state.
bool NeverChangesState(const std::vector<ArenaResult>& results, PlayMode mode) {
  for (const ArenaResult& r : results)
    if (r.mode == mode && r.stateChanges > 0) return false;
  return true;
}

// The metric's value in each match of the mode. In a study, a mode that never changes state has
// no time in a state to speak of: those values are NaN, shown as n/a.
std::vector<double> Column(const std::vector<ArenaResult>& results, PlayMode mode,
                           const Metric& metric, bool study = false) {
  std::vector<double> values;
  const bool none = study && metric.state >= 0 && NeverChangesState(results, mode);
  for (const ArenaResult& r : results)
    if (r.mode == mode)
      values.push_back(none ? std::numeric_limits<double>::quiet_NaN() : metric.value(r));
  return values;
}

// A pair with a person's mode: each of the first mode's rows beside the second mode's row of the
// same seed and point.
std::vector<double> PlayerPairDifferences(const std::vector<ArenaResult>& results, PlayMode a,
                                          PlayMode b, const Metric& metric) {
  std::vector<double> va;
  std::vector<double> vb;
  for (const ArenaResult& x : results) {
    if (x.mode != a) continue;
    for (const ArenaResult& y : results)
      if (y.mode == b && y.seed == x.seed && y.point == x.point) {
        va.push_back(metric.value(x));
        vb.push_back(metric.value(y));
        break;
      }
  }
  return PairedDifferences(va, vb);
}

// The differences of two modes over the seeds they share, in seed order. The arena's own modes
// play the same seeds in the same order; rows replayed from recordings are put beside those of the
// same seed.
std::vector<double> PairDifferences(const std::vector<ArenaResult>& results, PlayMode a, PlayMode b,
                                    const Metric& metric, bool study) {
  if (!IsPlayerMode(a) && !IsPlayerMode(b))
    return PairedDifferences(Column(results, a, metric, study), Column(results, b, metric, study));
  return PlayerPairDifferences(results, a, b, metric);
}

// A CSV field, quoted when it holds a comma, a quote or a line break.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

bool SameMatch(const ArenaResult& a, const ArenaResult& b) {
  if (a.frames != b.frames || a.kills != b.kills || a.deaths != b.deaths || a.packs != b.packs ||
      a.shells != b.shells || a.distance != b.distance || a.offFieldFrames != b.offFieldFrames)
    return false;
  for (int i = 0; i < kStateSlots; ++i)
    if (a.stateFrames[i] != b.stateFrames[i]) return false;
  return true;
}

// The rows of each mode, gathered in one pass, with what the tables ask of every mode: a table of
// many modes asks for a mode's values once per pair it is in, and a scan of every row for each
// would make its statistics grow with the square of the rows.
class ModeRows {
 public:
  ModeRows(const std::vector<ArenaResult>& results, bool study)
      : results_(results), study_(study), runs_(static_cast<std::size_t>(ModeCount())) {
    for (std::size_t i = 0; i < results.size(); ++i) {
      const auto m = static_cast<std::size_t>(results[i].mode);
      if (m >= runs_.size()) runs_.resize(m + 1);
      if (!runs_[m].empty() && runs_[m].back().second == i) ++runs_[m].back().second;
      else runs_[m].emplace_back(i, i + 1);
    }
  }

  const std::vector<ArenaResult>& Results() const { return results_; }

  // As Column: the metric's value in each match of the mode, in the order of the rows.
  std::vector<double> Values(PlayMode mode, const Metric& metric) const {
    std::vector<double> values;
    bool none = study_ && metric.state >= 0;
    ForEach(mode, [&](const ArenaResult& r) { none = none && r.stateChanges == 0; });
    ForEach(mode, [&](const ArenaResult& r) {
      values.push_back(none ? std::numeric_limits<double>::quiet_NaN() : metric.value(r));
    });
    return values;
  }

  // True when the mode has two matches or more and all of them played out alike: nothing in them
  // depended on the seed (no spawns, or the match ended before the first round of them).
  bool Alike(PlayMode mode) const {
    const ArenaResult* first = nullptr;
    std::size_t n = 0;
    bool alike = true;
    ForEach(mode, [&](const ArenaResult& r) {
      ++n;
      if (first == nullptr) first = &r;
      else alike = alike && SameMatch(*first, r);
    });
    return alike && n >= 2;
  }

 private:
  template <typename Visit>
  void ForEach(PlayMode mode, Visit&& visit) const {
    const auto m = static_cast<std::size_t>(mode);
    if (m >= runs_.size()) return;
    for (const auto& [from, to] : runs_[m])
      for (std::size_t i = from; i < to; ++i) visit(results_[i]);
  }

  const std::vector<ArenaResult>& results_;
  bool study_;
  // Per mode, the runs of consecutive rows that are its: in the order of the work list one per
  // mode, so that the grouping holds next to nothing.
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> runs_;
};

constexpr std::size_t kCellWidth = 26;

// Every pair of modes in column order, or with --baseline each other mode against it.
std::vector<std::pair<PlayMode, PlayMode>> Pairs(const ArenaFlags& flags) {
  std::vector<std::pair<PlayMode, PlayMode>> pairs;
  if (flags.baseline) {
    for (PlayMode m : flags.modes)
      if (m != *flags.baseline) pairs.emplace_back(m, *flags.baseline);
    return pairs;
  }
  for (std::size_t i = 0; i < flags.modes.size(); ++i)
    for (std::size_t j = i + 1; j < flags.modes.size(); ++j)
      pairs.emplace_back(flags.modes[i], flags.modes[j]);
  return pairs;
}

std::string PairName(PlayMode a, PlayMode b) {
  return std::string(ModeName(a)) + " - " + ModeName(b);
}

}  // namespace

std::string CeilingWarnings(const ArenaFlags& flags, const std::vector<ArenaResult>& results) {
  std::string out;
  for (PlayMode m : flags.modes) {
    int matches = 0, cleared = 0, deathless = 0;
    for (const ArenaResult& r : results) {
      if (r.mode != m) continue;
      ++matches;
      cleared += r.enemiesAppeared > 0 && r.enemiesLeft == 0;
      deathless += r.deaths == 0;
    }
    if (matches == 0) continue;
    const std::string of = " of its " + std::to_string(matches) + " matches";
    if (2 * cleared > matches)
      out += "warning: " + std::string(ModeName(m)) +
             " destroyed every enemy tank that appeared in " + std::to_string(cleared) + of +
             ": kills have a ceiling here, and a better driver could not score more\n";
    if (deathless == matches)
      out += "warning: " + std::string(ModeName(m)) + " died in none" + of +
             ": deaths have a floor here, and a better driver could not score fewer\n";
  }
  return out.empty() ? out : "\n" + out;
}

namespace {

// Where a lower value is the better one; the verdict lists these from the lowest.
bool LowerIsBetter(const Metric& metric) {
  for (const char* key :
       {"deaths", "deaths_per_minute", "seconds_off_field", "hits_taken", "enemies_left"})
    if (std::string(key) == metric.key) return true;
  return false;
}

std::string PairLabel(const ArenaFlags& flags, PlayMode a, PlayMode b) {
  return ModeLabel(flags, a) + " - " + ModeLabel(flags, b);
}

// The statistics of one paired difference. Pairs of modes that each played one and the same match
// on every seed have one scenario's difference, which no test can generalise: they stay untested.
struct PairCell {
  std::vector<double> differences;
  Interval t;
  SignedRank rank;
  WinsTiesLosses wins;
  BootstrapInterval bootstrap{std::nan(""), std::nan("")};
  bool tested = false;
  double holm = std::nan("");
  bool Found() const { return tested && holm < 0.05; }
};

// Every paired difference of a table, and Holm's correction over all of its tests.
struct PairedTable {
  std::vector<std::pair<PlayMode, PlayMode>> pairs;
  std::vector<Metric> metrics;
  std::vector<std::vector<PairCell>> cells;  // [pair][metric]
  int tests = 0;
  // The level at which Holm's correction judges the smallest p of the family: the one a
  // difference must surely reach to be found.
  double Alpha() const { return tests > 0 ? 0.05 / tests : 0.05; }
};

// The paired differences of the pairs over the table's metrics, and Holm's correction over all of
// their tests. full: everything the tables show of each pair; otherwise only the rank tests and
// their correction, which is all the verdict's own family of every pair needs. One metric's values
// of every mode are made at a time, so that no more than one column per mode is held.
PairedTable ComputePaired(const ArenaFlags& flags, const ModeRows& rows,
                          const std::vector<std::pair<PlayMode, PlayMode>>& pairs,
                          bool full = true) {
  PairedTable table;
  table.pairs = pairs;
  table.metrics = TableMetrics(flags);
  const std::size_t metrics = table.metrics.size();
  std::size_t slots = static_cast<std::size_t>(ModeCount());
  for (const auto& [a, b] : pairs)
    slots = std::max({slots, static_cast<std::size_t>(a) + 1, static_cast<std::size_t>(b) + 1});
  std::vector<signed char> alike(slots, -1);
  auto isAlike = [&](PlayMode m) {
    const auto i = static_cast<std::size_t>(m);
    if (alike[i] < 0) alike[i] = rows.Alike(m);
    return alike[i] > 0;
  };
  std::vector<bool> single(pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i)
    single[i] = isAlike(pairs[i].first) && isAlike(pairs[i].second);
  table.cells.assign(pairs.size(), std::vector<PairCell>(metrics));
  std::vector<double> p(pairs.size() * metrics, std::nan(""));
  for (std::size_t m = 0; m < metrics && !StopRequested(); ++m) {
    const Metric& metric = table.metrics[m];
    std::vector<std::vector<double>> column(slots);
    std::vector<bool> made(slots, false);
    // Sized for every mode of the pairs, so that a column handed out stays where it is.
    auto values = [&](PlayMode mode) -> const std::vector<double>& {
      const auto i = static_cast<std::size_t>(mode);
      if (!made[i]) column[i] = rows.Values(mode, metric);
      made[i] = true;
      return column[i];
    };
    for (std::size_t i = 0; i < pairs.size() && !StopRequested(); ++i) {
      const auto [a, b] = pairs[i];
      std::vector<double> differences = IsPlayerMode(a) || IsPlayerMode(b)
                                            ? PlayerPairDifferences(rows.Results(), a, b, metric)
                                            : PairedDifferences(values(a), values(b));
      PairCell& cell = table.cells[i][m];
      cell.rank = SignedRankTest(differences);
      cell.tested = !single[i] && cell.rank.nonzero > 0;
      if (cell.tested) p[i * metrics + m] = cell.rank.p;
      table.tests += cell.tested;
      if (!full) continue;
      cell.t = MeanInterval(differences);
      cell.wins = CountWins(differences);
      cell.bootstrap = BootstrapMean(differences);
      cell.differences = std::move(differences);
    }
  }
  const std::vector<double> holm = HolmAdjust(p);
  for (std::size_t i = 0; i < pairs.size(); ++i)
    for (std::size_t m = 0; m < metrics; ++m) table.cells[i][m].holm = holm[i * metrics + m];
  return table;
}

// A p value in four decimals, or "<0.0001".
std::string PText(double p) {
  if (std::isnan(p)) return "n/a";
  return p < 0.0001 ? "<0.0001" : Fixed(p, 4);
}

// A paired cell: the t interval, marked by the corrected rank test. A difference found whose mean
// rounds to nothing gets the decimals that show it, so that no "0.0 ± 0.0 *" hides what was found.
int ShownDecimals(const PairCell& cell, int decimals) {
  int shown = decimals;
  if (cell.Found())
    while (shown < decimals + 4 && std::fabs(cell.t.mean) < 0.5 * std::pow(10.0, -shown)) ++shown;
  return shown;
}

std::string PairedCellText(const PairCell& cell, int decimals, int expectedN, bool single) {
  const int shown = ShownDecimals(cell, decimals);
  std::string s = Cell(cell.t, shown, expectedN, false, single);
  if (cell.Found() && !single) {
    const std::size_t n = s.find(" (n=");
    s.insert(n == std::string::npos ? s.size() : n, " *");
  }
  return s;
}

constexpr std::size_t kTableWidth = 100;

// Rows of cells under a header, in blocks of as many columns as fit in kTableWidth; the label
// column repeats in every block.
std::string Grid(const std::vector<std::string>& header,
                 const std::vector<std::pair<std::string, std::vector<std::string>>>& rows,
                 std::size_t cellWidth = kCellWidth) {
  auto line = [&](const std::string& label, const std::vector<std::string>& cells, std::size_t from,
                  std::size_t to) {
    std::string text = Pad(label, kLabelWidth);
    for (std::size_t c = from; c < to; ++c) text += Pad(cells[c], cellWidth);
    return TrimRight(text);
  };
  auto widest = [&](std::size_t from, std::size_t to) {
    std::size_t w = Columns(line("", header, from, to));
    for (const auto& [label, cells] : rows) w = std::max(w, Columns(line(label, cells, from, to)));
    return w;
  };
  std::string out;
  for (std::size_t from = 0; from < header.size();) {
    std::size_t to = from + 1;
    while (to < header.size() && widest(from, to + 1) <= kTableWidth) ++to;
    if (from > 0) out += "\n";
    out += line("", header, from, to) + "\n";
    for (const auto& [label, cells] : rows) out += line(label, cells, from, to) + "\n";
    from = to;
  }
  return out;
}

// The fewest differing seeds whose rank test can reach the level at all: with n of them the
// smallest two-sided p is 2 / 2^n, when every one goes the same way.
int RankFloor(double alpha) {
  int n = 1;
  while (std::ldexp(2.0, -n) > alpha) ++n;
  return n;
}

// What a difference not found falls short by: the least difference the run would find with 80 %
// power (NaN when it has too few seeds for the rank test to reach the level at all), and the
// seeds that would find the one observed (0: none would, the mean is 0).
struct Shortfall {
  double detectable;
  std::int64_t seedsNeeded;
};
Shortfall MissedBy(const PairCell& cell, const PairedTable& table) {
  const double sd = StandardDeviation(cell.differences);
  const int floor = RankFloor(table.Alpha());
  const std::int64_t t = PairsNeeded(cell.t.mean, sd, table.Alpha(), 0.8);
  return {cell.t.n < floor ? std::nan("") : DetectableDifference(sd, cell.t.n, table.Alpha(), 0.8),
          t == 0 ? 0 : std::max<std::int64_t>(t, floor)};
}

// Per pair: the rank test, its corrected p, the bootstrap interval, the effect size and the seeds
// each way; under each pair, what the run could find where it found nothing.
std::string RankTables(const ArenaFlags& flags, const PairedTable& table) {
  const std::string tests = std::to_string(table.tests) + (table.tests == 1 ? " test" : " tests");
  const std::string level = "5 %/" + std::to_string(std::max(table.tests, 1));
  std::string out =
      "\nRank tests per pair: the Wilcoxon signed-rank p (exact up to " +
      std::to_string(kExactRanksUpTo) +
      " differing seeds), and after\nHolm's correction over the table's " + tests +
      "; a 95 % bootstrap interval of the mean difference\n(" +
      std::to_string(kBootstrapResamples) +
      " seeded resamples); the matched-pairs rank-biserial r; the seeds on which the first mode\n"
      "is above, level with and below the second. Where nothing is found: the least difference the "
      "run\nwould find with 80 % power, and the seeds that would find the one observed (paired t "
      "at " +
      level + ",\nthe level Holm's correction starts from; the rank test needs " +
      std::to_string(RankFloor(table.Alpha())) + " differing seeds to reach it).\n";
  for (std::size_t i = 0; i < table.pairs.size(); ++i) {
    const auto [a, b] = table.pairs[i];
    out += "\n" + PairLabel(flags, a, b) + ":\n";
    std::string line = Pad("", kLabelWidth) + Pad("rank p", 10) + Pad("Holm p", 10) +
                       Pad("bootstrap 95 %", 22) + Pad("r", 7) + "above/level/below";
    out += line + "\n";
    std::string notFound;
    for (std::size_t m = 0; m < table.metrics.size(); ++m) {
      const Metric& metric = table.metrics[m];
      const PairCell& cell = table.cells[i][m];
      line = Pad(metric.label, kLabelWidth);
      if (cell.t.n == 0) {
        out += TrimRight(line + "n/a") + "\n";
        continue;
      }
      const int shown = ShownDecimals(cell, metric.decimals);
      const std::string boot =
          std::isnan(cell.bootstrap.low)
              ? "n/a"
              : Fixed(cell.bootstrap.low, shown) + " to " + Fixed(cell.bootstrap.high, shown);
      line += Pad(cell.tested ? PText(cell.rank.p) : "-", 10) +
              Pad(cell.tested ? PText(cell.holm) + (cell.Found() ? " *" : "") : "-", 10) +
              Pad(boot, 22) + Pad(Fixed(cell.rank.RankBiserial(), 2), 7) +
              std::to_string(cell.wins.wins) + "/" + std::to_string(cell.wins.ties) + "/" +
              std::to_string(cell.wins.losses);
      out += TrimRight(line) + "\n";
      if (!cell.tested || cell.Found()) continue;
      const Shortfall miss = MissedBy(cell, table);
      const std::int64_t need = miss.seedsNeeded;
      const std::string mean = Fixed(cell.t.mean, metric.decimals);
      const std::string finds = std::isnan(miss.detectable)
                                    ? "finds nothing with " + std::to_string(cell.t.n) + " seeds"
                                    : "finds ±" + Fixed(miss.detectable, metric.decimals) +
                                          " with " + std::to_string(cell.t.n) + " seeds";
      std::string needText;
      if (cell.t.mean == 0.0) needText = "no number of seeds finds a mean of 0";
      else if (need > kMaxPairsNeeded)
        needText = "more than " + std::to_string(kMaxPairsNeeded) + " seeds find " + mean;
      else needText = std::to_string(need) + " seeds find " + mean;
      notFound += "  " + Pad(metric.label, kLabelWidth) + finds + "; " + needText + "\n";
    }
    if (!notFound.empty()) out += "not found:\n" + notFound;
  }
  return out;
}

// Per metric, the modes from best to worst (or largest first where neither is better) in groups
// the corrected rank test cannot tell apart: a mode joins the group before it unless the test
// finds it differs from the group's first. With --baseline the table pairs only against it, so
// the verdict tests every pair of its own, corrected over its own family.
struct Ranking {
  Metric metric;
  bool lower = false;
  std::vector<std::vector<PlayMode>> groups;
};
struct VerdictData {
  int tests = 0;
  std::vector<Ranking> rankings;
};

VerdictData Rankings(const ArenaFlags& flags, const ModeRows& rows, const PairedTable& table) {
  std::vector<std::pair<PlayMode, PlayMode>> all;
  for (std::size_t i = 0; i < flags.modes.size(); ++i)
    for (std::size_t j = i + 1; j < flags.modes.size(); ++j)
      all.emplace_back(flags.modes[i], flags.modes[j]);
  const PairedTable own = flags.baseline ? ComputePaired(flags, rows, all, false) : PairedTable{};
  const PairedTable& tests = flags.baseline ? own : table;
  // The first of the tests' pairs that holds the two modes, either way round.
  std::size_t slots = static_cast<std::size_t>(ModeCount());
  for (const auto& [a, b] : tests.pairs)
    slots = std::max({slots, static_cast<std::size_t>(a) + 1, static_cast<std::size_t>(b) + 1});
  constexpr std::size_t kNoPair = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> pairOf(slots * slots, kNoPair);
  for (std::size_t i = tests.pairs.size(); i-- > 0;) {
    const auto a = static_cast<std::size_t>(tests.pairs[i].first);
    const auto b = static_cast<std::size_t>(tests.pairs[i].second);
    pairOf[a * slots + b] = pairOf[b * slots + a] = i;
  }
  auto found = [&](PlayMode x, PlayMode y, std::size_t m) {
    const auto a = static_cast<std::size_t>(x);
    const auto b = static_cast<std::size_t>(y);
    const std::size_t i = a < slots && b < slots ? pairOf[a * slots + b] : kNoPair;
    return i != kNoPair && tests.cells[i][m].Found();
  };
  VerdictData verdict;
  verdict.tests = tests.tests;
  for (std::size_t m = 0; m < tests.metrics.size(); ++m) {
    Ranking r{tests.metrics[m], LowerIsBetter(tests.metrics[m]), {}};
    // Each mode's rank-biserial r against every other, summed: the order the rank tests see,
    // which a mean pulled by one death spiral can turn round. Means break ties. Every mode's sum
    // is taken over the pairs in their order, in one pass.
    std::vector<double> score(slots, 0.0);
    for (std::size_t i = 0; i < tests.pairs.size(); ++i) {
      const double rb = tests.cells[i][m].rank.RankBiserial();
      const auto [a, b] = tests.pairs[i];
      score[static_cast<std::size_t>(a)] += rb;
      if (b != a) score[static_cast<std::size_t>(b)] -= rb;
    }
    std::vector<std::tuple<double, double, PlayMode>> ranked;
    for (PlayMode mode : flags.modes) {
      const double mean = MeanInterval(rows.Values(mode, r.metric)).mean;
      if (std::isnan(mean)) continue;
      const auto at = static_cast<std::size_t>(mode);
      ranked.emplace_back(at < slots ? score[at] : 0.0, mean, mode);
    }
    std::stable_sort(ranked.begin(), ranked.end(), [&](const auto& x, const auto& y) {
      if (std::get<0>(x) != std::get<0>(y))
        return r.lower ? std::get<0>(x) < std::get<0>(y) : std::get<0>(x) > std::get<0>(y);
      return r.lower ? std::get<1>(x) < std::get<1>(y) : std::get<1>(x) > std::get<1>(y);
    });
    for (const auto& [score, mean, mode] : ranked)
      if (r.groups.empty() || found(r.groups.back().front(), mode, m)) r.groups.push_back({mode});
      else r.groups.back().push_back(mode);
    verdict.rankings.push_back(std::move(r));
  }
  return verdict;
}

std::string Verdict(const ArenaFlags& flags, const ModeRows& rows, const PairedTable& table) {
  if (flags.modes.size() < 2) return "";
  const VerdictData verdict = Rankings(flags, rows, table);
  std::string out =
      "\nVerdict: per metric the modes ranked by the rank tests (the sum of each one's r against "
      "the others),\n= where the rank test after Holm's correction finds no difference" +
      (flags.baseline ? " (over every pair, " + std::to_string(verdict.tests) + " tests)"
                      : std::string()) +
      ":\n\n";
  const std::size_t indent = kLabelWidth + 16;
  for (const Ranking& r : verdict.rankings) {
    std::string line;
    for (const auto& group : r.groups) {
      if (!line.empty()) line += r.lower ? " < " : " > ";
      for (std::size_t k = 0; k < group.size(); ++k)
        line += (k ? " = " : "") + ModeLabel(flags, group[k]);
    }
    const std::string label = std::string(r.metric.label) + (r.lower ? " (fewest first)" : "");
    std::string text = "  " + Pad(label, indent - 2) + (line.empty() ? "n/a" : line);
    // A long ranking wraps before a mode, under the first.
    while (Columns(text) > kTableWidth) {
      std::size_t cut = text.rfind(' ', kTableWidth);
      while (cut != std::string::npos && cut > indent &&
             std::string("<>=").find(text[cut - 1]) != std::string::npos)
        cut = text.rfind(' ', cut - 1);
      if (cut == std::string::npos || cut <= indent) break;
      out += text.substr(0, cut) + "\n";
      text = std::string(indent, ' ') + text.substr(cut + 1);
    }
    out += text + "\n";
  }
  return out;
}

nlohmann::ordered_json VerdictJson(const ArenaFlags& flags, const ModeRows& rows,
                                   const PairedTable& table) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  if (flags.modes.size() < 2) return j;
  for (const Ranking& r : Rankings(flags, rows, table).rankings) {
    nlohmann::ordered_json groups = nlohmann::ordered_json::array();
    for (const auto& group : r.groups) {
      nlohmann::ordered_json names = nlohmann::ordered_json::array();
      for (PlayMode m : group) names.push_back(ModeName(m));
      groups.push_back(names);
    }
    j[r.metric.key] = {{"lowest_first", r.lower}, {"groups", groups}};
  }
  return j;
}

// The tables of one set of results: means per mode (and medians in a study), paired differences,
// the rank tests per pair and the verdict.
std::string Tables(const ArenaFlags& flags, const std::vector<ArenaResult>& results) {
  const bool study = flags.scenario != nullptr;
  const ModeRows byMode(results, study);
  std::vector<bool> alike(static_cast<std::size_t>(ModeCount()), false);
  std::string alikeModes;
  for (PlayMode m : flags.modes)
    if ((alike[static_cast<std::size_t>(m)] = byMode.Alike(m)))
      alikeModes += std::string(alikeModes.empty() ? "" : ", ") + ModeLabel(flags, m);
  auto isAlike = [&](PlayMode m) { return bool(alike[static_cast<std::size_t>(m)]); };
  const std::vector<Metric> metrics = TableMetrics(flags);

  std::string out =
      "Mean per match ± half-width of its 95 % confidence interval (Student's t):\n\n";
  std::vector<std::string> header;
  for (PlayMode m : flags.modes) header.push_back(ModeLabel(flags, m));
  std::vector<std::pair<std::string, std::vector<std::string>>> rows;
  for (const Metric& metric : metrics) {
    std::vector<std::string> cells;
    for (PlayMode m : flags.modes)
      cells.push_back(Cell(MeanInterval(byMode.Values(m, metric)), metric.decimals, flags.matches,
                           false, isAlike(m)));
    rows.emplace_back(metric.label, cells);
  }
  out += Grid(header, rows);
  if (study) {
    // Counts this skewed (a death spiral in one match, none in the next) are read better by
    // their middle than by their mean.
    out += "\nMedian per match:\n\n";
    rows.clear();
    for (const Metric& metric : metrics) {
      std::vector<std::string> cells;
      for (PlayMode m : flags.modes)
        cells.push_back(
            Fixed(Median(byMode.Values(m, metric)), metric.count ? 1 : metric.decimals));
      rows.emplace_back(metric.label, cells);
    }
    out += Grid(header, rows);
  }
  if (!alikeModes.empty())
    out += "\n" + alikeModes + ": all " + std::to_string(flags.matches) +
           " matches are the same match (nothing in them depends on the seed:\nno spawns, or none "
           "before the end); one scenario, so its values stand without an interval.\n";

  if (study) out += CeilingWarnings(flags, results);

  const auto pairs = Pairs(flags);
  if (pairs.empty()) return out;
  const PairedTable table = ComputePaired(flags, byMode, pairs);
  out +=
      "\nPaired difference per seed, mean ± half-width of its 95 % t interval; * marks a "
      "difference\nthe Wilcoxon signed-rank test finds at 5 % after Holm's correction over the "
      "table's " +
      std::to_string(table.tests) + (table.tests == 1 ? " test" : " tests") + ":\n\n";
  header.clear();
  for (auto [a, b] : pairs) header.push_back(PairLabel(flags, a, b));
  rows.clear();
  for (std::size_t m = 0; m < metrics.size(); ++m) {
    std::vector<std::string> cells;
    for (std::size_t i = 0; i < pairs.size(); ++i)
      cells.push_back(PairedCellText(table.cells[i][m], metrics[m].decimals, flags.matches,
                                     isAlike(pairs[i].first) && isAlike(pairs[i].second)));
    rows.emplace_back(metrics[m].label, cells);
  }
  out += Grid(header, rows);
  return out + RankTables(flags, table) + Verdict(flags, byMode, table);
}

// Shells per kill for ranking: a match that fired and killed nothing ranks above every other.
double ShellsPerKill(const ArenaResult& r) {
  if (r.kills == 0) return r.shells > 0 ? HUGE_VAL : 0.0;
  return static_cast<double>(r.shells) / r.kills;
}

// The matches of one mode ranked by a key, largest first, seeds ascending among equals; only
// those whose key is above zero, at most `keep` of them.
std::vector<const ArenaResult*> Largest(const std::vector<ArenaResult>& results, PlayMode mode,
                                        double (*key)(const ArenaResult&), std::size_t keep) {
  std::vector<const ArenaResult*> ranked;
  for (const ArenaResult& r : results)
    if (r.mode == mode && key(r) > 0.0) ranked.push_back(&r);
  std::stable_sort(ranked.begin(), ranked.end(), [key](const ArenaResult* a, const ArenaResult* b) {
    return key(*a) > key(*b) || (key(*a) == key(*b) && a->seed < b->seed);
  });
  if (ranked.size() > keep) ranked.resize(keep);
  return ranked;
}

const char* OutlierLabel(const std::string& why) {
  if (why == "shells_per_kill") return "most shells per kill";
  if (why == "deaths") return "deaths";
  return "longest time off the field";
}

nlohmann::ordered_json IntervalJson(const Interval& iv) {
  nlohmann::ordered_json j;
  j["n"] = iv.n;
  if (iv.n == 0) j["mean"] = nullptr;
  else j["mean"] = iv.mean;
  if (iv.n < 2 || std::isnan(iv.half)) j["half"] = nullptr;
  else j["half"] = iv.half;
  return j;
}

// A heat map's grid is written one row of the field per line, not one number per line: the JSON
// writer's own layout would spend 500 lines on each map. The grids go into the JSON as
// placeholders and are put in after it is laid out.
class HeatGrids {
 public:
  // depth: the indent of the "cells" key, which the JSON writer's layout decides.
  explicit HeatGrids(int depth) : indent_(static_cast<std::size_t>(depth) + 2, ' ') {}
  nlohmann::ordered_json Add(const HeatMap& map, bool deaths) {
    const std::int64_t* cells = deaths ? map.deaths : map.kills;
    std::string grid = "[";
    for (int row = 0; row < kMapRows; ++row) {
      grid += (row == 0 ? "\n" : ",\n") + indent_ + "[";
      for (int col = 0; col < kMapColumns; ++col) {
        if (col > 0) grid += ',';
        AppendJsonNumber(grid, cells[row * kMapColumns + col]);
      }
      grid += "]";
    }
    grid += "\n" + indent_.substr(2) + "]";
    nlohmann::ordered_json j;
    j["cells"] = Placeholder(grids_.size());
    j["outside"] = deaths ? map.deathsOutside : map.killsOutside;
    grids_.push_back(grid);
    return j;
  }

  // Replaces the placeholders in the laid-out JSON, in one pass. A placeholder is looked for only
  // as the value of a "cells" key, which no text of the user's can make: a quote inside a string
  // is always escaped.
  std::string Fill(const std::string& text) const {
    static constexpr std::string_view kKey = "\"cells\": ";
    static constexpr std::string_view kMark = "\"@heat-grid-";
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(kKey); at != std::string::npos; at = text.find(kKey, at + 1)) {
      const std::size_t value = at + kKey.size();
      if (text.compare(value, kMark.size(), kMark) != 0) continue;
      const std::size_t digits = value + kMark.size();
      const std::size_t end = text.find("@\"", digits);
      std::size_t i = 0;
      if (end == std::string::npos ||
          !ParseNumberText(std::string_view(text).substr(digits, end - digits), i) ||
          i >= grids_.size())
        continue;
      out.append(text, from, value - from);
      out += grids_[i];
      from = end + 2;
    }
    out.append(text, from);
    return out;
  }

 private:
  std::string indent_;
  static std::string Placeholder(std::size_t i) { return "@heat-grid-" + std::to_string(i) + "@"; }
  std::vector<std::string> grids_;
};

// The parameters changed for the run, as flags; nothing at all when every one is its default.
std::string SetFlags(const ArenaFlags& flags) {
  std::string out;
  for (const std::string& s : flags.set) out += " --set " + ShellQuote(s);
  return out;
}

// The i-th seed the machines play: from --seed on, or a run with players' recordings' own.
std::uint32_t SeedOf(const ArenaFlags& flags, int i) {
  return flags.seeds.empty() ? flags.seed + static_cast<std::uint32_t>(i)
                             : flags.seeds[static_cast<std::size_t>(i)];
}

// What the run's first lines say of the players, and the block under its tables.
std::string PlayersLines(const ArenaFlags& flags, const std::vector<ArenaResult>& results) {
  return flags.study ? PlayersHeader(*flags.study, results) : "";
}

std::string PlayersBlock(const ArenaFlags& flags, const std::vector<ArenaResult>& results) {
  return flags.study ? PlayersTable(flags.modes, *flags.study, results, flags.scenario != nullptr)
                     : "";
}

// The index-th point of SweepPoints(axes), the first axis slowest, without making the whole grid:
// the tables ask for one point per command they print. False, with no values, when there is no
// such point.
bool PointAt(const std::vector<SweepAxis>& axes, int index, SweepPoint& point) {
  point.clear();
  std::size_t points = 1;
  for (const SweepAxis& axis : axes) points *= axis.values.size();
  if (index < 0 || static_cast<std::size_t>(index) >= points) return false;
  point.resize(axes.size());
  std::size_t rest = static_cast<std::size_t>(index);
  for (std::size_t a = axes.size(); a-- > 0;) {
    point[a] = axes[a].values[rest % axes[a].values.size()];
    rest /= axes[a].values.size();
  }
  return true;
}

ArenaTask BaseConfig(const ArenaFlags& flags, PlayMode mode, std::uint32_t seed) {
  ArenaTask config;
  config.mode = mode;
  config.seed = seed;
  config.minutes = flags.minutes;
  config.dt = flags.dt;
  config.spawnEvery = flags.spawnEvery;
  config.scenario = flags.scenario;
  return config;
}

// " --scenario S" for a run with a scenario other than the classic one; with it, --spawn-every
// means nothing and is left out.
std::string MatchSettings(const ArenaFlags& flags) {
  if (flags.scenario) return " --scenario " + ShellQuote(flags.scenarioSource);
  return " --spawn-every " + ShortestText(flags.spawnEvery);
}

// The rows of each point of a sweep, found in one pass: a sweep of many points that scanned every
// row for each would spend minutes on its tables.
class RowsByPoint {
 public:
  RowsByPoint(const std::vector<ArenaResult>& results, std::size_t points)
      : results_(results), start_(points + 1, 0) {
    for (const ArenaResult& r : results)
      if (r.point >= 0 && static_cast<std::size_t>(r.point) < points)
        ++start_[static_cast<std::size_t>(r.point) + 1];
    for (std::size_t p = 0; p < points; ++p) start_[p + 1] += start_[p];
    order_.resize(start_[points]);
    std::vector<std::size_t> next(start_.begin(), start_.end() - 1);
    for (std::size_t i = 0; i < results.size(); ++i) {
      const std::int32_t point = results[i].point;
      if (point >= 0 && static_cast<std::size_t>(point) < points)
        order_[next[static_cast<std::size_t>(point)]++] = i;
    }
  }

  // The point's rows, in the order of the results.
  std::vector<ArenaResult> At(std::size_t point) const {
    std::vector<ArenaResult> at;
    at.reserve(start_[point + 1] - start_[point]);
    for (std::size_t k = start_[point]; k < start_[point + 1]; ++k)
      at.push_back(results_[order_[k]]);
    return at;
  }

 private:
  const std::vector<ArenaResult>& results_;
  std::vector<std::size_t> start_;  // where each point's rows begin in order_
  std::vector<std::size_t> order_;  // indices into the results, point by point
};

std::string OutlierLines(const ArenaFlags& flags, const std::vector<ArenaResult>& results,
                         int point) {
  std::string out =
      "\nOutliers per mode (most shells per kill, deaths of the fuzzy tank, longest time off the "
      "field), each with the command that replays it:\n";
  const std::vector<Outlier> outliers = FindOutliers(flags, results);
  if (outliers.empty()) out += "\n  none\n";
  std::string heading;
  for (const Outlier& o : outliers) {
    const std::string title = std::string(ModeName(o.mode)) + ", " + OutlierLabel(o.why);
    if (title != heading) {
      heading = title;
      out += "\n" + heading + ":\n";
    }
    out += "  " + Pad("seed " + std::to_string(o.seed) + ": " + o.what, 36) +
           WatchCommand(flags, o.mode, o.seed, point) + "\n";
  }
  return out;
}

nlohmann::ordered_json FlagsJson(const ArenaFlags& flags) {
  nlohmann::ordered_json f;
  nlohmann::ordered_json modes = nlohmann::ordered_json::array();
  for (PlayMode m : flags.modes) modes.push_back(ModeName(m));
  f["modes"] = modes;
  f["matches"] = flags.matches;
  f["seed"] = flags.seed;
  f["minutes"] = flags.minutes;
  f["dt"] = flags.dt;
  f["spawn_every"] = flags.spawnEvery;
  if (flags.scenario) {
    // The text too, so that a merge needs no file.
    f["scenario"] = flags.scenarioSource;
    f["scenario_text"] = flags.scenario->text;
  }
  if (!flags.set.empty()) f["set"] = flags.set;
  // Keys only for the flags given, so that the outputs without them stay as they were.
  if (!flags.names.empty()) {
    nlohmann::ordered_json names;
    for (const auto& [m, name] : flags.names) names[ModeName(m)] = name;
    f["names"] = names;
  }
  if (!flags.metrics.empty()) f["metrics"] = flags.metrics;
  if (flags.baseline) f["baseline"] = ModeName(*flags.baseline);
  if (!flags.untilDecided.empty()) {
    f["until_decided"] = flags.untilDecided;
    f["match_cap"] = flags.matchCap;
  }
  // Only a sweep adds the key, so that the outputs without one stay as they were.
  if (!flags.sweep.empty()) {
    nlohmann::ordered_json axes = nlohmann::ordered_json::array();
    for (const SweepAxis& axis : flags.sweep) {
      nlohmann::ordered_json a;
      a["name"] = axis.name;
      a["values"] = axis.values;
      axes.push_back(a);
    }
    f["sweep"] = axes;
  }
  return f;
}

nlohmann::ordered_json ParametersJson(const ArenaFlags& flags, const SweepPoint& point) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < flags.sweep.size() && i < point.size(); ++i)
    j[flags.sweep[i].name] = point[i];
  return j;
}

// A JSON number, or null for NaN.
nlohmann::ordered_json Number(double v) {
  return std::isnan(v) ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(v);
}

// What the tables show of a paired difference beyond its t interval.
void PairCellJson(const PairCell& cell, const PairedTable& table, nlohmann::ordered_json& j) {
  j["wilcoxon_p"] = cell.t.n > 0 ? Number(cell.rank.p) : Number(std::nan(""));
  j["wilcoxon_exact"] = cell.rank.exact;
  j["holm_p"] = Number(cell.holm);
  j["rank_test_finds"] = cell.Found();
  j["bootstrap_low"] = Number(cell.bootstrap.low);
  j["bootstrap_high"] = Number(cell.bootstrap.high);
  j["rank_biserial"] = cell.rank.RankBiserial();
  j["above"] = cell.wins.wins;
  j["level"] = cell.wins.ties;
  j["below"] = cell.wins.losses;
  if (cell.tested && !cell.Found()) {
    const Shortfall miss = MissedBy(cell, table);
    j["detectable_difference"] = Number(miss.detectable);
    j["seeds_to_find_observed"] = miss.seedsNeeded;
  }
}

nlohmann::ordered_json SummaryJson(const ArenaFlags& flags, const std::vector<ArenaResult>& results,
                                   const std::vector<HeatMap>& heat, int point, HeatGrids& grids) {
  const bool study = flags.scenario != nullptr;
  const ModeRows byMode(results, study);
  const std::vector<Metric> metrics = TableMetrics(flags);
  nlohmann::ordered_json summary;
  nlohmann::ordered_json means;
  for (PlayMode m : flags.modes) {
    nlohmann::ordered_json perMode;
    for (const Metric& metric : metrics) {
      const std::vector<double> column = byMode.Values(m, metric);
      nlohmann::ordered_json j = IntervalJson(MeanInterval(column));
      if (study) {
        const double median = Median(column);
        if (std::isnan(median)) j["median"] = nullptr;
        else j["median"] = median;
      }
      perMode[metric.key] = j;
    }
    means[ModeName(m)] = perMode;
  }
  summary["modes"] = means;
  nlohmann::ordered_json paired;
  const PairedTable table = ComputePaired(flags, byMode, Pairs(flags));
  for (std::size_t i = 0; i < table.pairs.size(); ++i) {
    const auto [a, b] = table.pairs[i];
    nlohmann::ordered_json perPair;
    for (std::size_t m = 0; m < table.metrics.size(); ++m) {
      const PairCell& cell = table.cells[i][m];
      nlohmann::ordered_json j = IntervalJson(cell.t);
      j["excludes_zero"] = cell.t.ExcludesZero();
      PairCellJson(cell, table, j);
      perPair[table.metrics[m].key] = j;
    }
    paired[PairName(a, b)] = perPair;
  }
  summary["paired"] = paired;
  summary["tests"] = table.tests;
  summary["verdict"] = VerdictJson(flags, byMode, table);
  nlohmann::ordered_json maps;
  const HeatMap none;
  for (const char* what : {"deaths", "kills"}) {
    nlohmann::ordered_json perMode;
    for (std::size_t m = 0; m < flags.modes.size(); ++m) {
      const std::size_t group = static_cast<std::size_t>(point) * flags.modes.size() + m;
      perMode[ModeName(flags.modes[m])] =
          grids.Add(group < heat.size() ? heat[group] : none, what[0] == 'd');
    }
    maps[what] = perMode;
  }
  summary["heat_maps"] = maps;
  nlohmann::ordered_json outliers = nlohmann::ordered_json::array();
  for (const Outlier& o : FindOutliers(flags, results)) {
    nlohmann::ordered_json j;
    j["mode"] = ModeName(o.mode);
    j["seed"] = o.seed;
    j["why"] = o.why;
    j["what"] = o.what;
    j["watch"] = WatchCommand(flags, o.mode, o.seed, point);
    outliers.push_back(j);
  }
  summary["outliers"] = outliers;
  return summary;
}

// A cell list without the empty cells, as [index, count] pairs.
nlohmann::ordered_json SparseCells(const std::int64_t (&cells)[kMapCells]) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (int i = 0; i < kMapCells; ++i)
    if (cells[i] != 0) list.push_back({i, cells[i]});
  return list;
}

// The head of the JSON: what ran (version, command, images, flags, shard) and the metrics' keys.
nlohmann::ordered_json HeaderJson(const ArenaFlags& flags, const ShardSpec& shard) {
  nlohmann::ordered_json doc;
  doc["version"] = flags.version;
  doc["command"] = FlagsLine(flags);
  if (!flags.imagesHash.empty()) doc["images_sha256"] = flags.imagesHash;
  if (flags.scenario) {
    nlohmann::ordered_json scenario;
    scenario["name"] = flags.scenario->name;
    scenario["purpose"] = flags.scenario->purpose;
    scenario["sha256"] = ScenarioSha256(*flags.scenario);
    scenario["rules"] = StudyRuleWords(flags.scenario->rules);
    scenario["text"] = flags.scenario->text;
    doc["scenario"] = scenario;
  }
  doc["flags"] = FlagsJson(flags);
  if (!flags.untilDecided.empty()) {
    const auto [a, b] = SequentialPair(flags);
    doc["sequential"] = {{"metric", flags.untilDecided},
                         {"modes", {ModeName(a), ModeName(b)}},
                         {"every", kDecideEvery},
                         {"seeds_played", flags.matches},
                         {"matches_played", flags.matches * static_cast<int>(flags.modes.size())},
                         {"decided", !flags.decision.empty()},
                         {"decision", flags.decision}};
  }
  if (shard.count > 0) {
    doc["shard"] = {{"index", shard.index}, {"count", shard.count}};
    doc["fll"] = ShardFllJson(flags);
  }
  nlohmann::ordered_json metrics = nlohmann::ordered_json::array();
  for (const Metric& metric : MetricsOf(flags)) {
    nlohmann::ordered_json m;
    m["key"] = metric.key;
    m["label"] = metric.label;
    m["decimals"] = metric.decimals;
    metrics.push_back(m);
  }
  doc["metrics"] = metrics;
  return doc;
}

// The names a row repeats, written as JSON once for the whole list of rows.
struct RowNames {
  explicit RowNames(const ArenaFlags& flags) {
    for (const Metric& metric : MetricsOf(flags)) metrics.push_back(QuotedKey(metric.key));
    for (PlayMode m : flags.modes) Mode(m);
  }
  const std::string& Mode(PlayMode mode) {
    const auto i = static_cast<std::size_t>(mode);
    if (i >= modes.size()) modes.resize(i + 1);
    if (modes[i].empty()) AppendJsonString(modes[i], ModeName(mode));
    return modes[i];
  }
  std::vector<std::string> metrics;  // in the order of MetricsOf
  std::vector<std::string> modes;    // by mode, quoted
};

// One match's row, laid out where the list of rows holds it (four spaces in), as the JSON writer
// would lay out the same object; a shard's rows add what the merge needs to rebuild the match
// exactly. Written directly: a million rows through a JSON object each took seconds.
void AppendRowJson(std::string& out, const ArenaFlags& flags, const std::vector<SweepPoint>& points,
                   const ShardSpec& shard, const ArenaResult& r, RowNames& names) {
  JsonLayout row(out, 4);
  row.OpenObject();
  if (!flags.sweep.empty()) {
    row.Key("parameters");
    const SweepPoint none;
    const SweepPoint& point =
        r.point >= 0 && r.point < static_cast<int>(points.size()) ? points[r.point] : none;
    // As a JSON object holds a name once: at its first place, with its last value.
    const std::size_t axes = std::min(flags.sweep.size(), point.size());
    row.OpenObject();
    for (std::size_t i = 0; i < axes; ++i) {
      const std::string& name = flags.sweep[i].name;
      bool seen = false;
      for (std::size_t k = 0; k < i && !seen; ++k) seen = flags.sweep[k].name == name;
      if (seen) continue;
      double value = point[i];
      for (std::size_t k = i + 1; k < axes; ++k)
        if (flags.sweep[k].name == name) value = point[k];
      row.Key(name);
      row.Number(value);
    }
    row.CloseObject();
  }
  row.KeyText("\"mode\": ");
  row.Raw(names.Mode(r.mode));
  if (r.player >= 0 && r.player < static_cast<int>(flags.players.size())) {
    row.Key("recording");
    row.String(flags.players[static_cast<std::size_t>(r.player)]);
  }
  row.KeyText("\"seed\": ");
  row.Number(r.seed);
  row.KeyText("\"frames\": ");
  row.Number(r.frames);
  row.KeyText("\"seconds\": ");
  row.Number(r.seconds);
  std::size_t k = 0;
  for (const Metric& metric : MetricsOf(flags)) {
    const double v = metric.value(r);
    row.KeyText(names.metrics[k++]);
    if (std::isnan(v)) row.Null();
    else if (metric.count) row.Number(static_cast<std::int64_t>(v));
    else row.Number(v);
  }
  if (shard.count > 0) {
    row.Key("raw");
    row.OpenObject();
    row.Key("point");
    row.Number(r.point);
    row.Key("state_frames");
    row.OpenArray();
    for (std::int64_t frames : r.stateFrames) {
      row.Item();
      row.Number(frames);
    }
    row.CloseArray();
    row.Key("off_field_frames");
    row.Number(r.offFieldFrames);
    if (flags.scenario) {
      row.Key("hits_taken");
      row.Number(r.hitsTaken);
      row.Key("first_death_frame");
      row.Number(r.firstDeathFrame);
      row.Key("enemies_appeared");
      row.Number(r.enemiesAppeared);
      row.Key("enemies_left");
      row.Number(r.enemiesLeft);
      row.Key("state_changes");
      row.Number(r.stateChanges);
    }
    row.CloseObject();
  }
  row.CloseObject();
}

// A shard's heat maps: the sums over its slice, per group, for the merge to add up.
nlohmann::ordered_json ShardHeatJson(const std::vector<HeatMap>& heat) {
  nlohmann::ordered_json maps = nlohmann::ordered_json::array();
  for (const HeatMap& map : heat) {
    nlohmann::ordered_json j;
    j["deaths"] = SparseCells(map.deaths);
    j["kills"] = SparseCells(map.kills);
    j["deaths_outside"] = map.deathsOutside;
    j["kills_outside"] = map.killsOutside;
    maps.push_back(j);
  }
  return maps;
}

// The modes a sweep plays once, not at every point: those its parameters do not reach.
std::string SweepReach(const ArenaFlags& flags) {
  std::string out;
  const std::vector<std::size_t> source = SweepSources(flags);
  const std::size_t matches = static_cast<std::size_t>(flags.matches);
  const std::size_t points = SweepPoints(flags.sweep).size();
  for (std::size_t m = 0; m < flags.modes.size(); ++m) {
    std::size_t played = 0;
    for (std::size_t p = 0; p < points; ++p) {
      const std::size_t first = (p * flags.modes.size() + m) * matches;
      played += source[first] == first;
    }
    if (played == points) continue;
    std::string unread;
    for (const SweepAxis& axis : flags.sweep)
      if (!ModeReadsParam(flags.modes[m], axis.name))
        unread += (unread.empty() ? "" : ", ") + axis.name;
    out += ModeLabel(flags, flags.modes[m]) + " played at " + std::to_string(played) + " of the " +
           std::to_string(points) + " points: it does not read " + unread +
           ", so its matches stand for the other points.\n";
  }
  return out;
}

// The swept parameters whose values changed no row: along each axis, every row of every mode
// equals the row of the same mode and seed at each other value of that axis.
std::vector<std::string> UnchangedParameters(const ArenaFlags& flags,
                                             const std::vector<ArenaResult>& results) {
  const std::vector<SweepPoint> grid = SweepPoints(flags.sweep);
  const std::size_t perPoint = flags.modes.size() * static_cast<std::size_t>(flags.matches);
  std::vector<std::string> unchanged;
  if (results.size() != grid.size() * perPoint) return unchanged;
  for (std::size_t a = 0; a < flags.sweep.size(); ++a) {
    if (flags.sweep[a].values.size() < 2) continue;
    bool same = true;
    for (std::size_t p = 0; p < grid.size() && same; ++p) {
      // The point with the axis at its first value and every other axis as at p.
      std::size_t q = 0;
      for (; q < grid.size(); ++q) {
        bool match = grid[q][a] == flags.sweep[a].values[0];
        for (std::size_t b = 0; b < flags.sweep.size() && match; ++b)
          match = b == a || grid[q][b] == grid[p][b];
        if (match) break;
      }
      for (std::size_t i = 0; i < perPoint && same; ++i)
        same = SameMatch(results[p * perPoint + i], results[q * perPoint + i]);
    }
    if (same) unchanged.push_back(flags.sweep[a].name);
  }
  return unchanged;
}

// A list that is written one item at a time where the laid-out JSON holds its mark, so that it is
// never one string, nor one JSON tree: the rows of a long run, the points of a large sweep and of
// its summary.
struct ListInText {
  const char* key;
  std::size_t count;
  // Appends the i-th item, laid out as the items of such a list are: four spaces in for a list
  // under the top object, two more for each level deeper.
  std::function<void(std::size_t i, std::string& out)> item;
  std::size_t depth = 1;  // 1: a key of the top object; 2: a key of one of its objects
};

// The mark a list's key holds until the list is written in its place.
std::string ListMark(const char* key) { return std::string("@list-") + key + "@"; }

// The text with the spaces before every line after its first, in one pass.
std::string Indented(const std::string& text, std::size_t spaces) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    out += c;
    if (c == '\n') out.append(spaces, ' ');
  }
  return out;
}

// Writes the laid-out text with each list put in place of its mark (found as the value of its key,
// which no text of the user's can make), in the order given, handing the pieces out 16 KiB or
// so at a time. A stop asked for on the way ends the writing at once: the caller sees it and keeps
// nothing of what was written.
void WriteWithLists(const std::string& text, const std::vector<ListInText>& lists,
                    const ReportSink& write) {
  constexpr std::size_t kPiece = 16 << 10;
  std::size_t from = 0;
  std::string piece;
  for (const ListInText& list : lists) {
    const std::string key = "\"" + std::string(list.key) + "\": ";
    const std::string mark = "\"" + ListMark(list.key) + "\"";
    const std::size_t at = text.find(key + mark, from);
    if (at == std::string::npos) continue;
    piece.assign(text, from, at + key.size() - from);
    if (list.count == 0) piece += "[]";
    const std::string itemIndent(2 * list.depth + 2, ' ');
    for (std::size_t i = 0; i < list.count; ++i) {
      if (StopRequested()) return;
      piece += (i == 0 ? "[\n" : ",\n") + itemIndent;
      list.item(i, piece);
      if (piece.size() >= kPiece) {
        write(piece);
        piece.clear();
      }
    }
    if (list.count > 0) piece += "\n" + std::string(2 * list.depth, ' ') + "]";
    write(piece);
    piece.clear();
    from = at + key.size() + mark.size();
  }
  write(text.substr(from) + "\n");
}

}  // namespace

std::vector<MatchMetric> TableMetrics(const ArenaFlags& flags) {
  std::vector<Metric> chosen;
  if (flags.metrics.empty()) {
    for (const Metric& m : MetricsOf(flags)) chosen.push_back(m);
    return chosen;
  }
  for (const std::string& key : flags.metrics)
    for (const Metric& m : MetricsOf(flags))
      if (key == m.key) chosen.push_back(m);
  return chosen;
}

ArenaTask ConfigFor(const ArenaFlags& flags, PlayMode mode, std::uint32_t seed, int point) {
  ArenaTask config = BaseConfig(flags, mode, seed);
  config.point = point;
  SweepPoint values;
  PointAt(flags.sweep, point, values);
  config.params = ParamsAt(controllerParams, flags.sweep, values);
  config.scenario = ScenarioAt(flags.scenario, flags.sweep, values);
  return config;
}

std::vector<ArenaTask> WorkList(const ArenaFlags& flags) {
  std::vector<ArenaTask> tasks;
  const std::vector<SweepPoint> grid = SweepPoints(flags.sweep);
  const int points = static_cast<int>(grid.size());
  const int modes = static_cast<int>(flags.modes.size());
  for (int p = 0; p < points; ++p) {
    const ControllerParams params = ParamsAt(controllerParams, flags.sweep, grid[p]);
    const auto scenario = ScenarioAt(flags.scenario, flags.sweep, grid[p]);
    for (int m = 0; m < modes; ++m)
      for (int i = 0; i < flags.matches; ++i) {
        ArenaTask config = BaseConfig(flags, flags.modes[m], SeedOf(flags, i));
        config.point = p;
        config.params = params;
        config.scenario = scenario;
        config.heatGroup = p * modes + m;
        tasks.push_back(config);
      }
  }
  return tasks;
}

std::string FlagsLine(const ArenaFlags& flags) {
  std::string modes;
  for (PlayMode m : flags.modes) {
    if (IsPlayerMode(m)) continue;
    const std::string label = ModeLabel(flags, m);
    modes += std::string(modes.empty() ? "" : ",") + (label == ModeName(m) ? "" : label + "=") +
             ModeName(m);
  }
  // A run with players plays the recordings' seeds, which --players names.
  const int matches = flags.matchCap > 0 ? flags.matchCap : flags.matches;
  const std::string seeds = flags.study ? ""
                                        : " --matches " + std::to_string(matches) + " --seed " +
                                              std::to_string(flags.seed);
  std::string line = "velmora-arena --modes " + ShellQuote(modes) + seeds + " --minutes " +
                     ShortestText(flags.minutes) + " --dt " + ShortestText(flags.dt) +
                     MatchSettings(flags) + SetFlags(flags);
  for (const SweepAxis& axis : flags.sweep) {
    line += " --sweep " + axis.name + "=";
    for (std::size_t i = 0; i < axis.values.size(); ++i)
      line += (i ? "," : "") + ShortestText(axis.values[i]);
  }
  if (!flags.metrics.empty()) {
    line += " --metrics ";
    for (std::size_t i = 0; i < flags.metrics.size(); ++i)
      line += (i ? "," : "") + flags.metrics[i];
  }
  if (flags.baseline) line += " --baseline " + ModeLabel(flags, *flags.baseline);
  if (!flags.untilDecided.empty()) line += " --until-decided " + flags.untilDecided;
  if (flags.study)
    for (const std::string& argument : flags.study->arguments)
      line += " --players " + ShellQuote(argument);
  else if (!flags.players.empty()) {
    line += " --players";
    for (const std::string& player : flags.players) line += " " + ShellQuote(player);
  }
  return line;
}

std::string ModeLabel(const ArenaFlags& flags, PlayMode mode) {
  for (const auto& [m, name] : flags.names)
    if (m == mode) return name;
  return ModeName(mode);
}

std::pair<PlayMode, PlayMode> SequentialPair(const ArenaFlags& flags) {
  if (flags.baseline)
    for (PlayMode m : flags.modes)
      if (m != *flags.baseline) return {m, *flags.baseline};
  return {flags.modes.at(0), flags.modes.at(1)};
}

std::string SequentialDecision(const ArenaFlags& flags, const std::vector<ArenaResult>& results) {
  const Metric* metric = nullptr;
  for (const Metric& m : MetricsOf(flags))
    if (flags.untilDecided == m.key) metric = &m;
  if (metric == nullptr || flags.modes.size() < 2) return "";
  const auto [a, b] = SequentialPair(flags);
  const WinsTiesLosses w =
      CountWins(PairDifferences(results, a, b, *metric, flags.scenario != nullptr));
  const SignSprt sprt;
  switch (DecideSign(sprt, w.wins, w.losses)) {
    case SprtDecision::Undecided: return "";
    case SprtDecision::NoDifference:
      return "no difference of that size:\n" + ModeLabel(flags, a) + " is above " +
             ModeLabel(flags, b) + " on neither " + Fixed(100 * sprt.p1, 0) + " % nor " +
             Fixed(100 * (1 - sprt.p1), 0) + " % of the differing seeds (" +
             std::to_string(w.wins) + " above, " + std::to_string(w.ties) + " level, " +
             std::to_string(w.losses) + " below)";
    case SprtDecision::FirstAbove:
    case SprtDecision::FirstBelow: break;
  }
  const bool above = DecideSign(sprt, w.wins, w.losses) == SprtDecision::FirstAbove;
  return ModeLabel(flags, a) + (above ? " above " : " below ") + ModeLabel(flags, b) + " in " +
         metric->label + "\non most differing seeds (" + std::to_string(w.wins) + " above, " +
         std::to_string(w.ties) + " level, " + std::to_string(w.losses) + " below)";
}

bool ModeReadsParam(PlayMode mode, const std::string& param) {
  // A scenario's setting changes what every mode plays.
  if (IsScenarioName(param)) return true;
  const std::string name = ModeName(mode);
  const std::string group = param.substr(0, param.find('.') + 1);
  // The machine's behaviours (speed of Run, steering, Idle's drive) belong to every controller
  // that runs the four-state machine; its rules' terms only to those that score with them.
  const bool machine = group == "run." || group == "steer." || group == "idle.";
  if (mode == PlayMode::User || name == "idle") return false;
  if (name == "crisp") return group == "crisp.";
  if (name.rfind("fll:", 0) == 0) return machine;
  if (name == "fuzzy" || name == "crisp4" || name == "crispb") return machine || group == "fuzzy.";
  return true;
}

std::vector<std::size_t> SweepSources(const ArenaFlags& flags) {
  const std::vector<SweepPoint> grid = SweepPoints(flags.sweep);
  const std::size_t perPoint = flags.modes.size() * static_cast<std::size_t>(flags.matches);
  std::vector<std::size_t> source(grid.size() * perPoint);
  for (std::size_t m = 0; m < flags.modes.size(); ++m) {
    std::vector<bool> reads(flags.sweep.size());
    for (std::size_t a = 0; a < flags.sweep.size(); ++a)
      reads[a] = ModeReadsParam(flags.modes[m], flags.sweep[a].name);
    // The first point of each combination of the values the mode reads, found by those values
    // (no value is NaN, so equal values are equal keys) rather than by a walk over the points
    // before: a large sweep took minutes that way.
    std::map<std::vector<double>, std::size_t> first;
    for (std::size_t p = 0; p < grid.size(); ++p) {
      std::vector<double> read;
      for (std::size_t a = 0; a < flags.sweep.size(); ++a)
        if (reads[a]) read.push_back(grid[p][a]);
      const std::size_t from = first.emplace(std::move(read), p).first->second;
      for (std::size_t i = 0; i < static_cast<std::size_t>(flags.matches); ++i) {
        const std::size_t at = p * perPoint + m * static_cast<std::size_t>(flags.matches) + i;
        source[at] = from * perPoint + m * static_cast<std::size_t>(flags.matches) + i;
      }
    }
  }
  return source;
}

void CopyFromSources(const ArenaFlags& flags, std::vector<ArenaResult>& results,
                     std::vector<HeatMap>& heat) {
  const std::vector<std::size_t> source = SweepSources(flags);
  const std::size_t perPoint = flags.modes.size() * static_cast<std::size_t>(flags.matches);
  for (std::size_t i = 0; i < source.size() && i < results.size(); ++i) {
    if (source[i] == i) continue;
    results[i] = results[source[i]];
    results[i].point = static_cast<std::int32_t>(i / perPoint);
    results[i].wallSeconds = 0.0;
  }
  // A mode's heat map at a point it did not play is the one of the point it took its matches from.
  const std::size_t matches = static_cast<std::size_t>(flags.matches);
  for (std::size_t g = 0; g < heat.size(); ++g) {
    const std::size_t first = g * matches;
    if (first < source.size() && source[first] != first) heat[g] = heat[source[first] / matches];
  }
}

std::string WatchCommand(const ArenaFlags& flags, PlayMode mode, std::uint32_t seed, int point) {
  std::string line = "velmora-arena --watch " + std::to_string(seed) + " --mode " +
                     ShellQuote(ModeName(mode)) + " --minutes " + ShortestText(flags.minutes) +
                     " --dt " + ShortestText(flags.dt) + MatchSettings(flags) + SetFlags(flags);
  // The point's values come after the run's own --set, which they override as in the run.
  SweepPoint values;
  if (!flags.sweep.empty() && PointAt(flags.sweep, point, values))
    for (std::size_t i = 0; i < flags.sweep.size(); ++i)
      line += " --set " + flags.sweep[i].name + "=" + ShortestText(values[i]);
  return line;
}

std::vector<Outlier> FindOutliers(const ArenaFlags& flags,
                                  const std::vector<ArenaResult>& results) {
  std::vector<Outlier> found;
  for (PlayMode mode : flags.modes) {
    // A person's rows are replayed, not watched: the arena has no command that plays them.
    if (IsPlayerMode(mode)) continue;
    for (const ArenaResult* r : Largest(results, mode, ShellsPerKill, kOutliersKept))
      found.push_back({mode, r->seed, "shells_per_kill",
                       std::to_string(r->shells) + (r->shells == 1 ? " shell" : " shells") +
                           " for " + std::to_string(r->kills) +
                           (r->kills == 1 ? " kill" : " kills")});
    // The fuzzy tank almost never dies, so each of its deaths is worth a look.
    if (mode == PlayMode::Fuzzy)
      for (const ArenaResult* r : Largest(
               results, mode, [](const ArenaResult& m) { return double(m.deaths); },
               results.size()))
        found.push_back({mode, r->seed, "deaths",
                         std::to_string(r->deaths) + (r->deaths == 1 ? " death" : " deaths")});
    for (const ArenaResult* r : Largest(
             results, mode, [](const ArenaResult& m) { return m.SecondsOffField(); },
             kOutliersKept))
      found.push_back({mode, r->seed, "seconds_off_field",
                       Fixed(r->SecondsOffField(), 1) + " s off the field"});
  }
  return found;
}

std::string ReportTable(const ArenaFlags& flags, const std::vector<ArenaResult>& results) {
  const std::int64_t frames = MatchFrames(ConfigFor(flags, PlayMode::Fuzzy, flags.seed));
  const std::uint32_t last = flags.seed + static_cast<std::uint32_t>(flags.matches - 1);

  // The hash follows as a shell comment, so that the line still runs as it stands.
  std::string out = FlagsLine(flags);
  if (flags.scenario) {
    // The study rules are departures from the game: a table that plays any says which.
    std::string rules;
    for (const std::string& rule : StudyRuleWords(flags.scenario->rules))
      rules += (rules.empty() ? " (rules: " : ", ") + rule;
    out += "  # scenario " + flags.scenario->name + (rules.empty() ? "" : rules + ")") +
           " sha256 " + ScenarioSha256(*flags.scenario) + (flags.imagesHash.empty() ? "" : ",");
  }
  if (!flags.imagesHash.empty())
    out += std::string(flags.scenario ? " " : "  # ") + "images sha256 " + flags.imagesHash;
  out += "\n";
  out += std::to_string(flags.matches) + (flags.matches == 1 ? " match" : " matches") +
         (flags.study ? " per machine mode on the seeds of the players' recordings"
                      : " per mode on seeds " + std::to_string(flags.seed) + " to " +
                            std::to_string(last) + " (the same seeds for every mode)") +
         "; each match " + std::to_string(frames) + " frames, " +
         Fixed(static_cast<double>(frames) * flags.dt, 1) + " s simulated\n";
  if (!flags.untilDecided.empty()) {
    const auto [a, b] = SequentialPair(flags);
    const SignSprt sprt;
    out += "Until decided: " + flags.untilDecided + ", " + ModeLabel(flags, a) + " against " +
           ModeLabel(flags, b) + ", looked at every " + std::to_string(kDecideEvery) +
           " seeds in seed order\n(a sequential test of the sign of the differing seeds, 1/2 "
           "against " +
           Fixed(sprt.p1, 2) + " either way,\nfalse difference " + Fixed(sprt.alpha, 2) +
           ", missed one " + Fixed(sprt.beta, 2) + "):\n" +
           (flags.decision.empty()
                ? "undecided at the cap of " + std::to_string(flags.matchCap) + " seeds"
                : "decided after " + std::to_string(flags.matches) + " seeds (" +
                      std::to_string(flags.matches * static_cast<int>(flags.modes.size())) +
                      " matches): " + flags.decision) +
           "\n";
  }
  out += PlayersLines(flags, results);
  if (!flags.players.empty() && !flags.study) {
    std::string seeds;
    int rows = 0;
    for (const ArenaResult& r : results)
      if (r.player >= 0) {
        seeds += (rows++ ? ", " : "") + std::to_string(r.seed);
      }
    out += "user: " + std::to_string(rows) + " of " + std::to_string(flags.players.size()) +
           " recordings replayed the same (seeds " + (rows ? seeds : "none") +
           "), paired with the other modes on the seeds they share\n";
  }
  out += "\n";
  if (flags.sweep.empty())
    return out + Tables(flags, results) + PlayersBlock(flags, results) +
           OutlierLines(flags, results, 0);

  const std::vector<SweepPoint> points = SweepPoints(flags.sweep);
  out += std::to_string(points.size()) + " points of the sweep, every one on the same seeds.\n";
  out += SweepReach(flags);
  const RowsByPoint byPoint(results, points.size());
  for (std::size_t p = 0; p < points.size() && !StopRequested(); ++p) {
    const std::vector<ArenaResult> at = byPoint.At(p);
    out += "\n== Point " + std::to_string(p + 1) + " of " + std::to_string(points.size()) + ": " +
           PointText(flags.sweep, points[p]) + "\n\n";
    out += Tables(flags, at) + OutlierLines(flags, at, static_cast<int>(p));
  }
  // A stopped run prints no table: what is made so far is left unfinished.
  if (StopRequested()) return out;
  out += SweepSummaryTable(flags, results);
  const std::vector<std::string> idle = UnchangedParameters(flags, results);
  if (!idle.empty()) {
    out += "\n";
    for (const std::string& name : idle)
      out += "warning: --sweep " + name +
             " changed no row: every mode played the same matches at each of its values\n";
  }
  return out;
}

std::string ReportJson(const ArenaFlags& flags, const std::vector<ArenaResult>& results,
                       const std::vector<HeatMap>& heat, const ShardSpec& shard) {
  std::string out;
  WriteJson(flags, results, heat, shard, [&](const std::string& piece) { out += piece; });
  return out;
}

void WriteJson(const ArenaFlags& flags, const std::vector<ArenaResult>& results,
               const std::vector<HeatMap>& heat, const ShardSpec& shard, const ReportSink& write) {
  const std::vector<SweepPoint> points = SweepPoints(flags.sweep);
  nlohmann::ordered_json doc = HeaderJson(flags, shard);
  doc["matches"] = ListMark("matches");
  std::vector<ListInText> lists;
  RowNames names(flags);
  lists.push_back({"matches", results.size(), [&](std::size_t i, std::string& out) {
                     AppendRowJson(out, flags, points, shard, results[i], names);
                   }});
  std::string text;
  // The tables as data, for plots and reports that should not parse the terminal text: one
  // summary, or one per point of a sweep. A shard's slice is no sample of its own: its tables
  // would mislead, so only the merge has them.
  const RowsByPoint byPoint(results, flags.sweep.empty() ? 0 : points.size());
  const SweepSummary summary =
      flags.sweep.empty() || shard.count > 0 ? SweepSummary{} : SummariseSweep(flags, results);
  if (shard.count > 0) {
    doc["heat_maps"] = ShardHeatJson(heat);
    text = doc.dump(2);
  } else if (flags.sweep.empty()) {
    HeatGrids grids(10);
    doc["summary"] = SummaryJson(flags, results, heat, 0, grids);
    if (flags.study)
      doc["players"] = PlayersJson(flags.modes, *flags.study, results, flags.scenario != nullptr);
    text = grids.Fill(doc.dump(2));
  } else {
    doc["points"] = ListMark("points");
    doc["unchanged_parameters"] = UnchangedParameters(flags, results);
    lists.push_back({"points", points.size(), [&](std::size_t p, std::string& out) {
                       HeatGrids grids(14);
                       nlohmann::ordered_json j;
                       j["parameters"] = ParametersJson(flags, points[p]);
                       j["summary"] =
                           SummaryJson(flags, byPoint.At(p), heat, static_cast<int>(p), grids);
                       out += grids.Fill(Indented(j.dump(2), 4));
                     }});
    // The summary's points, one by one like the sweep's own: a tree of them all would be the
    // largest thing the run holds.
    if (!summary.points.empty()) {
      nlohmann::ordered_json head = SweepSummaryHead(summary);
      head["points"] = ListMark("points");
      doc["sweep_summary"] = std::move(head);
      lists.push_back({"points", summary.points.size(),
                       [&](std::size_t p, std::string& out) {
                         out += Indented(SweepSummaryPoint(flags, summary, p).dump(2), 6);
                       },
                       2});
    }
    text = doc.dump(2);
  }
  if (StopRequested()) return;
  WriteWithLists(text, lists, write);
}

std::string ReportCsv(const ArenaFlags& flags, const std::vector<ArenaResult>& results) {
  std::string out;
  WriteCsv(flags, results, [&](const std::string& piece) { out += piece; });
  return out;
}

void WriteCsv(const ArenaFlags& flags, const std::vector<ArenaResult>& results,
              const ReportSink& write) {
  const std::vector<SweepPoint> points = SweepPoints(flags.sweep);
  std::string out;
  for (const SweepAxis& axis : flags.sweep) out += axis.name + ",";
  out += "mode,seed,frames,seconds";
  for (const Metric& metric : MetricsOf(flags)) out += std::string(",") + metric.key;
  // Replayed recordings name theirs in a last column, which only a run with --players has.
  if (!flags.players.empty()) out += ",recording";
  write(out + "\n");
  for (const ArenaResult& r : results) {
    if (StopRequested()) return;
    out.clear();
    if (!flags.sweep.empty() && r.point >= 0 && r.point < static_cast<int>(points.size()))
      for (double v : points[r.point]) out += ShortestText(v) + ",";
    out += std::string(ModeName(r.mode)) + "," + std::to_string(r.seed) + "," +
           std::to_string(r.frames) + "," + Fixed(r.seconds, 6);
    for (const Metric& metric : MetricsOf(flags)) {
      const double v = metric.value(r);
      out += ",";
      if (!std::isnan(v)) out += Fixed(v, metric.count ? 0 : 6);
    }
    if (!flags.players.empty()) {
      out += ",";
      if (r.player >= 0 && r.player < static_cast<int>(flags.players.size()))
        out += CsvField(flags.players[static_cast<std::size_t>(r.player)]);
    }
    write(out + "\n");
  }
}
