/*
 * Compares every point of a sweep with one reference point, separately for each mode and metric,
 * and renders the outcome as a text table or as JSON. SummariseSweep does the statistics: it
 * groups the results by point and mode, pairs them on their seeds, tests the differences and
 * corrects all the p values together. The table and the JSON each call it with their own arguments
 * and only format what it returns. Cells are indexed by point, mode and metric, where the mode
 * counts within the summary's own list, not the one in the flags. A summary without points means
 * there is nothing to compare.
 */
#include "tools/arena/arena_sweep_summary.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "play/match_row.h"
#include "world/number_text.h"

namespace {

// Stands for a missing value: a measure that does not apply, or the p value of a pair that was not
// tested.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The line length the table aims at, in characters; a block always holds at least one mode, even
// if that one runs past it.
constexpr std::size_t kWidth = 100;

// The mean of the values that are numbers, without its interval: the summary shows none, and
// the t quantile behind one is most of the summary's time on a large grid.
Interval PlainMean(const std::vector<double>& values) {
  // NaN values count neither in the sum nor in n: 1, NaN and 3 give n = 2 and a mean of 2. Without
  // any number n stays 0 and the mean is NaN.
  Interval iv;
  iv.half = kNaN;
  double sum = 0.0;
  for (double v : values)
    if (!std::isnan(v)) {
      sum += v;
      ++iv.n;
    }
  iv.mean = iv.n > 0 ? sum / iv.n : kNaN;
  return iv;
}

// One mode's rows at one point, seeds ascending.
using Group = std::vector<const ArenaResult*>;

// True when the group has two matches or more and every measure of them is the same: nothing in
// them depended on the seed, so a difference between two such points is one scenario's, which no
// test can generalise (the main tables leave such pairs untested too).
bool AllAlike(const Group& group, bool study) {
  // A single match cannot show whether the seed matters.
  if (group.size() < 2) return false;
  for (const MatchMetric& m : MatchMetrics(study))
    for (const ArenaResult* r : group) {
      // NaN differs even from itself, so two missing values have to be recognised as alike
      // explicitly.
      const double a = m.value(*group.front());
      const double b = m.value(*r);
      if (a != b && !(std::isnan(a) && std::isnan(b))) return false;
    }
  return true;
}

// The metric's values in the group. In a study, a mode that never changed state at this point
// has no time in a state to speak of.
std::vector<double> Values(const Group& group, const MatchMetric& metric, bool study) {
  // Decided over the whole group: one match with a state change is enough to keep the values of
  // all its matches.
  const bool none = study && metric.state >= 0 &&
                    std::none_of(group.begin(), group.end(),
                                 [](const ArenaResult* r) { return r->stateChanges > 0; });
  // One entry per match, NaN included, so that index i is the same match here and in the group;
  // Paired depends on that.
  std::vector<double> values;
  for (const ArenaResult* r : group) values.push_back(none ? kNaN : metric.value(*r));
  return values;
}

// The two groups' values on the seeds they share, in seed order.
void Paired(const Group& a, const Group& b, const std::vector<double>& va,
            const std::vector<double>& vb, std::vector<double>& pa, std::vector<double>& pb) {
  // Walks both groups at once and needs each in ascending order of seed, as SummariseSweep sorts
  // them. Seeds 1, 2, 4 against 2, 3, 4 pair up on 2 and 4; the others are passed over.
  for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
    if (a[i]->seed < b[j]->seed) ++i;
    else if (b[j]->seed < a[i]->seed) ++j;
    else {
      pa.push_back(va[i++]);
      pb.push_back(vb[j++]);
    }
  }
}

}  // namespace

