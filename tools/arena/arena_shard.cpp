#include "tools/arena/arena_shard.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "velmora_version.h"
#include "world/number_text.h"

namespace {

using Json = nlohmann::json;

bool ParsePositive(const std::string& text, int& v) { return ParseNumberText(text, v) && v >= 1; }

// The flags of the run as its JSON records them; false when something is missing or unknown.
bool FlagsFrom(const Json& f, ArenaFlags& flags, std::string& error) {
  try {
    flags.modes.clear();
    for (const Json& name : f.at("modes")) {
      PlayMode mode;
      std::string why;
      if (!AddArenaMode(name.get<std::string>(), mode, why)) {
        error = "names a mode this program cannot name: " + why;
        return false;
      }
      flags.modes.push_back(mode);
    }
    flags.matches = f.at("matches").get<int>();
    flags.seed = f.at("seed").get<std::uint32_t>();
    flags.minutes = f.at("minutes").get<double>();
    flags.dt = f.at("dt").get<double>();
    flags.spawnEvery = f.at("spawn_every").get<double>();
    flags.scenario = nullptr;
    flags.scenarioSource.clear();
    if (f.contains("scenario")) {
      auto scenario = std::make_shared<Scenario>();
      flags.scenarioSource = f.at("scenario").get<std::string>();
      if (!ParseScenario(f.at("scenario_text").get<std::string>(), flags.scenarioSource, *scenario,
                         error)) {
        error = "has a scenario that does not read: " + error;
        return false;
      }
      flags.scenario = std::move(scenario);
    }
    flags.set.clear();
    if (f.contains("set")) flags.set = f.at("set").get<std::vector<std::string>>();
    // The tables' own choices: short names, rows and baseline.
    flags.names.clear();
    if (f.contains("names"))
      for (const PlayMode m : flags.modes)
        if (f.at("names").contains(ModeName(m)))
          flags.names.emplace_back(m, f.at("names").at(ModeName(m)).get<std::string>());
    flags.metrics.clear();
    if (f.contains("metrics")) flags.metrics = f.at("metrics").get<std::vector<std::string>>();
    flags.baseline.reset();
    if (f.contains("baseline"))
      for (const PlayMode m : flags.modes)
        if (f.at("baseline").get<std::string>() == ModeName(m)) flags.baseline = m;
    flags.sweep.clear();
    if (f.contains("sweep"))
      for (const Json& a : f.at("sweep")) {
        SweepAxis axis;
        axis.name = a.at("name").get<std::string>();
        if (!KnownSweepName(axis.name, flags.scenario.get())) {
          error = "sweeps a parameter this program does not know: " + axis.name;
          return false;
        }
        axis.values = a.at("values").get<std::vector<double>>();
        flags.sweep.push_back(axis);
      }
  } catch (const Json::exception& e) {
    error = std::string("has flags that cannot be read: ") + e.what();
    return false;
  }
  if (flags.modes.empty() || flags.matches < 1) {
    error = "has no matches to merge";
    return false;
  }
  return true;
}

// A field that must be a whole number from low to high: a JSON number with a fraction, out of
// range or of another type is refused (reading 1e300 or 4294967299 into a 32-bit count would
// wrap or be undefined).
std::int64_t Whole(const Json& j, const char* key, std::int64_t low, std::int64_t high) {
  const Json& v = j.at(key);
  if (!v.is_number_integer())
    throw std::invalid_argument(std::string(key) + " is not a whole number: " + v.dump());
  if (v.is_number_unsigned() ? v.get<std::uint64_t>() > static_cast<std::uint64_t>(high)
                             : v.get<std::int64_t>() < low || v.get<std::int64_t>() > high)
    throw std::out_of_range(std::string(key) + " is out of range: " + v.dump());
  return v.get<std::int64_t>();
}

// A field that must be a finite number from low to high.
double Real(const Json& j, const char* key, double low, double high) {
  const Json& v = j.at(key);
  if (!v.is_number()) throw std::invalid_argument(std::string(key) + " is not a number");
  const double d = v.get<double>();
  if (!std::isfinite(d) || d < low || d > high)
    throw std::out_of_range(std::string(key) + " is out of range: " + v.dump());
  return d;
}

constexpr std::int64_t kMaxCount = INT32_MAX;

void AddCells(const Json& list, std::int64_t (&cells)[kMapCells]) {
  if (!list.is_array()) throw std::invalid_argument("a heat map is not a list");
  for (const Json& pair : list) {
    if (!pair.is_array() || pair.size() != 2) throw std::invalid_argument("a cell is not a pair");
    const Json cell = {{"index", pair[0]}, {"count", pair[1]}};
    cells[Whole(cell, "index", 0, kMapCells - 1)] += Whole(cell, "count", 0, kMaxCount);
  }
}

// One row back into the match it was written from. Every field is checked for its type and range.
ArenaResult ResultFrom(const Json& row) {
  ArenaResult r;
  if (!ParseMode(row.at("mode").get<std::string>(), r.mode))
    throw std::invalid_argument("unknown mode " + row.at("mode").get<std::string>());
  r.seed = static_cast<std::uint32_t>(Whole(row, "seed", 0, UINT32_MAX));
  r.frames = Whole(row, "frames", 0, INT64_MAX / 2);
  r.seconds = Real(row, "seconds", 0.0, 1e12);
  r.kills = static_cast<std::int32_t>(Whole(row, "kills", 0, kMaxCount));
  r.deaths = static_cast<std::int32_t>(Whole(row, "deaths", 0, kMaxCount));
  r.packs = static_cast<std::int32_t>(Whole(row, "health_packs", 0, kMaxCount));
  r.shells = static_cast<std::int32_t>(Whole(row, "shells", 0, kMaxCount));
  r.distance = Real(row, "distance", 0.0, 1e18);
  const Json& raw = row.at("raw");
  r.point = static_cast<std::int32_t>(Whole(raw, "point", 0, kMaxCount));
  const Json& states = raw.at("state_frames");
  if (!states.is_array() || states.size() != kStateSlots)
    throw std::invalid_argument("state_frames of the wrong size");
  std::int64_t inStates = 0;
  for (int s = 0; s < kStateSlots; ++s) {
    const Json slot = {{"state_frames", states[s]}};
    inStates += r.stateFrames[s] = Whole(slot, "state_frames", 0, r.frames);
  }
  r.offFieldFrames = Whole(raw, "off_field_frames", 0, r.frames);
  // Every frame ends in one state: the frames in states add up to the match's.
  if (inStates != r.frames)
    throw std::invalid_argument("state_frames add up to " + std::to_string(inStates) + " of " +
                                std::to_string(r.frames) + " frames");
  // A study's shards carry its own measures; a classic run's have none to carry.
  if (raw.contains("hits_taken")) {
    r.hitsTaken = static_cast<std::int32_t>(Whole(raw, "hits_taken", 0, kMaxCount));
    r.firstDeathFrame = Whole(raw, "first_death_frame", -1, r.frames);
    r.enemiesAppeared = static_cast<std::int32_t>(Whole(raw, "enemies_appeared", 0, kMaxCount));
    r.enemiesLeft = static_cast<std::int32_t>(Whole(raw, "enemies_left", 0, r.enemiesAppeared));
    r.stateChanges = Whole(raw, "state_changes", 0, r.frames);
  }
  return r;
}

struct ShardFile {
  std::string path;
  Json doc;
  int index = 0;
  int count = 0;
};

bool ReadShard(const std::string& path, ShardFile& file, std::string& error) {
  file.path = path;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  file.doc = Json::parse(text.str(), nullptr, false);
  if (file.doc.is_discarded() || !file.doc.is_object()) {
    error = path + " is not JSON";
    return false;
  }
  const Json& shard = file.doc.value("shard", Json());
  if (!shard.is_object() || !shard.value("index", Json()).is_number_integer() ||
      !shard.value("count", Json()).is_number_integer()) {
    error = path + " is not the output of a --shard run";
    return false;
  }
  file.index = shard["index"].get<int>();
  file.count = shard["count"].get<int>();
  if (file.count < 1 || file.index < 1 || file.index > file.count) {
    error = path + " names an impossible shard " + std::to_string(file.index) + "/" +
            std::to_string(file.count);
    return false;
  }
  for (const char* key : {"version", "command", "flags", "matches"})
    if (!file.doc.contains(key)) {
      error = path + " lacks \"" + key + "\"";
      return false;
    }
  return true;
}

// The shards by index, each of the same run as the first (the same version, command, images and
// flags, and the same count) and given once, none missing.
bool IndexShards(const std::vector<ShardFile>& files, std::map<int, const ShardFile*>& byIndex,
                 std::string& error) {
  const ShardFile& first = files.front();
  for (const ShardFile& f : files) {
    // Shards played on other images would be shards of another game.
    for (const char* key : {"version", "command", "images_sha256", "flags"})
      if (f.doc.value(key, Json()) != first.doc.value(key, Json())) {
        error = f.path + " is not of the same run as " + first.path + ": its " + key + " differ" +
                (std::string(key) == "flags" ? "" : "s") + " (" + f.doc.value(key, Json()).dump() +
                " against " + first.doc.value(key, Json()).dump() + ")";
        return false;
      }
    if (f.count != first.count) {
      error = f.path + " is a shard of " + std::to_string(f.count) + ", " + first.path + " of " +
              std::to_string(first.count);
      return false;
    }
    const auto [at, fresh] = byIndex.emplace(f.index, &f);
    if (!fresh) {
      error = "shard " + std::to_string(f.index) + "/" + std::to_string(f.count) +
              " is given twice: " + at->second->path + " and " + f.path;
      return false;
    }
  }
  std::string missing;
  for (int k = 1; k <= first.count; ++k)
    if (!byIndex.count(k)) missing += (missing.empty() ? "" : ", ") + std::to_string(k);
  if (!missing.empty()) {
    error = "shard" + std::string(missing.find(',') == std::string::npos ? " " : "s ") + missing +
            " of " + std::to_string(first.count) + " missing";
    return false;
  }
  return true;
}

// The run's flags as a shard records them, which must give back the command line it records.
bool RunFlags(const ShardFile& shard, ArenaFlags& flags, std::string& error) {
  std::string why;
  if (!FlagsFrom(shard.doc["flags"], flags, why)) {
    error = shard.path + " " + why;
    return false;
  }
  flags.version = shard.doc.value("version", std::string());
  // Another program's shards could hold another game's rows: this one vouches only for its own.
  if (flags.version != VelmoraVersion()) {
    error = shard.path + " was written by velmora-arena " + flags.version + ", not by this " +
            VelmoraVersion() + ": merge with the program that played the shards";
    return false;
  }
  flags.imagesHash = shard.doc.value("images_sha256", std::string());
  if (FlagsLine(flags) != shard.doc["command"].get<std::string>()) {
    error = shard.path +
            ": its flags do not give its command line; it was not written by this "
            "program";
    return false;
  }
  return true;
}

// A shard's rows into their places in the work list: exactly its slice's matches, in order.
bool PlaceRows(const ShardFile& file, const std::vector<ArenaTask>& work,
               const std::vector<std::size_t>& slice, std::vector<ArenaResult>& results,
               std::string& error) {
  const Json& rows = file.doc["matches"];
  if (!rows.is_array() || rows.size() != slice.size()) {
    error = file.path + " holds " + std::to_string(rows.is_array() ? rows.size() : 0) +
            " matches; its slice has " + std::to_string(slice.size());
    return false;
  }
  for (std::size_t i = 0; i < slice.size(); ++i) {
    ArenaResult r;
    try {
      r = ResultFrom(rows[i]);
    } catch (const std::exception& e) {
      error = file.path + ": match " + std::to_string(i + 1) + " cannot be read: " + e.what();
      return false;
    }
    const ArenaTask& want = work[slice[i]];
    if (r.mode != want.mode || r.seed != want.seed || r.point != want.point) {
      error = file.path + ": match " + std::to_string(i + 1) + " is " + ModeName(r.mode) +
              " seed " + std::to_string(r.seed) + ", where its slice has " + ModeName(want.mode) +
              " seed " + std::to_string(want.seed);
      return false;
    }
    // The match the flags give: its frames, and its seconds as the match counts them.
    const std::int64_t frames = MatchFrames(want);
    if (r.frames != frames || r.seconds != static_cast<double>(frames) * want.dt) {
      error = file.path + ": match " + std::to_string(i + 1) + " has " + std::to_string(r.frames) +
              " frames (" + ShortestText(r.seconds) + " s) where the run's flags give " +
              std::to_string(frames);
      return false;
    }
    results[slice[i]] = r;
  }
  return true;
}

// A shard's heat maps added to the run's, one per heat group.
bool AddHeat(const ShardFile& file, std::vector<HeatMap>& heat, std::string& error) {
  const Json& maps = file.doc.value("heat_maps", Json());
  if (!maps.is_array() || maps.size() != heat.size()) {
    error = file.path + " lacks the heat maps of its slice";
    return false;
  }
  try {
    for (std::size_t g = 0; g < heat.size(); ++g) {
      AddCells(maps[g].at("deaths"), heat[g].deaths);
      AddCells(maps[g].at("kills"), heat[g].kills);
      heat[g].deathsOutside += Whole(maps[g], "deaths_outside", 0, kMaxCount);
      heat[g].killsOutside += Whole(maps[g], "kills_outside", 0, kMaxCount);
    }
  } catch (const std::exception& e) {
    error = file.path + ": its heat maps cannot be read: " + e.what();
    return false;
  }
  return true;
}

}  // namespace

