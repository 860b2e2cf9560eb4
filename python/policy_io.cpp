/*
 * Carries data both ways between the world and a Python policy. Observe copies the threat map, the
 * good tank and the listed entities into new numpy arrays, with zeros where there is nothing to
 * report. ReadAction turns the policy's answer into a FrameKeys, reading each value through
 * ReadKey, and PressKeys turns that into window messages and pumps them. Nothing is remembered
 * here between calls: the caller owns the held keys and hands them back each frame.
 */
#include "python/policy_io.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <cstring>

#include "app/driver.h"
#include "play/replay.h"
#include "world/study_rules.h"
#include "world/threat_map.h"
#include "world/world.h"

namespace py = pybind11;

namespace {

// A zeroed float32 array of the shape, and its first element.
py::array_t<float> Zeros(py::ssize_t rows, py::ssize_t columns, float*& data) {
  py::array_t<float> a({rows, columns});
  // The pointer borrows the array's own buffer, so it is good only while the array lives.
  data = a.mutable_data();
  std::memset(data, 0, sizeof(float) * static_cast<std::size_t>(rows * columns));
  return a;
}

void Post(UINT message, WPARAM key) { PostMessageA(GameWindow(), message, key, 0); }

bool MatchFilter(const MSG& msg) { return MatchTakes(msg.message, msg.wParam); }

// One value of an action: a bool, an integer or a number that is exactly 0 or 1.
bool ReadKey(py::handle value, bool& key) {
  if (PyBool_Check(value.ptr())) {
    key = value.ptr() == Py_True;
    return true;
  }
  const double v = PyFloat_AsDouble(value.ptr());
  // -1.0 is also the error return, so only the pending exception tells a failed conversion from a
  // real -1. It is cleared because ReadAction reports the failure in its own words.
  if (v == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  // NaN differs from both numbers and is refused here as well.
  if (v != 0.0 && v != 1.0) return false;
  key = v == 1.0;
  return true;
}

}  // namespace

py::dict Observe() {
  float* threat = nullptr;
  py::array_t<float> threatArray = Zeros(kMapColumns, kMapRows, threat);
  // The grid is kept column by column, as the array is indexed: [column, row].
  for (int i = 0; i < kMapCells; ++i) threat[i] = ThreatMap[i].threat;

  py::array_t<float> goodArray(kGoodFields);
  float* good = goodArray.mutable_data();
  // A new array's memory is not initialised; these zeros are what the policy gets when there is no
  // good tank.
  std::memset(good, 0, sizeof(float) * kGoodFields);
  if (const Tank* t = world.goodTank) {
    float speed = t->speed;
    // A limit of 0 or less means no cap. With a limit of 300, a speed of 500 is reported as 300,
    // while the tank's own field stays as it is.
    if (studyRules.speedLimit > 0.0f) speed = std::min(speed, studyRules.speedLimit);
    const float fields[kGoodFields] = {t->position.x, t->position.y, t->direction.x, t->direction.y,
                                       t->health,     speed,         t->fireTimer};
    std::memcpy(good, fields, sizeof fields);
  }

  float* tanks = nullptr;
  float* shells = nullptr;
  float* packs = nullptr;
  py::array_t<float> tankArray = Zeros(kObservedTanks, kTankFields, tanks);
  py::array_t<float> shellArray = Zeros(kObservedShells, kShellFields, shells);
  py::array_t<float> packArray = Zeros(kObservedPacks, kPackFields, packs);
  int tankCount = 0;
  int shellCount = 0;
  int packCount = 0;
  // Each count is also the next free row, so rows keep list order. With three tanks, rows 3 to 63
  // stay zero and tank_count is 3, which tells padding from real rows.
  for (const Entity* e : world.entities) {
    switch (e->kind) {
      case EntityKind::Tank:
        if (tankCount < kObservedTanks) {
          float* row = tanks + kTankFields * tankCount++;
          row[0] = e->position.x;
          row[1] = e->position.y;
          row[2] = e->size;
          row[3] = e->direction.x;
          row[4] = e->direction.y;
        }
        break;
      case EntityKind::Bullet:
        if (shellCount < kObservedShells) {
          float* row = shells + kShellFields * shellCount++;
          row[0] = e->position.x;
          row[1] = e->position.y;
          row[2] = e->direction.x;
          row[3] = e->direction.y;
          // The side is never 0, unlike in an unused row.
          row[4] = static_cast<const Bullet*>(e)->fromEnemy ? -1.0f : 1.0f;
        }
        break;
      case EntityKind::HealthPack:
        if (packCount < kObservedPacks) {
          float* row = packs + kPackFields * packCount++;
          row[0] = e->position.x;
          row[1] = e->position.y;
        }
        break;
    }
  }

  py::dict obs;
  obs["threat"] = std::move(threatArray);
  obs["good"] = std::move(goodArray);
  obs["tanks"] = std::move(tankArray);
  obs["tank_count"] = tankCount;
  obs["shells"] = std::move(shellArray);
  obs["shell_count"] = shellCount;
  obs["packs"] = std::move(packArray);
  obs["pack_count"] = packCount;
  return obs;
}

// On failure keys may be half written: if value 2 is bad, up and left are already stored. Use keys
// only after true.
bool ReadAction(py::handle action, FrameKeys& keys, std::string& error) {
  const auto wrong = [&](const std::string& why) {
    error = "the action must be four values of 0 or 1 (up, left, right, fire); " + why;
    return false;
  };
  if (action.is_none()) return wrong("got None");
  // Strings and bytes are sequences too, so they need their own refusal.
  if (!PySequence_Check(action.ptr()) || PyUnicode_Check(action.ptr()) ||
      PyBytes_Check(action.ptr()))
    return wrong("got " + std::string(py::str(py::type::handle_of(action).attr("__name__"))));
  const Py_ssize_t n = PySequence_Size(action.ptr());
  if (n < 0) {
    PyErr_Clear();
    return wrong("got a sequence without a length");
  }
  if (n != 4) return wrong("got " + std::to_string(n) + " values");
  bool* fields[4] = {&keys.up, &keys.left, &keys.right, &keys.fire};
  for (Py_ssize_t i = 0; i < 4; ++i) {
    // PySequence_GetItem returns a new reference, or null on error; stealing it releases it once
    // per turn.
    py::object value = py::reinterpret_steal<py::object>(PySequence_GetItem(action.ptr(), i));
    if (!value) {
      PyErr_Clear();
      return wrong("value " + std::to_string(i) + " cannot be read");
    }
    if (!ReadKey(value, *fields[i]))
      return wrong("value " + std::to_string(i) + " is " + std::string(py::repr(value)));
  }
  return true;
}

void PressKeys(FrameKeys& held, const FrameKeys& wanted) {
  const struct {
    bool FrameKeys::*key;
    WPARAM code;
  } arrows[] = {
      {&FrameKeys::up, VK_UP}, {&FrameKeys::left, VK_LEFT}, {&FrameKeys::right, VK_RIGHT}};
  bool posted = false;
  for (const auto& arrow : arrows) {
    // Only changes are posted: going from up to up and left sends a single WM_KEYDOWN for VK_LEFT.
    if (held.*arrow.key == wanted.*arrow.key) continue;
    Post(wanted.*arrow.key ? WM_KEYDOWN : WM_KEYUP, arrow.code);
    held.*arrow.key = wanted.*arrow.key;
    posted = true;
  }
  // Fire is not compared with held, so wanting it in two successive frames sends two full presses.
  if (wanted.fire) {
    // User control fires on the release; the press does nothing but is what a keyboard sends.
    Post(WM_KEYDOWN, VK_SPACE);
    Post(WM_KEYUP, VK_SPACE);
    posted = true;
  }
  // Posting only queues the messages; pumping here delivers them before the caller steps the
  // frame.
  if (posted) PumpMessages(MatchFilter);
}
