// Where the good tank dies and where it kills, counted per 32-pixel cell of the field for each
// group of matches (a mode at a point of the sweep). A match adds its counts to the table of the
// run when it ends; the table lives in memory shared with the worker processes, so that a match's
// result stays small however many matches a run plays. Set up by the arena before its workers
// start; read by the report.
#pragma once

#include <cstdint>
#include <vector>

#include "world/threat_map.h"
#include "world/vector2.h"

// Cell (col, row) is [row * kMapColumns + col]; positions beyond the grid count as outside.
struct HeatMap {
  std::int64_t deaths[kMapCells] = {};
  std::int64_t kills[kMapCells] = {};
  std::int64_t deathsOutside = 0;
  std::int64_t killsOutside = 0;

  void CountDeath(Vector2 at) { Count(deaths, deathsOutside, at); }
  void CountKill(Vector2 at) { Count(kills, killsOutside, at); }
  void Add(const HeatMap& other);

 private:
  static void Count(std::int64_t (&cells)[kMapCells], std::int64_t& outside, Vector2 at);
};

class HeatTable {
 public:
  // One map per group, all zero. Ok() is false when the shared memory cannot be had.
  explicit HeatTable(std::size_t groups);
  ~HeatTable();
  HeatTable(const HeatTable&) = delete;
  HeatTable& operator=(const HeatTable&) = delete;

  bool Ok() const { return maps_ != nullptr; }
  // Adds one match's counts to its group; workers add at the same time, so every cell is added
  // atomically. A group outside the table is ignored.
  void Add(std::size_t group, const HeatMap& match);
  std::vector<HeatMap> Read() const;

 private:
  HeatMap* maps_ = nullptr;
  std::size_t groups_ = 0;
};

// The table that matches played in this process add to when they end; null for none. Set before
// the workers are forked, so that they add to the same shared table.
extern HeatTable* heatTable;