bool ParseShard(const std::string& text, ShardSpec& shard, std::string& error) {
  const std::size_t slash = text.find('/');
  int k = 0, n = 0;
  if (slash == std::string::npos || !ParsePositive(text.substr(0, slash), k) ||
      !ParsePositive(text.substr(slash + 1), n) || k > n || n > kMaxShards) {
    error = "--shard wants K/N with 1 <= K <= N <= " + std::to_string(kMaxShards) + ", not " + text;
    return false;
  }
  shard.index = k;
  shard.count = n;
  return true;
}

std::vector<std::size_t> ShardSlice(std::size_t total, const ShardSpec& shard) {
  std::vector<std::size_t> slice;
  if (shard.count < 1) return slice;
  for (std::size_t i = static_cast<std::size_t>(shard.index - 1); i < total;
       i += static_cast<std::size_t>(shard.count))
    slice.push_back(i);
  return slice;
}

bool MergeShards(const std::vector<std::string>& paths, ArenaFlags& flags,
                 std::vector<ArenaResult>& results, std::vector<HeatMap>& heat,
                 std::string& error) {
  if (paths.empty()) {
    error = "merge needs the shards' JSON files";
    return false;
  }
  std::vector<ShardFile> files(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i)
    if (!ReadShard(paths[i], files[i], error)) return false;
  std::map<int, const ShardFile*> byIndex;
  if (!IndexShards(files, byIndex, error) || !RunFlags(files.front(), flags, error)) return false;

  const std::vector<ArenaTask> work = WorkList(flags);
  results.assign(work.size(), ArenaResult());
  heat.assign(HeatGroups(flags), HeatMap());
  const int count = files.front().count;
  for (const auto& [index, file] : byIndex) {
    const std::vector<std::size_t> slice = ShardSlice(work.size(), ShardSpec{index, count});
    if (!PlaceRows(*file, work, slice, results, error) || !AddHeat(*file, heat, error))
      return false;
  }
  // The heat maps count where every death and kill of the rows happened, no more and no less.
  std::vector<std::int64_t> deaths(heat.size(), 0), kills(heat.size(), 0);
  for (std::size_t i = 0; i < work.size(); ++i) {
    const auto g = static_cast<std::size_t>(work[i].heatGroup);
    if (g >= heat.size()) continue;
    deaths[g] += results[i].deaths;
    kills[g] += results[i].kills;
  }
  for (std::size_t g = 0; g < heat.size(); ++g) {
    std::int64_t mapDeaths = heat[g].deathsOutside, mapKills = heat[g].killsOutside;
    for (int c = 0; c < kMapCells; ++c) {
      mapDeaths += heat[g].deaths[c];
      mapKills += heat[g].kills[c];
    }
    // A scenario may type "kill", a death the maps do not place; kills are all placed.
    if ((!flags.scenario && mapDeaths != deaths[g]) || mapKills != kills[g]) {
      error = "the heat maps do not match the rows: group " + std::to_string(g + 1) + " maps " +
              std::to_string(mapDeaths) + " deaths and " + std::to_string(mapKills) +
              " kills, its rows hold " + std::to_string(deaths[g]) + " and " +
              std::to_string(kills[g]);
      return false;
    }
  }
  return true;
}