SweepSummary SummariseSweep(const ArenaFlags& flags, const std::vector<ArenaResult>& results) {
  SweepSummary summary;
  const std::vector<SweepPoint> points = SweepPoints(flags.sweep);
  // The summary returned here is empty, and its missing points tell the callers to print nothing.
  if (flags.sweep.empty() || points.size() < 2) return summary;
  const bool study = flags.scenario != nullptr;

  // A mode the sweep does not reach played one point's matches for all: nothing to compare.
  const std::vector<std::size_t> source = SweepSources(flags);
  const std::size_t matches = static_cast<std::size_t>(flags.matches);
  // Maps a mode's index in the flags to its index in the summary; SIZE_MAX marks a mode left out.
  std::vector<std::size_t> column(flags.modes.size(), SIZE_MAX);
  for (std::size_t m = 0; m < flags.modes.size(); ++m) {
    std::size_t played = 0;
    for (std::size_t p = 0; p < points.size(); ++p) {
      // Matches are numbered by point, then mode, then match: with 3 modes of 10 matches, point 2
      // and mode 1 start at (2 * 3 + 1) * 10 = 70. An entry that is its own source was played for
      // this point, not taken over from another.
      const std::size_t first = (p * flags.modes.size() + m) * matches;
      played += first < source.size() && source[first] == first;
    }
    if (played < 2) continue;
    column[m] = summary.modes.size();
    summary.modes.push_back(flags.modes[m]);
  }
  // Returns before the points are filled in, so this case looks the same to the callers as having
  // no sweep.
  if (summary.modes.empty()) return summary;
  summary.points = points;
  summary.metrics = TableMetrics(flags);

  // The rows by point and mode, in one pass.
  std::vector<std::vector<Group>> groups(points.size(), std::vector<Group>(summary.modes.size()));
  // The groups hold pointers into results, which therefore must not be changed or moved while they
  // are in use.
  for (const ArenaResult& r : results) {
    // The sign is tested before the cast, which would turn a negative point into a huge index.
    if (r.point < 0 || static_cast<std::size_t>(r.point) >= points.size()) continue;
    const auto m = std::find(flags.modes.begin(), flags.modes.end(), r.mode);
    if (m == flags.modes.end()) continue;
    const std::size_t c = column[static_cast<std::size_t>(m - flags.modes.begin())];
    if (c != SIZE_MAX) groups[static_cast<std::size_t>(r.point)][c].push_back(&r);
  }
  // Paired needs ascending seeds, whatever order the results arrived in.
  for (auto& perPoint : groups)
    for (Group& g : perPoint)
      std::stable_sort(g.begin(), g.end(), [](const ArenaResult* a, const ArenaResult* b) {
        return a->seed < b->seed;
      });

  // Receives one entry for every cell, the reference point's and the untested ones included as
  // NaN, so that positions alone lead back from the corrected values to the cells.
  std::vector<double> p;
  const std::size_t ref = summary.reference;
  summary.cells.resize(points.size());
  for (std::size_t pt = 0; pt < points.size(); ++pt) {
    for (std::size_t m = 0; m < summary.modes.size(); ++m) {
      const Group& here = groups[pt][m];
      const Group& there = groups[ref][m];
      // Both sides must be free of any effect of the seed for the pair to go untested; if either
      // varies, the test is made.
      const bool single = AllAlike(here, study) && AllAlike(there, study);
      std::vector<SweepSummaryCell> row;
      for (const MatchMetric& metric : summary.metrics) {
        SweepSummaryCell cell;
        const std::vector<double> values = Values(here, metric, study);
        cell.mean = PlainMean(values);
        cell.median = Median(values);
        // The reference point is not compared with itself; its cells keep only their mean and
        // median.
        if (pt != ref) {
          std::vector<double> a, b;
          Paired(here, there, values, Values(there, metric, study), a, b);
          cell.differences = PairedDifferences(a, b);
          cell.difference = MeanInterval(cell.differences);
          cell.rank = SignedRankTest(cell.differences);
          cell.wins = CountWins(cell.differences);
          // Differences that are all zero, such as 0, 0, 0, leave a signed-rank test nothing to
          // rank, so they are not counted as a test.
          cell.tested = !single && cell.rank.nonzero > 0;
        }
        p.push_back(cell.tested ? cell.rank.p : kNaN);
        summary.tests += cell.tested;
        row.push_back(std::move(cell));
      }
      summary.cells[pt].push_back(std::move(row));
    }
  }
  // Corrected once over the whole summary, not per metric or mode, because the table marks its
  // findings against the total number of tests.
  const std::vector<double> holm = HolmAdjust(p);
  std::size_t i = 0;
  // Must visit the cells in the order in which p was filled: point, mode, metric. Any other order
  // would hand cells each other's corrected values.
  for (auto& perPoint : summary.cells)
    for (auto& row : perPoint)
      for (SweepSummaryCell& cell : row) cell.holm = holm[i++];
  return summary;
}

