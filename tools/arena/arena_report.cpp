#include "tools/arena/arena_report.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "tools/arena/arena_stats.h"
#include "world/tank.h"

namespace {

struct Metric {
  const char* key;    // JSON and CSV name
  const char* label;  // table row
  int decimals;
  bool count;  // a whole number in every match, written as one
  double (*value)(const MatchResult&);
};

double StateTime(const MatchResult& r, int state) { return r.StateSeconds(state); }

const Metric kMetrics[] = {
    {"kills", "kills", 2, true, [](const MatchResult& r) { return double(r.kills); }},
    {"deaths", "deaths", 2, true, [](const MatchResult& r) { return double(r.deaths); }},
    {"kills_per_minute", "kills per minute", 3, false, [](const MatchResult& r) { return r.KillsPerMinute(); }},
    {"deaths_per_minute", "deaths per minute", 3, false,
     [](const MatchResult& r) { return r.DeathsPerMinute(); }},
    {"health_packs", "health packs taken", 2, true, [](const MatchResult& r) { return double(r.packs); }},
    {"shells", "shells fired", 2, true, [](const MatchResult& r) { return double(r.shells); }},
    {"hits", "hits (kills per shell)", 4, false, [](const MatchResult& r) { return r.Hits(); }},
    {"distance", "distance driven (px)", 0, false, [](const MatchResult& r) { return r.distance; }},
    {"seconds_run", "time in Run (s)", 1, false,
     [](const MatchResult& r) { return StateTime(r, TankState::Run); }},
    {"seconds_get_health", "time in GetHealth (s)", 1, false,
     [](const MatchResult& r) { return StateTime(r, TankState::GetHealth); }},
    {"seconds_goto_attack", "time in GotoAttack (s)", 1, false,
     [](const MatchResult& r) { return StateTime(r, TankState::GotoAttack); }},
    {"seconds_attack", "time in Attack (s)", 1, false,
     [](const MatchResult& r) { return StateTime(r, TankState::Attack); }},
    {"seconds_idle", "time in Idle (s)", 1, false,
     [](const MatchResult& r) { return StateTime(r, TankState::Idle); }},
};

std::string Fixed(double v, int decimals) {
  if (std::isnan(v)) return "n/a";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string s = buf;
  // A mean a hair below zero would otherwise print as "-0.00".
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

// The shortest form of a flag value that reads back as the same double.
std::string Exact(double v) {
  char buf[64];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  return std::string(buf, end);
}

// Display width: the table uses "±", two bytes in UTF-8 but one column.
std::size_t Columns(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string Pad(const std::string& s, std::size_t width) {
  const std::size_t used = Columns(s);
  return used >= width ? s + " " : s + std::string(width - used, ' ');
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string Cell(const Interval& iv, int decimals, int expectedN, bool markZero) {
  if (iv.n == 0) return "n/a";
  std::string s = Fixed(iv.mean, decimals);
  if (iv.n >= 2) s += " ± " + Fixed(iv.half, decimals);
  if (markZero && iv.ExcludesZero()) s += " *";
  if (iv.n != expectedN) s += " (n=" + std::to_string(iv.n) + ")";
  return s;
}

std::vector<double> Column(const std::vector<MatchResult>& results, ArenaMode mode,
                           const Metric& metric) {
  std::vector<double> values;
  for (const MatchResult& r : results)
    if (r.mode == mode) values.push_back(metric.value(r));
  return values;
}

constexpr std::size_t kLabelWidth = 24;
constexpr std::size_t kCellWidth = 26;

}  // namespace

std::string FlagsLine(const ArenaFlags& flags) {
  std::string modes;
  for (ArenaMode m : flags.modes) modes += std::string(modes.empty() ? "" : ",") + ModeName(m);
  return "velmora-arena --modes " + modes + " --matches " + std::to_string(flags.matches) +
         " --seed " + std::to_string(flags.seed) + " --minutes " + Exact(flags.minutes) +
         " --dt " + Exact(flags.dt) + " --spawn-every " + Exact(flags.spawnEvery);
}

std::string ReportTable(const ArenaFlags& flags, const std::vector<MatchResult>& results) {
  MatchConfig config;
  config.minutes = flags.minutes;
  config.dt = flags.dt;
  const std::int64_t frames = MatchFrames(config);
  const std::uint32_t last = flags.seed + static_cast<std::uint32_t>(flags.matches - 1);

  std::string out = FlagsLine(flags) + "\n";
  out += std::to_string(flags.matches) + (flags.matches == 1 ? " match" : " matches") +
         " per mode on seeds " + std::to_string(flags.seed) + " to " + std::to_string(last) +
         " (the same seeds for every mode); each match " + std::to_string(frames) +
         " frames, " + Fixed(static_cast<double>(frames) * flags.dt, 1) + " s simulated\n\n";

  out += "Mean per match ± half-width of its 95 % confidence interval (Student's t):\n\n";
  std::string line = Pad("", kLabelWidth);
  for (ArenaMode m : flags.modes) line += Pad(ModeName(m), kCellWidth);
  out += TrimRight(line) + "\n";
  for (const Metric& metric : kMetrics) {
    line = Pad(metric.label, kLabelWidth);
    for (ArenaMode m : flags.modes)
      line += Pad(Cell(MeanInterval(Column(results, m, metric)), metric.decimals, flags.matches,
                       false),
                  kCellWidth);
    out += TrimRight(line) + "\n";
  }

  std::vector<std::pair<ArenaMode, ArenaMode>> pairs;
  for (std::size_t i = 0; i < flags.modes.size(); ++i)
    for (std::size_t j = i + 1; j < flags.modes.size(); ++j)
      pairs.emplace_back(flags.modes[i], flags.modes[j]);
  if (pairs.empty()) return out;

  out += "\nPaired difference per seed, mean ± half-width of its 95 % interval; * marks an "
         "interval that excludes 0:\n\n";
  line = Pad("", kLabelWidth);
  for (auto [a, b] : pairs) line += Pad(std::string(ModeName(a)) + " - " + ModeName(b), kCellWidth);
  out += TrimRight(line) + "\n";
  for (const Metric& metric : kMetrics) {
    line = Pad(metric.label, kLabelWidth);
    for (auto [a, b] : pairs)
      line += Pad(Cell(PairedInterval(Column(results, a, metric), Column(results, b, metric)),
                       metric.decimals, flags.matches, true),
                  kCellWidth);
    out += TrimRight(line) + "\n";
  }
  return out;
}

std::string ReportJson(const ArenaFlags& flags, const std::vector<MatchResult>& results) {
  nlohmann::ordered_json doc;
  nlohmann::ordered_json f;
  nlohmann::ordered_json modes = nlohmann::ordered_json::array();
  for (ArenaMode m : flags.modes) modes.push_back(ModeName(m));
  f["modes"] = modes;
  f["matches"] = flags.matches;
  f["seed"] = flags.seed;
  f["minutes"] = flags.minutes;
  f["dt"] = flags.dt;
  f["spawn_every"] = flags.spawnEvery;
  doc["flags"] = f;
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const MatchResult& r : results) {
    nlohmann::ordered_json row;
    row["mode"] = ModeName(r.mode);
    row["seed"] = r.seed;
    row["frames"] = r.frames;
    row["seconds"] = r.seconds;
    for (const Metric& metric : kMetrics) {
      const double v = metric.value(r);
      if (std::isnan(v)) row[metric.key] = nullptr;
      else if (metric.count) row[metric.key] = static_cast<std::int64_t>(v);
      else row[metric.key] = v;
    }
    rows.push_back(row);
  }
  doc["matches"] = rows;
  return doc.dump(2) + "\n";
}

std::string ReportCsv(const std::vector<MatchResult>& results) {
  std::string out = "mode,seed,frames,seconds";
  for (const Metric& metric : kMetrics) out += std::string(",") + metric.key;
  out += "\n";
  for (const MatchResult& r : results) {
    out += std::string(ModeName(r.mode)) + "," + std::to_string(r.seed) + "," +
           std::to_string(r.frames) + "," + Fixed(r.seconds, 6);
    for (const Metric& metric : kMetrics) {
      const double v = metric.value(r);
      out += ",";
      if (!std::isnan(v)) out += Fixed(v, metric.count ? 0 : 6);
    }
    out += "\n";
  }
  return out;
}

std::string ReportMatch(const MatchResult& r) {
  std::string out = std::string(ModeName(r.mode)) + " seed " + std::to_string(r.seed) + ", " +
                    std::to_string(r.frames) + " frames (" + Fixed(r.seconds, 1) + " s)\n";
  for (const Metric& metric : kMetrics)
    out += "  " + Pad(metric.label, kLabelWidth) +
           Fixed(metric.value(r), metric.count ? 0 : metric.decimals) + "\n";
  return out;
}
