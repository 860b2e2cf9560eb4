// The console's command interpreter: "health" adds a health pack, "tank" an enemy tank and "kill"
// kills the good tank. Called by Console::OnChar when Enter is pressed on a non-empty line.
#include <cctype>
#include <climits>
#include <cstdlib>
#include <vector>

#include "console/console.h"
#include "world/threat_map.h"
#include "world/world.h"
#include "world/world_events.h"

namespace {

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  for (char c : line) {
    if (c == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

}  // namespace

int WordValue(const std::string& word) {
  // Leading white space, an optional sign, then digits up to the first other character; 0 when
  // there are none. Saturates at the int range instead of overflowing on long digit runs.
  std::size_t i = 0;
  while (i < word.size() && std::isspace(static_cast<unsigned char>(word[i]))) ++i;
  bool negative = false;
  if (i < word.size() && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
  long long value = 0;
  for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i) {
    value = value * 10 + (word[i] - '0');
    if (value > 2147483648LL) value = 2147483648LL;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

Vector2 TilePosition(int col, int row) {
  // Computed in floating point so that no column or row, however large, overflows an int.
  return Vector2(kTileSize * static_cast<float>(col), kTileSize * static_cast<float>(row));
}

void Console::Execute() {
  std::vector<std::string> words = Words(input);
  if (words.empty()) return;
  const std::string& command = words[0];
  std::size_t args = words.size() - 1;
  if (command == "health") {
    if (args == 0) {
      int col = std::rand() % 24;
      int row = std::rand() % 18;
      world.entities.push_back(new HealthPack(Vector2(0, 1), TilePosition(col, row)));
    } else if (args == 1) {
      AddLine("type 'health' or 'health xpos[0-25] ypos[0-19]',Dumbass");
    } else {
      world.entities.push_back(
          new HealthPack(Vector2(0, 1), TilePosition(WordValue(words[1]), WordValue(words[2]))));
    }
  } else if (command == "tank") {
    bool vertical = std::rand() % 2 == 1;
    int col = 0;
    int row = 0;
    if (vertical) {
      col = std::rand() % 25;
      row = std::rand() % 14;
    } else {
      col = std::rand() % 20;
      row = std::rand() % 19;
    }
    auto sizeOf = [](const std::string& word) {
      if (word == "big") return 8.0f;
      if (word == "med") return 5.0f;
      return 3.0f;
    };
    Tank* tank = nullptr;
    if (args == 0) {
      tank = new Tank(false, 3.0f, TilePosition(col, row), vertical);
    } else if (args == 1) {
      tank = new Tank(false, sizeOf(words[1]), TilePosition(col, row), vertical);
    } else if (args == 2) {
      AddLine("type 'tank' or 'tank size[big|med|small] xpos[0-25] ypos[0-19]',Dumbass");
    } else if (args == 3) {
      tank = new Tank(false, sizeOf(words[1]),
                      TilePosition(WordValue(words[2]), WordValue(words[3])), vertical);
    }
    if (tank) {
      world.entities.push_back(tank);
      if (worldEvents) worldEvents->Add(WorldEventKind::Arrival, tank, tank->position);
    }
  } else if (command == "kill") {
    // The world may already be shut down when a line is entered behind Escape.
    if (world.goodTank == nullptr) return;
    world.deaths += 1;
    if (worldEvents)
      worldEvents->Add(WorldEventKind::Death, world.goodTank, world.goodTank->position, true);
    world.goodTank->Respawn();
  }
}
