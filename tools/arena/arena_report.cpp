#include "tools/arena/arena_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>

#include "play/match_row.h"
#include "tools/arena/arena_players.h"
#include "tools/arena/arena_stats.h"
#include "tools/arena/arena_sweep.h"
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

// The median of the values that are numbers; NaN when none is.
double Median(std::vector<double> values) {
  std::erase_if(values, [](double v) { return std::isnan(v); });
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// The paired interval of two modes over the seeds they share. The arena's own modes play the same
// seeds in the same order; rows replayed from recordings are put beside those of the same seed.
Interval Paired(const std::vector<ArenaResult>& results, PlayMode a, PlayMode b,
                const Metric& metric, bool study = false) {
  if (!IsPlayerMode(a) && !IsPlayerMode(b))
    return PairedInterval(Column(results, a, metric, study), Column(results, b, metric, study));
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
  return PairedInterval(va, vb);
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

// True when the mode has two matches or more and all of them played out alike: nothing in them
// depended on the seed (no spawns, or the match ended before the first round of them).
bool AllAlike(const std::vector<ArenaResult>& results, PlayMode mode) {
  const ArenaResult* first = nullptr;
  int n = 0;
  for (const ArenaResult& r : results) {
    if (r.mode != mode) continue;
    ++n;
    if (first == nullptr) first = &r;
    else if (!SameMatch(*first, r)) return false;
  }
  return n >= 2;
}

constexpr std::size_t kCellWidth = 26;

std::vector<std::pair<PlayMode, PlayMode>> Pairs(const ArenaFlags& flags) {
  std::vector<std::pair<PlayMode, PlayMode>> pairs;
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

// The two tables of one set of results: means per mode, then paired differences.
std::string Tables(const ArenaFlags& flags, const std::vector<ArenaResult>& results) {
  std::vector<bool> alike(static_cast<std::size_t>(ModeCount()), false);
  std::string alikeModes;
  for (PlayMode m : flags.modes)
    if ((alike[static_cast<std::size_t>(m)] = AllAlike(results, m)))
      alikeModes += std::string(alikeModes.empty() ? "" : ", ") + ModeName(m);
  auto isAlike = [&](PlayMode m) { return bool(alike[static_cast<std::size_t>(m)]); };

  std::string out =
      "Mean per match ± half-width of its 95 % confidence interval (Student's t):\n\n";
  std::string line = Pad("", kLabelWidth);
  for (PlayMode m : flags.modes) line += Pad(ModeName(m), kCellWidth);
  out += TrimRight(line) + "\n";
  const bool study = flags.scenario != nullptr;
  for (const Metric& metric : MetricsOf(flags)) {
    line = Pad(metric.label, kLabelWidth);
    for (PlayMode m : flags.modes)
      line += Pad(Cell(MeanInterval(Column(results, m, metric, study)), metric.decimals,
                       flags.matches, false, isAlike(m)),
                  kCellWidth);
    out += TrimRight(line) + "\n";
  }
  if (study) {
    // Counts this skewed (a death spiral in one match, none in the next) are read better by
    // their middle than by their mean.
    out += "\nMedian per match:\n\n";
    line = Pad("", kLabelWidth);
    for (PlayMode m : flags.modes) line += Pad(ModeName(m), kCellWidth);
    out += TrimRight(line) + "\n";
    for (const Metric& metric : MetricsOf(flags)) {
      line = Pad(metric.label, kLabelWidth);
      for (PlayMode m : flags.modes)
        line += Pad(
            Fixed(Median(Column(results, m, metric, study)), metric.count ? 1 : metric.decimals),
            kCellWidth);
      out += TrimRight(line) + "\n";
    }
  }
  if (!alikeModes.empty())
    out += "\n" + alikeModes + ": all " + std::to_string(flags.matches) +
           " matches are the same match (nothing in them depends on the seed:\nno spawns, or none "
           "before the end); one scenario, so its values stand without an interval.\n";

  if (study) out += CeilingWarnings(flags, results);

  const auto pairs = Pairs(flags);
  if (pairs.empty()) return out;
  out +=
      "\nPaired difference per seed, mean ± half-width of its 95 % interval; * marks an "
      "interval that excludes 0:\n\n";
  line = Pad("", kLabelWidth);
  for (auto [a, b] : pairs) line += Pad(PairName(a, b), kCellWidth);
  out += TrimRight(line) + "\n";
  for (const Metric& metric : MetricsOf(flags)) {
    line = Pad(metric.label, kLabelWidth);
    for (auto [a, b] : pairs)
      line += Pad(Cell(Paired(results, a, b, metric, study), metric.decimals, flags.matches, true,
                       isAlike(a) && isAlike(b)),
                  kCellWidth);
    out += TrimRight(line) + "\n";
  }
  return out;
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
      nlohmann::ordered_json line = nlohmann::ordered_json::array();
      for (int col = 0; col < kMapColumns; ++col) line.push_back(cells[row * kMapColumns + col]);
      grid += (row == 0 ? "\n" : ",\n") + indent_ + line.dump();
    }
    grid += "\n" + indent_.substr(2) + "]";
    nlohmann::ordered_json j;
    j["cells"] = Placeholder(grids_.size());
    j["outside"] = deaths ? map.deathsOutside : map.killsOutside;
    grids_.push_back(grid);
    return j;
  }

  // Replaces the placeholders in the laid-out JSON.
  std::string Fill(std::string text) const {
    for (std::size_t i = 0; i < grids_.size(); ++i) {
      const std::string key = "\"" + Placeholder(i) + "\"";
      const std::size_t at = text.find(key);
      if (at != std::string::npos) text.replace(at, key.size(), grids_[i]);
    }
    return text;
  }

 private:
  std::string indent_;
  static std::string Placeholder(std::size_t i) { return "@heat-grid-" + std::to_string(i) + "@"; }
  std::vector<std::string> grids_;
};

// The parameters changed for the run, as flags; nothing at all when every one is its default.
std::string SetFlags(const ArenaFlags& flags) {
  std::string out;
  for (const std::string& s : flags.set) out += " --set " + s;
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
  if (flags.scenario) return " --scenario " + flags.scenarioSource;
  return " --spawn-every " + ShortestText(flags.spawnEvery);
}

std::vector<ArenaResult> AtPoint(const std::vector<ArenaResult>& results, int point) {
  std::vector<ArenaResult> at;
  for (const ArenaResult& r : results)
    if (r.point == point) at.push_back(r);
  return at;
}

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

nlohmann::ordered_json SummaryJson(const ArenaFlags& flags, const std::vector<ArenaResult>& results,
                                   const std::vector<HeatMap>& heat, int point, HeatGrids& grids) {
  const bool study = flags.scenario != nullptr;
  nlohmann::ordered_json summary;
  nlohmann::ordered_json means;
  for (PlayMode m : flags.modes) {
    nlohmann::ordered_json perMode;
    for (const Metric& metric : MetricsOf(flags)) {
      const std::vector<double> column = Column(results, m, metric, study);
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
  for (auto [a, b] : Pairs(flags)) {
    nlohmann::ordered_json perPair;
    for (const Metric& metric : MetricsOf(flags)) {
      const Interval iv = Paired(results, a, b, metric, study);
      nlohmann::ordered_json j = IntervalJson(iv);
      j["excludes_zero"] = iv.ExcludesZero();
      perPair[metric.key] = j;
    }
    paired[PairName(a, b)] = perPair;
  }
  summary["paired"] = paired;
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
  if (shard.count > 0) doc["shard"] = {{"index", shard.index}, {"count", shard.count}};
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

// One match's row; a shard's rows add what the merge needs to rebuild the match exactly.
nlohmann::ordered_json RowJson(const ArenaFlags& flags, const std::vector<SweepPoint>& points,
                               const ShardSpec& shard, const ArenaResult& r) {
  nlohmann::ordered_json row;
  if (!flags.sweep.empty())
    row["parameters"] = ParametersJson(
        flags,
        r.point >= 0 && r.point < static_cast<int>(points.size()) ? points[r.point] : SweepPoint{});
  row["mode"] = ModeName(r.mode);
  if (r.player >= 0 && r.player < static_cast<int>(flags.players.size()))
    row["recording"] = flags.players[static_cast<std::size_t>(r.player)];
  row["seed"] = r.seed;
  row["frames"] = r.frames;
  row["seconds"] = r.seconds;
  for (const Metric& metric : MetricsOf(flags)) {
    const double v = metric.value(r);
    if (std::isnan(v)) row[metric.key] = nullptr;
    else if (metric.count) row[metric.key] = static_cast<std::int64_t>(v);
    else row[metric.key] = v;
  }
  if (shard.count > 0) {
    nlohmann::ordered_json raw;
    raw["point"] = r.point;
    raw["state_frames"] = r.stateFrames;
    raw["off_field_frames"] = r.offFieldFrames;
    if (flags.scenario) {
      raw["hits_taken"] = r.hitsTaken;
      raw["first_death_frame"] = r.firstDeathFrame;
      raw["enemies_appeared"] = r.enemiesAppeared;
      raw["enemies_left"] = r.enemiesLeft;
      raw["state_changes"] = r.stateChanges;
    }
    row["raw"] = raw;
  }
  return row;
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

// The tables as data, for plots and reports that should not parse the terminal text: one summary,
// or one per point of a sweep. Returns the document's text with the heat grids filled in.
std::string SummariesText(nlohmann::ordered_json& doc, const ArenaFlags& flags,
                          const std::vector<ArenaResult>& results, const std::vector<HeatMap>& heat,
                          const std::vector<SweepPoint>& points) {
  if (flags.sweep.empty()) {
    HeatGrids grids(10);
    doc["summary"] = SummaryJson(flags, results, heat, 0, grids);
    if (flags.study)
      doc["players"] = PlayersJson(flags.modes, *flags.study, results, flags.scenario != nullptr);
    return grids.Fill(doc.dump(2));
  }
  HeatGrids grids(14);
  nlohmann::ordered_json perPoint = nlohmann::ordered_json::array();
  for (std::size_t p = 0; p < points.size(); ++p) {
    nlohmann::ordered_json j;
    j["parameters"] = ParametersJson(flags, points[p]);
    j["summary"] =
        SummaryJson(flags, AtPoint(results, static_cast<int>(p)), heat, static_cast<int>(p), grids);
    perPoint.push_back(j);
  }
  doc["points"] = perPoint;
  return grids.Fill(doc.dump(2));
}

// Writes text with the rows laid out one at a time where it holds the quoted mark, so that the
// whole list of rows is never one string.
void WriteWithRows(const std::string& text, const std::string& mark, std::size_t rows,
                   const std::function<nlohmann::ordered_json(std::size_t)>& row,
                   const ReportSink& write) {
  const std::size_t at = text.find("\"" + mark + "\"");
  write(text.substr(0, at));
  if (rows == 0) write("[]");
  // Each row sits two levels deep (the top object, then the list): four spaces before each line.
  for (std::size_t i = 0; i < rows; ++i) {
    std::string body = row(i).dump(2);
    for (std::size_t nl = body.find('\n'); nl != std::string::npos; nl = body.find('\n', nl + 1))
      body.insert(nl + 1, "    ");
    write((i == 0 ? "[\n    " : ",\n    ") + body);
  }
  if (rows > 0) write("\n  ]");
  write(text.substr(at + mark.size() + 2) + "\n");
}

}  // namespace

ArenaTask ConfigFor(const ArenaFlags& flags, PlayMode mode, std::uint32_t seed, int point) {
  ArenaTask config = BaseConfig(flags, mode, seed);
  const std::vector<SweepPoint> points = SweepPoints(flags.sweep);
  config.point = point;
  config.params = ParamsAt(
      controllerParams, flags.sweep,
      point >= 0 && point < static_cast<int>(points.size()) ? points[point] : SweepPoint{});
  return config;
}

std::vector<ArenaTask> WorkList(const ArenaFlags& flags) {
  std::vector<ArenaTask> tasks;
  const int points = static_cast<int>(SweepPoints(flags.sweep).size());
  const std::vector<SweepPoint> grid = SweepPoints(flags.sweep);
  const int modes = static_cast<int>(flags.modes.size());
  for (int p = 0; p < points; ++p) {
    const ControllerParams params = ParamsAt(controllerParams, flags.sweep, grid[p]);
    for (int m = 0; m < modes; ++m)
      for (int i = 0; i < flags.matches; ++i) {
        ArenaTask config = BaseConfig(flags, flags.modes[m], SeedOf(flags, i));
        config.point = p;
        config.params = params;
        config.heatGroup = p * modes + m;
        tasks.push_back(config);
      }
  }
  return tasks;
}

std::string FlagsLine(const ArenaFlags& flags) {
  std::string modes;
  for (PlayMode m : flags.modes)
    if (!IsPlayerMode(m)) modes += std::string(modes.empty() ? "" : ",") + ModeName(m);
  // A run with players plays the recordings' seeds, which --players names.
  const std::string seeds = flags.study ? "" : " --matches " + std::to_string(flags.matches) +
                                                   " --seed " + std::to_string(flags.seed);
  std::string line = "velmora-arena --modes " + modes + seeds + " --minutes " + ShortestText(flags.minutes) + " --dt " +
                     ShortestText(flags.dt) + MatchSettings(flags) +
                     SetFlags(flags);
  for (const SweepAxis& axis : flags.sweep) {
    line += " --sweep " + axis.name + "=";
    for (std::size_t i = 0; i < axis.values.size(); ++i)
      line += (i ? "," : "") + ShortestText(axis.values[i]);
  }
  if (flags.study)
    for (const std::string& argument : flags.study->arguments) line += " --players " + argument;
  else if (!flags.players.empty()) {
    line += " --players";
    for (const std::string& player : flags.players) line += " " + player;
  }
  return line;
}

std::string WatchCommand(const ArenaFlags& flags, PlayMode mode, std::uint32_t seed, int point) {
  std::string line = "velmora-arena --watch " + std::to_string(seed) + " --mode " + ModeName(mode) +
                     " --minutes " + ShortestText(flags.minutes) + " --dt " +
                     ShortestText(flags.dt) + MatchSettings(flags) +
                     SetFlags(flags);
  // The point's values come after the run's own --set, which they override as in the run.
  const std::vector<SweepPoint> points = SweepPoints(flags.sweep);
  if (!flags.sweep.empty() && point >= 0 && point < static_cast<int>(points.size()))
    for (std::size_t i = 0; i < flags.sweep.size(); ++i)
      line += " --set " + flags.sweep[i].name + "=" + ShortestText(points[point][i]);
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
  for (std::size_t p = 0; p < points.size(); ++p) {
    const std::vector<ArenaResult> at = AtPoint(results, static_cast<int>(p));
    out += "\n== Point " + std::to_string(p + 1) + " of " + std::to_string(points.size()) + ": " +
           PointText(flags.sweep, points[p]) + "\n\n";
    out += Tables(flags, at) + OutlierLines(flags, at, static_cast<int>(p));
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
  // The rows are laid out one at a time into the place the JSON keeps for them.
  const std::string rowsMark = "@match-rows@";
  doc["matches"] = rowsMark;
  std::string text;
  // A shard's slice is no sample of its own: its tables would mislead, so only the merge has them.
  if (shard.count > 0) {
    doc["heat_maps"] = ShardHeatJson(heat);
    text = doc.dump(2);
  } else {
    text = SummariesText(doc, flags, results, heat, points);
  }
  WriteWithRows(
      text, rowsMark, results.size(),
      [&](std::size_t i) { return RowJson(flags, points, shard, results[i]); }, write);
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