namespace {

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A mode's three columns at one point: mean, median and the difference from the reference.
struct ModeCells {
  std::string mean, median, difference;
};

ModeCells CellsOf(const SweepSummaryCell& cell, const MatchMetric& metric, bool reference) {
  ModeCells c;
  c.mean = cell.mean.n == 0 ? "n/a" : Fixed(cell.mean.mean, metric.decimals);
  // The median of an even number of counts can fall halfway, as 2.5 between 2 and 3, so counts get
  // one decimal here.
  c.median = Fixed(cell.median, metric.count ? 1 : metric.decimals);
  if (reference) c.difference = "-";
  else if (cell.difference.n == 0) c.difference = "n/a";
  else {
    // A difference found that rounds to nothing gets the decimals that show it.
    int shown = metric.decimals;
    // With 2 decimals a found difference of 0.003 lies below 0.005 and would print as 0.00; a
    // third decimal shows it, and the loop stops there. At most four are added.
    if (cell.Found())
      while (shown < metric.decimals + 4 &&
             std::fabs(cell.difference.mean) < 0.5 * std::pow(10.0, -shown))
        ++shown;
    c.difference = Fixed(cell.difference.mean, shown) + (cell.Found() ? " *" : "");
  }
  return c;
}

}  // namespace

std::string SweepSummaryTable(const ArenaFlags& flags, const std::vector<ArenaResult>& results) {
  const SweepSummary s = SummariseSweep(flags, results);
  if (s.points.empty()) return "";
  // Points are numbered from 1 in the table, while the summary and the JSON count from 0.
  const std::string ref = std::to_string(s.reference + 1);
  std::string out =
      "\nSweep summary: per point, the mean and median per match of each mode the sweep "
      "reaches, and the\nmean paired difference per seed from point " +
      ref +
      "; * marks a difference the Wilcoxon signed-rank test\nfinds at 5 % after Holm's "
      "correction over the summary's " +
      std::to_string(s.tests) + (s.tests == 1 ? " test" : " tests") + ":\n";

  // The point's number and values, then a group of three columns per mode.
  std::vector<std::string> lead = {"point"};
  for (const SweepAxis& axis : flags.sweep) lead.push_back(axis.name);
  std::vector<std::size_t> leadWidth;
  for (std::size_t a = 0; a < lead.size(); ++a) {
    // Each leading column is as wide as its heading or its longest value, plus two spaces. Column
    // 0 is the point's number, so axis a - 1 belongs to column a.
    std::size_t w = lead[a].size();
    for (std::size_t p = 0; p < s.points.size(); ++p)
      w = std::max(w, (a == 0 ? std::to_string(p + 1) : ShortestText(s.points[p][a - 1])).size());
    leadWidth.push_back(w + 2);
  }
  const std::string diffHead = "- point " + ref;
  for (std::size_t k = 0; k < s.metrics.size(); ++k) {
    const MatchMetric& metric = s.metrics[k];
    // All cells of the metric are formatted before any is printed, because its columns share one
    // width, which the longest text decides.
    std::vector<std::vector<ModeCells>> cells(s.points.size());
    std::size_t width = std::max<std::size_t>(diffHead.size(), 6);
    for (std::size_t p = 0; p < s.points.size(); ++p)
      for (std::size_t m = 0; m < s.modes.size(); ++m) {
        cells[p].push_back(CellsOf(s.cells[p][m][k], metric, p == s.reference));
        const ModeCells& c = cells[p].back();
        width = std::max({width, c.mean.size(), c.median.size(), c.difference.size()});
      }
    width += 2;
    std::size_t leadTotal = 0;
    for (std::size_t w : leadWidth) leadTotal += w;
    // With 20 characters of leading columns and a width of 11, (100 - 20) / 33 puts 2 modes in a
    // block. The comparison keeps the unsigned subtraction from wrapping round, and the minimum of
    // 1 keeps the loop below advancing.
    const std::size_t perBlock =
        std::max<std::size_t>(1, (kWidth > leadTotal ? kWidth - leadTotal : 0) / (3 * width));
    out += "\n" + std::string(metric.label) + ":\n";
    // Modes that do not fit side by side continue in further blocks, each repeating the point and
    // its values.
    for (std::size_t from = 0; from < s.modes.size(); from += perBlock) {
      const std::size_t to = std::min(s.modes.size(), from + perBlock);
      // Indented past the leading columns so that each mode's name stands over its own three.
      std::string names = std::string(leadTotal, ' ');
      std::string heads;
      for (std::size_t a = 0; a < lead.size(); ++a) heads += Pad(lead[a], leadWidth[a]);
      for (std::size_t m = from; m < to; ++m) {
        names += Pad(ModeLabel(flags, s.modes[m]), 3 * width);
        heads += Pad("mean", width) + Pad("median", width) + Pad(diffHead, width);
      }
      out += TrimRight(names) + "\n" + TrimRight(heads) + "\n";
      for (std::size_t p = 0; p < s.points.size(); ++p) {
        std::string line = Pad(std::to_string(p + 1), leadWidth[0]);
        for (std::size_t a = 0; a < flags.sweep.size(); ++a)
          line += Pad(ShortestText(s.points[p][a]), leadWidth[a + 1]);
        for (std::size_t m = from; m < to; ++m)
          line += Pad(cells[p][m].mean, width) + Pad(cells[p][m].median, width) +
                  Pad(cells[p][m].difference, width);
        out += TrimRight(line) + "\n";
      }
    }
  }
  return out;
}

