#include "play/match.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "ai/controller.h"
#include "app/driver.h"
#include "world/control_mode.h"
#include "world/study_rules.h"
#include "world/threat_map.h"
#include "world/world.h"
#include "world/world_step.h"

std::int64_t MatchFrames(const MatchConfig& config) {
  return std::llround(config.minutes * 60.0 / config.dt);
}

double MatchResult::Hits() const {
  if (shells == 0) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(kills) / shells;
}

double MatchResult::StateSeconds(int state) const {
  if (state < 0 || state >= kStateSlots || frames == 0) return 0.0;
  // Frames counted per state times the one fixed step: exact, and independent of summing order.
  return seconds * static_cast<double>(stateFrames[state]) / static_cast<double>(frames);
}

double MatchResult::SecondsToFirstDeath() const {
  if (firstDeathFrame < 0 || frames == 0) return seconds;
  return seconds * static_cast<double>(firstDeathFrame + 1) / static_cast<double>(frames);
}

double MatchResult::KillsPerEnemy() const {
  if (enemiesAppeared == 0) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(kills) / enemiesAppeared;
}

double MatchResult::SecondsOffField() const {
  if (frames == 0) return 0.0;
  return seconds * static_cast<double>(offFieldFrames) / static_cast<double>(frames);
}

Match::Match(const MatchConfig& config, MatchScript script)
    : config_(config),
      script_(std::move(script)),
      scenario_(config.scenario ? *config.scenario : ClassicScenario(config.spawnEvery)),
      typed_(scenario_.lines.size(), 0),
      frames_(MatchFrames(config)) {
  ResetWorld(scenario_.population, config.seed);
  if (scenario_.startHealth != world.goodTank->health)
    world.goodTank->health = scenario_.startHealth;
  studyRules = scenario_.rules;
  SeedStudyRules(config.seed);
  controllerParams = config.params;
  controlMode = ModeControlMode(config.mode);
  Controller& driver = ModeDriver(config.mode);
  SetModeController(controlMode, &driver);
  driver.Start();
  if (script_.setup) script_.setup();
  result_.mode = config.mode;
  result_.seed = config.seed;
  for (const Entity* e : world.entities) result_.enemiesAppeared += e->kind == EntityKind::Tank;
  result_.enemiesLeft = result_.enemiesAppeared;
  worldEvents = &events_;
}

Match::~Match() {
  if (worldEvents == &events_) worldEvents = nullptr;
  SetModeController(ModeControlMode(config_.mode), nullptr);
  studyRules = StudyRules{};
}

void Match::TypeDueLines(double now) {
  // The lines that are due, earliest first and, at the same time, in the scenario's order; the
  // tolerance keeps 700 steps of 1/70 s from landing a rounding error short of 10 s.
  // Lines fall due only as time passes or as lines are typed, so once none is due, none is
  // before the earliest time one was waiting for.
  if (now < dueFrom_) return;
  for (;;) {
    std::size_t next = typed_.size();
    double nextAt = 0.0;
    double soonest = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < typed_.size(); ++i) {
      const ScenarioLine& line = scenario_.lines[i];
      if (line.every == 0.0 && typed_[i] > 0) continue;
      const double at = Scenario::TimeOf(line, typed_[i]);
      if (at > line.until) continue;
      const double from = at * (1.0 - 1e-12);
      if (now < from) {
        soonest = std::min(soonest, from);
        continue;
      }
      if (next == typed_.size() || at < nextAt) {
        next = i;
        nextAt = at;
      }
    }
    if (next == typed_.size()) {
      dueFrom_ = soonest;
      return;
    }
    TypeLine(scenario_.lines[next].text);
    ++typed_[next];
  }
}

void Match::Frame() {
  if (Done()) return;
  if (world.goodTank == nullptr) {
    stopped_ = true;
    return;
  }
  TypeDueLines(static_cast<double>(frame_) * config_.dt);
  if (script_.beforeFrame) script_.beforeFrame(frame_);
  if (world.goodTank == nullptr) {
    stopped_ = true;
    return;
  }

  Tank* good = world.goodTank;
  const Vector2 from = good->position;

  SimulateFrame(config_.dt);

  // The events since the last frame: those of this step, and shots fired between the frames (by a
  // player's Space, or a script). A death typed at the console is counted, but it has no place on
  // the heat map and does not cut the distance driven in the step.
  bool diedInStep = false;
  for (const WorldEvent& e : events_.events) {
    switch (e.kind) {
      case WorldEventKind::Kill:
        ++result_.kills;
        killPlaces_.push_back(e.place);
        break;
      case WorldEventKind::Death:
        ++result_.deaths;
        if (result_.firstDeathFrame < 0) result_.firstDeathFrame = frame_;
        if (!e.byCommand) {
          deathPlaces_.push_back(e.place);
          diedInStep = true;
        }
        break;
      case WorldEventKind::Pack: ++result_.packs; break;
      case WorldEventKind::ShotGood: ++result_.shells; break;
      case WorldEventKind::Hit: ++result_.hitsTaken; break;
      case WorldEventKind::Arrival: ++result_.enemiesAppeared; break;
      case WorldEventKind::ShotEnemy: break;
    }
  }
  events_.events.clear();
  if (IsOffScreen(*good)) ++result_.offFieldFrames;
  if (!diedInStep) {
    const double dx = static_cast<double>(good->position.x) - from.x;
    const double dy = static_cast<double>(good->position.y) - from.y;
    result_.distance += std::sqrt(dx * dx + dy * dy);
  }
  if (good->state >= 0 && good->state < kStateSlots) ++result_.stateFrames[good->state];
  if (lastState_ >= 0 && good->state != lastState_) ++result_.stateChanges;
  lastState_ = good->state;
  result_.enemiesLeft = result_.enemiesAppeared - result_.kills;

  ++frame_;
  result_.frames = frame_;
  result_.seconds = static_cast<double>(frame_) * config_.dt;
}

MatchResult RunMatch(const MatchConfig& config, const MatchScript& script) {
  const auto start = std::chrono::steady_clock::now();
  Match match(config, script);
  while (!match.Done()) match.Frame();
  MatchResult result = match.Result();
  result.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}
