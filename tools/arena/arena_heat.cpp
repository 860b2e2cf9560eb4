/*
 * Bins positions into per-cell death and kill counts and sums such maps across processes. Counting
 * and HeatMap::Add use plain arithmetic, so they suit a map with one writer; HeatTable::Add folds
 * a finished map into a shared anonymous mapping with atomic additions. Read copies that mapping
 * into ordinary memory, and its totals are complete only once the adding processes are done.
 */
#include "tools/arena/arena_heat.h"

#include <sys/mman.h>

#include <atomic>
#include <cmath>

HeatTable* heatTable = nullptr;

void HeatMap::Count(std::int64_t (&cells)[kMapCells], std::int64_t& outside, Vector2 at) {
  // Floor, not truncation: x = -5 with 32-pixel cells gives column -1, hence outside, where a cast
  // would give 0.
  const double col = std::floor(static_cast<double>(at.x) / kTileSize);
  const double row = std::floor(static_cast<double>(at.y) / kTileSize);
  // Tested as doubles before the casts, so NaN and huge positions count as outside.
  if (col >= 0 && col < kMapColumns && row >= 0 && row < kMapRows)
    ++cells[static_cast<int>(row) * kMapColumns + static_cast<int>(col)];
  else ++outside;
}

void HeatMap::Add(const HeatMap& other) {
  for (int i = 0; i < kMapCells; ++i) {
    deaths[i] += other.deaths[i];
    kills[i] += other.kills[i];
  }
  deathsOutside += other.deathsOutside;
  killsOutside += other.killsOutside;
}

HeatTable::HeatTable(std::size_t groups) : groups_(groups) {
  // mmap refuses a zero length; Ok() then stays false.
  if (groups == 0) return;
  void* memory = mmap(nullptr, sizeof(HeatMap) * groups, PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  // Anonymous mappings start zeroed, which is what an empty map is.
  if (memory != MAP_FAILED) maps_ = static_cast<HeatMap*>(memory);
}

HeatTable::~HeatTable() {
  if (maps_) munmap(maps_, sizeof(HeatMap) * groups_);
}

namespace {

static_assert(std::atomic_ref<std::int64_t>::is_always_lock_free,
              "the shared counts must be added across processes without a lock");

void AddShared(std::int64_t& to, std::int64_t n) {
  // Relaxed order is enough: only the sums matter, not their order.
  if (n != 0) std::atomic_ref<std::int64_t>(to).fetch_add(n, std::memory_order_relaxed);
}

}  // namespace

void HeatTable::Add(std::size_t group, const HeatMap& match) {
  if (!maps_ || group >= groups_) return;
  HeatMap& to = maps_[group];
  for (int i = 0; i < kMapCells; ++i) {
    AddShared(to.deaths[i], match.deaths[i]);
    AddShared(to.kills[i], match.kills[i]);
  }
  AddShared(to.deathsOutside, match.deathsOutside);
  AddShared(to.killsOutside, match.killsOutside);
}

std::vector<HeatMap> HeatTable::Read() const {
  // Without a mapping, the caller still gets groups_ zeroed maps.
  std::vector<HeatMap> maps(groups_);
  if (!maps_) return maps;
  for (std::size_t g = 0; g < groups_; ++g) {
    for (int i = 0; i < kMapCells; ++i) {
      maps[g].deaths[i] = std::atomic_ref<std::int64_t>(maps_[g].deaths[i]).load();
      maps[g].kills[i] = std::atomic_ref<std::int64_t>(maps_[g].kills[i]).load();
    }
    maps[g].deathsOutside = std::atomic_ref<std::int64_t>(maps_[g].deathsOutside).load();
    maps[g].killsOutside = std::atomic_ref<std::int64_t>(maps_[g].killsOutside).load();
  }
  return maps;
}
