// The one row of a match: what is measured of it (kills, deaths, packs, shells, distance, time
// off the field and in each state), each with its key, its label and how it is printed, and the
// row as the game prints it after --match or --replay. The arena's tables, JSON and CSV are
// built from the same measures.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "play/match.h"

struct MatchMetric {
  const char* key;    // JSON and CSV name
  const char* label;  // table row
  int decimals;
  bool count;  // a whole number in every match, written as one
  double (*value)(const MatchResult&);
  // The state whose time it is, or -1: a mode that never changes state has no time in a state
  // to speak of, and a study's table says n/a.
  int state = -1;
  // Written only for a study of a scenario other than the classic one, whose tables keep the
  // rows they always had.
  bool study = false;
};

// The measures, in the order of the rows and columns: the classic ones, then with study true the
// study's too.
std::span<const MatchMetric> MatchMetrics(bool study = false);

// The value with the given decimals; "n/a" for NaN, and never "-0.00".
std::string Fixed(double v, int decimals);
// Display width: "±" is two bytes in UTF-8 but one column.
std::size_t Columns(const std::string& s);
// The text padded with spaces to width columns, or followed by one space when it is as wide.
std::string Pad(const std::string& s, std::size_t width);
// The width of a row's label.
constexpr std::size_t kLabelWidth = 24;

// One match's row: "fuzzy seed 3, 4200 frames (60.0 s)" and a line per measure (with study, the
// study's measures too).
std::string ReportMatch(const MatchResult& result, bool study = false);