namespace {

// JSON has no NaN, so a missing number is written as null.
nlohmann::ordered_json Number(double v) {
  return std::isnan(v) ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(v);
}

}  // namespace

nlohmann::ordered_json SweepSummaryHead(const SweepSummary& s) {
  nlohmann::ordered_json j;
  j["reference_point"] = s.reference;
  nlohmann::ordered_json modes = nlohmann::ordered_json::array();
  for (PlayMode m : s.modes) modes.push_back(ModeName(m));
  j["modes"] = modes;
  j["tests"] = s.tests;
  return j;
}

// The summary must come from the same flags: the axes are read from the flags and their values
// from the summary, matched by index.
nlohmann::ordered_json SweepSummaryPoint(const ArenaFlags& flags, const SweepSummary& s,
                                         std::size_t p) {
  nlohmann::ordered_json point;
  nlohmann::ordered_json values = nlohmann::ordered_json::object();
  for (std::size_t a = 0; a < flags.sweep.size(); ++a) values[flags.sweep[a].name] = s.points[p][a];
  point["parameters"] = values;
  nlohmann::ordered_json perMode;
  for (std::size_t m = 0; m < s.modes.size(); ++m) {
    nlohmann::ordered_json perMetric;
    for (std::size_t k = 0; k < s.metrics.size(); ++k) {
      const SweepSummaryCell& c = s.cells[p][m][k];
      nlohmann::ordered_json cell;
      cell["n"] = c.mean.n;
      cell["mean"] = c.mean.n == 0 ? nlohmann::ordered_json(nullptr) : Number(c.mean.mean);
      cell["median"] = Number(c.median);
      // The reference point's cells have no "difference" key at all, rather than one full of
      // nulls.
      if (p != s.reference) {
        nlohmann::ordered_json d;
        d["n"] = c.difference.n;
        d["mean"] =
            c.difference.n == 0 ? nlohmann::ordered_json(nullptr) : Number(c.difference.mean);
        // A single difference has no spread to build an interval from, so the half width needs at
        // least two.
        d["half"] =
            c.difference.n < 2 ? nlohmann::ordered_json(nullptr) : Number(c.difference.half);
        // A pair left untested gets null even though its rank test was computed.
        d["wilcoxon_p"] = c.tested ? Number(c.rank.p) : nullptr;
        d["holm_p"] = Number(c.holm);
        d["rank_test_finds"] = c.Found();
        d["rank_biserial"] = c.rank.RankBiserial();
        d["above"] = c.wins.wins;
        d["level"] = c.wins.ties;
        d["below"] = c.wins.losses;
        cell["difference"] = d;
      }
      perMetric[s.metrics[k].key] = cell;
    }
    perMode[ModeName(s.modes[m])] = perMetric;
  }
  point["modes"] = perMode;
  return point;
}

nlohmann::ordered_json SweepSummaryJson(const ArenaFlags& flags,
                                        const std::vector<ArenaResult>& results) {
  const SweepSummary s = SummariseSweep(flags, results);
  // Becomes a JSON null, so a run with nothing to compare can be told from an empty list of
  // points.
  if (s.points.empty()) return nullptr;
  nlohmann::ordered_json j = SweepSummaryHead(s);
  nlohmann::ordered_json points = nlohmann::ordered_json::array();
  for (std::size_t p = 0; p < s.points.size(); ++p)
    points.push_back(SweepSummaryPoint(flags, s, p));
  j["points"] = points;
  return j;
}
