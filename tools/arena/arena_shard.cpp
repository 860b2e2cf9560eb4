#include "tools/arena/arena_shard.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "velmora_version.h"
#include "world/number_text.h"

namespace {

using Json = nlohmann::json;

bool ParsePositive(const std::string& text, int& v) { return ParseNumberText(text, v) && v >= 1; }

// The flags of the run as its JSON records them; false when something is missing or unknown.
bool FlagsFrom(const Json& f, const std::map<std::string, FllSource>& fll, ArenaFlags& flags,
               std::string& error) {
  try {
    flags.modes.clear();
    for (const Json& name : f.at("modes")) {
      PlayMode mode;
      std::string why;
      const auto text = fll.find(name.get<std::string>());
      if (text != fll.end() ? !AddFllMode(text->first, text->second.text, mode, why)
                            : !AddArenaMode(name.get<std::string>(), mode, why)) {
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

// A shard nests five deep (a row's state frames, a heat map's cells); anything deeper is no
// shard, and is refused at the bracket that goes too deep rather than read into memory first.
constexpr std::size_t kMaxShardDepth = 16;

// Reads a shard's JSON as it streams past (nlohmann's SAX interface): everything but the rows is
// built as a small tree, the header handed to onHeader once "matches" begins, each row handed to
// onRow as soon as it is complete and then dropped, so that a shard of millions of rows costs
// its rows' ArenaResults and never its text or its whole tree.
class ShardReader {
 public:
  std::function<bool(const Json& header)> onHeader;
  std::function<bool(Json&& row)> onRow;
  std::string path;   // named in front of the reader's own messages
  std::string error;  // set by the callbacks or on a fault of the text itself
  bool headerSeen = false;
  std::size_t rows = 0;

  Json& Root() { return root_; }

  bool null() { return Put(Json(nullptr)); }
  bool boolean(bool v) { return Put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return Put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return Put(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return Put(Json(v)); }
  bool string(std::string& v) { return Put(Json(std::move(v))); }
  bool binary(Json::binary_t&) { return Fault("is not JSON"); }
  bool start_object(std::size_t) { return Open(Json::object()); }
  bool start_array(std::size_t) {
    // The rows' list is left empty: its elements go to onRow.
    if (open_.size() == 1 && keys_.back() == "matches") {
      if (!StartRows()) return false;
      rowsLevel_ = open_.size() + 1;
    }
    return Open(Json::array());
  }
  bool key(std::string& k) {
    keys_.back() = std::move(k);
    return true;
  }
  bool end_object() { return Close(); }
  bool end_array() {
    if (open_.size() == rowsLevel_) rowsLevel_ = 0;
    return Close();
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
    return Fault("is not JSON: the text stops making sense at byte " + std::to_string(position));
  }

 private:
  bool Fault(const std::string& what) {
    if (error.empty()) error = path + " " + what;
    return false;
  }
  bool StartRows() {
    headerSeen = true;
    return onHeader(open_.front());
  }
  bool Open(Json&& value) {
    if (open_.size() >= kMaxShardDepth)
      return Fault("is nested deeper than " + std::to_string(kMaxShardDepth) +
                   " levels: not a shard");
    if (open_.empty() && !value.is_object()) return Fault("is not the output of a --shard run");
    open_.push_back(std::move(value));
    keys_.emplace_back();
    return true;
  }
  bool Close() {
    Json done = std::move(open_.back());
    open_.pop_back();
    keys_.pop_back();
    if (open_.empty()) {
      root_ = std::move(done);
      return true;
    }
    return Put(std::move(done));
  }
  bool Put(Json&& value) {
    if (open_.empty()) return Fault("is not the output of a --shard run");
    if (open_.size() == rowsLevel_) {
      ++rows;
      return onRow(std::move(value));
    }
    Json& into = open_.back();
    if (into.is_object()) into[keys_.back()] = std::move(value);
    else into.push_back(std::move(value));
    return true;
  }

  // The objects and lists still open, outermost first; the whole document once it ends.
  std::vector<Json> open_;
  std::vector<std::string> keys_;
  Json root_;
  std::size_t rowsLevel_ = 0;
};

// What a shard's head says of it, and the texts of its fll: modes by mode name.
struct ShardHead {
  std::string path;
  int index = 0;
  int count = 0;
  Json version, command, images, flags;
  std::map<std::string, FllSource> fll;
};

// The shard's own key and the head every shard has; false with a message that names the file.
bool ReadHead(const Json& doc, ShardHead& head, std::string& error) {
  const Json& shard = doc.value("shard", Json());
  if (!shard.is_object() || !shard.value("index", Json()).is_number_integer() ||
      !shard.value("count", Json()).is_number_integer()) {
    error = head.path + " is not the output of a --shard run";
    return false;
  }
  // Read as wide as they are written, so that 4294967297 is not taken for 1.
  const auto wide = [&](const char* key) {
    const Json& v = shard[key];
    return v.is_number_unsigned() && v.get<std::uint64_t>() > kMaxShards ? std::int64_t{-1}
                                                                         : v.get<std::int64_t>();
  };
  const std::int64_t index = wide("index"), count = wide("count");
  if (count < 1 || count > kMaxShards || index < 1 || index > count) {
    error = head.path + " names an impossible shard " + shard["index"].dump() + "/" +
            shard["count"].dump();
    return false;
  }
  head.index = static_cast<int>(index);
  head.count = static_cast<int>(count);
  // Another program's shards could hold another game's rows, and an older one's lack what this
  // one checks: this one vouches only for its own.
  const std::string version =
      doc.value("version", Json()).is_string() ? doc["version"].get<std::string>() : "";
  if (version != VelmoraVersion()) {
    error = head.path + " was written by velmora-arena " + version + ", not by this " +
            VelmoraVersion() + ": merge with the program that played the shards";
    return false;
  }
  for (const char* key : {"command", "flags", "fll"})
    if (!doc.contains(key)) {
      error = head.path + " lacks \"" + key + "\"";
      return false;
    }
  head.version = doc["version"];
  head.command = doc["command"];
  head.images = doc.value("images_sha256", Json());
  head.flags = doc["flags"];
  // Each fll: mode's text as it was played, and its hash, which must be the text's.
  const Json& fll = doc["fll"];
  if (!fll.is_array()) {
    error = head.path + ": its \"fll\" is not a list";
    return false;
  }
  for (const Json& file : fll) {
    if (!file.is_object() || file.size() != 3 || !file.value("mode", Json()).is_string() ||
        !file.value("sha256", Json()).is_string() || !file.value("text", Json()).is_string()) {
      error = head.path + ": an entry of its \"fll\" is not {mode, sha256, text}";
      return false;
    }
    const std::string mode = file["mode"].get<std::string>();
    FllSource source{file["text"].get<std::string>(), file["sha256"].get<std::string>()};
    if (TextSha256(source.text) != source.sha256) {
      error =
          head.path + ": the FLL text of " + mode + " does not give its sha256 " + source.sha256;
      return false;
    }
    if (!head.fll.emplace(mode, std::move(source)).second) {
      error = head.path + ": its \"fll\" names " + mode + " twice";
      return false;
    }
  }
  // Exactly the fll: modes of its flags, each with its text.
  std::size_t named = 0;
  if (head.flags.is_object() && head.flags.value("modes", Json()).is_array())
    for (const Json& m : head.flags["modes"]) {
      if (!m.is_string() || m.get<std::string>().rfind("fll:", 0) != 0) continue;
      ++named;
      if (!head.fll.count(m.get<std::string>())) {
        error = head.path + " carries no FLL text for its mode " + m.get<std::string>();
        return false;
      }
    }
  if (named != head.fll.size()) {
    error = head.path + ": its \"fll\" names modes its flags do not play";
    return false;
  }
  return true;
}

// Another shard of the same run as the first: the same version, command, images, flags and
// count, and the very text of every fll: mode.
bool SameRun(const ShardHead& f, const ShardHead& first, std::string& error) {
  // Shards played on other images would be shards of another game.
  const std::pair<const char*, Json ShardHead::*> keys[] = {{"version", &ShardHead::version},
                                                            {"command", &ShardHead::command},
                                                            {"images_sha256", &ShardHead::images},
                                                            {"flags", &ShardHead::flags}};
  for (const auto& [key, field] : keys)
    if (f.*field != first.*field) {
      error = f.path + " is not of the same run as " + first.path + ": its " + key + " differ" +
              (std::string(key) == "flags" ? "" : "s") + " (" + (f.*field).dump() + " against " +
              (first.*field).dump() + ")";
      return false;
    }
  if (f.count != first.count) {
    error = f.path + " is a shard of " + std::to_string(f.count) + ", " + first.path + " of " +
            std::to_string(first.count);
    return false;
  }
  // The same flags name the same files; an edited file between shards is another run.
  for (const auto& [mode, source] : first.fll) {
    const auto at = f.fll.find(mode);
    if (at != f.fll.end() && at->second.sha256 != source.sha256) {
      error = "the FLL file of " + mode + " differs between the shards " + first.path +
              " (sha256 " + source.sha256 + ") and " + f.path + " (sha256 " + at->second.sha256 +
              "): they were not played with the same rules";
      return false;
    }
  }
  return true;
}

// The run's flags as the first shard records them, which must give back the command line it
// records; its fll: modes are read from the texts it carries, never from the files.
bool RunFlags(const ShardHead& shard, ArenaFlags& flags, std::string& error) {
  std::string why;
  if (!FlagsFrom(shard.flags, shard.fll, flags, why)) {
    error = shard.path + " " + why;
    return false;
  }
  flags.version = shard.version.get<std::string>();  // this program's, as ReadHead checked
  flags.imagesHash = shard.images.is_string() ? shard.images.get<std::string>() : std::string();
  if (!shard.command.is_string() || FlagsLine(flags) != shard.command.get<std::string>()) {
    error = shard.path +
            ": its flags do not give its command line; it was not written by this "
            "program";
    return false;
  }
  return true;
}

// A shard's rows into their places in the work list: exactly its slice's matches, in order.
bool PlaceRow(const std::string& path, std::size_t i, const Json& row,
              const std::vector<ArenaTask>& work, const std::vector<std::size_t>& slice,
              std::vector<ArenaResult>& results, std::string& error) {
  if (i >= slice.size()) return true;  // counted, and refused once the rows end
  ArenaResult r;
  try {
    r = ResultFrom(row);
  } catch (const std::exception& e) {
    error = path + ": match " + std::to_string(i + 1) + " cannot be read: " + e.what();
    return false;
  }
  const ArenaTask& want = work[slice[i]];
  if (r.mode != want.mode || r.seed != want.seed || r.point != want.point) {
    error = path + ": match " + std::to_string(i + 1) + " is " + ModeName(r.mode) + " seed " +
            std::to_string(r.seed) + ", where its slice has " + ModeName(want.mode) + " seed " +
            std::to_string(want.seed);
    return false;
  }
  // The match the flags give: its frames, and its seconds as the match counts them.
  const std::int64_t frames = MatchFrames(want);
  if (r.frames != frames || r.seconds != static_cast<double>(frames) * want.dt) {
    error = path + ": match " + std::to_string(i + 1) + " has " + std::to_string(r.frames) +
            " frames (" + ShortestText(r.seconds) + " s) where the run's flags give " +
            std::to_string(frames);
    return false;
  }
  results[slice[i]] = r;
  return true;
}

// A shard's heat maps added to the run's, one per heat group.
bool AddHeat(const std::string& path, const Json& doc, std::vector<HeatMap>& heat,
             std::string& error) {
  const Json& maps = doc.value("heat_maps", Json());
  if (!maps.is_array() || maps.size() != heat.size()) {
    error = path + " lacks the heat maps of its slice";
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
    error = path + ": its heat maps cannot be read: " + e.what();
    return false;
  }
  return true;
}

// The run being merged, as the shards come: the first one's head, flags and work list, the rows
// placed so far and the heat maps added up.
struct Merge {
  ArenaFlags& flags;
  std::vector<ArenaResult>& results;
  std::vector<HeatMap>& heat;
  std::optional<ShardHead> first;
  std::vector<ArenaTask> work;
  std::map<int, std::string> byIndex;
};

// One shard streamed into the merge: its head checked against the first's when its rows begin,
// each row checked and placed as it is read, its heat maps added at its end.
bool MergeShard(const std::string& path, Merge& merge, std::string& error) {
  // Only a regular file: a FIFO or a device would never end.
  std::error_code ec;
  std::ifstream in;
  if (std::filesystem::is_regular_file(path, ec)) in.open(path, std::ios::binary);
  if (!in.is_open()) {
    error = "cannot read " + path;
    return false;
  }
  ShardHead head;
  head.path = path;
  std::vector<std::size_t> slice;
  ShardReader reader;
  reader.path = path;
  reader.onHeader = [&](const Json& doc) {
    if (!ReadHead(doc, head, reader.error)) return false;
    if (!merge.first) {
      if (!RunFlags(head, merge.flags, reader.error)) return false;
      merge.work = WorkList(merge.flags);
      merge.results.assign(merge.work.size(), ArenaResult());
      merge.heat.assign(HeatGroups(merge.flags), HeatMap());
      merge.first = head;
    } else if (!SameRun(head, *merge.first, reader.error)) {
      return false;
    }
    const auto [at, fresh] = merge.byIndex.emplace(head.index, path);
    if (!fresh) {
      reader.error = "shard " + std::to_string(head.index) + "/" + std::to_string(head.count) +
                     " is given twice: " + at->second + " and " + path;
      return false;
    }
    slice = ShardSlice(merge.work.size(), ShardSpec{head.index, head.count});
    return true;
  };
  reader.onRow = [&](Json&& row) {
    return PlaceRow(path, reader.rows - 1, row, merge.work, slice, merge.results, reader.error);
  };
  bool read = false;
  try {
    read = Json::sax_parse(in, &reader, Json::input_format_t::json, true);
  } catch (const std::exception& e) {
    reader.error = path + " cannot be read: " + e.what();
  }
  if (!read || in.bad()) {
    error = reader.error.empty() ? "cannot read " + path : reader.error;
    return false;
  }
  const Json& doc = reader.Root();
  if (!reader.headerSeen) {
    // No list of rows: say what else is wrong first, as for a file that is no shard.
    if (!ReadHead(doc, head, error)) return false;
    error =
        path + (doc.contains("matches") ? ": its \"matches\" is not a list" : " lacks \"matches\"");
    return false;
  }
  if (!doc.at("matches").is_array() || reader.rows != slice.size()) {
    error = path + " holds " + std::to_string(reader.rows) + " matches; its slice has " +
            std::to_string(slice.size());
    return false;
  }
  return AddHeat(path, doc, merge.heat, error);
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

nlohmann::ordered_json ShardFllJson(const ArenaFlags& flags) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const PlayMode m : flags.modes)
    if (const FllSource* source = FllSourceOf(m)) {
      nlohmann::ordered_json file;
      file["mode"] = ModeName(m);
      file["sha256"] = source->sha256;
      file["text"] = source->text;
      list.push_back(file);
    }
  return list;
}

bool MergeShards(const std::vector<std::string>& paths, ArenaFlags& flags,
                 std::vector<ArenaResult>& results, std::vector<HeatMap>& heat,
                 std::string& error) {
  if (paths.empty()) {
    error = "merge needs the shards' JSON files";
    return false;
  }
  Merge merge{flags, results, heat, std::nullopt, {}, {}};
  for (const std::string& path : paths)
    if (!MergeShard(path, merge, error)) return false;
  const std::vector<ArenaTask>& work = merge.work;
  const int count = merge.first->count;
  std::string missing;
  for (int k = 1; k <= count; ++k)
    if (!merge.byIndex.count(k)) missing += (missing.empty() ? "" : ", ") + std::to_string(k);
  if (!missing.empty()) {
    error = "shard" + std::string(missing.find(',') == std::string::npos ? " " : "s ") + missing +
            " of " + std::to_string(count) + " missing";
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
