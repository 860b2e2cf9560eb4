/*
 * Turns a match's result into printed text from one table of measures. Each entry pairs a label
 * and its formatting with a function that reads the value out of a MatchResult, so a further row
 * needs an entry and no printing code of its own. MatchMetrics hands out the whole table or its
 * classic front part, and ReportMatch walks that span, formatting values with Fixed and lining the
 * labels up with Pad. Nothing here keeps state between calls.
 */
#include "play/match_row.h"

#include <cmath>
#include <cstdio>

#include "world/tank.h"

namespace {

double StateTime(const MatchResult& r, int state) { return r.StateSeconds(state); }

// MatchMetrics cuts this table by position and does not look at the study flag, so an entry's
// place decides whether it is classic: a new classic measure goes before seconds_on_field and
// raises kClassicMetrics. The lambdas capture nothing, which lets them convert to plain function
// pointers.
const MatchMetric kMetrics[] = {
    {"kills", "kills", 2, true, [](const MatchResult& r) { return double(r.kills); }},
    {"deaths", "deaths", 2, true, [](const MatchResult& r) { return double(r.deaths); }},
    {"kills_per_minute", "kills per minute", 3, false,
     [](const MatchResult& r) { return r.KillsPerMinute(); }},
    {"deaths_per_minute", "deaths per minute", 3, false,
     [](const MatchResult& r) { return r.DeathsPerMinute(); }},
    {"health_packs", "health packs taken", 2, true,
     [](const MatchResult& r) { return double(r.packs); }},
    {"shells", "shells fired", 2, true, [](const MatchResult& r) { return double(r.shells); }},
    {"hits", "hits (kills per shell)", 4, false, [](const MatchResult& r) { return r.Hits(); }},
    {"distance", "distance driven (px)", 0, false, [](const MatchResult& r) { return r.distance; }},
    {"seconds_off_field", "time off the field (s)", 1, false,
     [](const MatchResult& r) { return r.SecondsOffField(); }},
    {"seconds_run", "time in Run (s)", 1, false,
     [](const MatchResult& r) { return StateTime(r, TankState::Run); }, TankState::Run},
    {"seconds_get_health", "time in GetHealth (s)", 1, false,
     [](const MatchResult& r) { return StateTime(r, TankState::GetHealth); }, TankState::GetHealth},
    {"seconds_goto_attack", "time in GotoAttack (s)", 1, false,
     [](const MatchResult& r) { return StateTime(r, TankState::GotoAttack); },
     TankState::GotoAttack},
    {"seconds_attack", "time in Attack (s)", 1, false,
     [](const MatchResult& r) { return StateTime(r, TankState::Attack); }, TankState::Attack},
    {"seconds_idle", "time in Idle (s)", 1, false,
     [](const MatchResult& r) { return StateTime(r, TankState::Idle); }, TankState::Idle},
    {"seconds_on_field", "time on the field (s)", 1, false,
     [](const MatchResult& r) { return r.SecondsOnField(); }, -1, true},
    {"seconds_to_first_death", "time to first death (s)", 1, false,
     [](const MatchResult& r) { return r.SecondsToFirstDeath(); }, -1, true},
    {"hits_taken", "hits taken", 2, true, [](const MatchResult& r) { return double(r.hitsTaken); },
     -1, true},
    {"kills_per_enemy", "kills per enemy", 3, false,
     [](const MatchResult& r) { return r.KillsPerEnemy(); }, -1, true},
    {"enemies_left", "enemies left at the end", 2, true,
     [](const MatchResult& r) { return double(r.enemiesLeft); }, -1, true},
};
// The classic measures come first; the study's follow.
constexpr std::size_t kClassicMetrics = 14;

}  // namespace

std::span<const MatchMetric> MatchMetrics(bool study) {
  return std::span<const MatchMetric>(kMetrics).first(study ? std::size(kMetrics)
                                                            : kClassicMetrics);
}

// With 2 decimals, -0.004 prints as "-0.00", holds nothing but minus, zeros and point, and so
// loses its minus; -0.01 keeps it because of the 1.
std::string Fixed(double v, int decimals) {
  if (std::isnan(v)) return "n/a";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string s = buf;
  // A mean a hair below zero would otherwise print as "-0.00".
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

// Counts the bytes that are not of the form 10xxxxxx, which continue a character in UTF-8: "±" is
// C2 B1, and only C2 counts.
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

std::string ReportMatch(const MatchResult& r, bool study) {
  std::string out = std::string(ModeName(r.mode)) + " seed " + std::to_string(r.seed) + ", " +
                    std::to_string(r.frames) + " frames (" + Fixed(r.seconds, 1) + " s)\n";
  // A count is printed without decimals whatever its entry says: 7 kills give "7", although the
  // entry holds 2 decimals.
  for (const MatchMetric& metric : MatchMetrics(study))
    out += "  " + Pad(metric.label, kLabelWidth) +
           Fixed(metric.value(r), metric.count ? 0 : metric.decimals) + "\n";
  return out;
}
