// The console's commands, typed and entered: what each form of "health", "tank" and "kill" adds,
// which random draws it makes (checked against the same generator, seeded alike), and the words
// that are no command at all.
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.h"
#include "tests/support/headless.h"

namespace {

const char* const kHealthUsage = "type 'health' or 'health xpos[0-25] ypos[0-19]',Dumbass";
const char* const kTankUsage =
    "type 'tank' or 'tank size[big|med|small] xpos[0-25] ypos[0-19]',Dumbass";

// The helpers drive the one shared Console instance through its character input, so a test covers
// parsing and execution together. Tests that compare whole lists call ResetWorld between commands.
class CommandTest : public velmora_test::EmptyWorldTest {
 protected:
  static Console& console() { return *Console::Instance(); }

  // Feeds the line one character at a time, then 13, the carriage return that submits it. The cast
  // keeps bytes above 127 from turning negative where char is signed.
  static void Enter(const std::string& line) {
    for (char c : line) console().OnChar(static_cast<unsigned char>(c));
    console().OnChar(13);
  }

  // Lines added since the start of the test, the echo included.
  static std::vector<std::string> Lines() {
    return {console().lines.begin(), console().lines.end()};
  }
};

// Nothing still expects the echoed line, just no usage text and no entity. Kill adds no entity
// either, but raises the death count by one.
enum class Adds { Nothing, Usage, Pack, Tank, Kill };

// One typed line and its expected effect. A null usage means the echo is the only line expected,
// and x and y are positions, not tiles, read only when randomTile is false.
struct Row {
  const char* line;
  Adds adds;
  const char* usage = nullptr;
  float size = 0;          // of the tank
  bool randomTile = true;  // else at (x, y)
  float x = 0;
  float y = 0;
};

// What the generator gives a command after std::srand(seed), in the order the command draws.
struct Draws {
  bool vertical = false;
  int col = 0;
  int row = 0;
  int next = 0;  // the first draw left for whoever comes after the command
};

// Replays the draws a command makes, so their order and number must match the command's. "health"
// is compared whole, because "health 3 4" draws nothing, while "tank" is matched as a prefix,
// because each tank form draws three times, even one that adds no tank. It leaves the global
// generator advanced, so the caller has to seed again.
Draws Reference(unsigned seed, const std::string& line) {
  std::srand(seed);
  Draws d;
  if (line == "health") {
    d.col = std::rand() % 24;
    d.row = std::rand() % 18;
  } else if (line.rfind("tank", 0) == 0) {
    // The patrol leg is 160 long, five tiles of 32, so the range along it is shorter: a vertical
    // start row is at most 13 and ends at 18, a horizontal start column is at most 19 and ends at
    // 24.
    d.vertical = std::rand() % 2 == 1;
    if (d.vertical) {
      d.col = std::rand() % 25;
      d.row = std::rand() % 14;
    } else {
      d.col = std::rand() % 20;
      d.row = std::rand() % 19;
    }
  }
  d.next = std::rand();
  return d;
}

TEST_F(CommandTest, EveryCommandByArgumentCount) {
  // Given tiles are multiplied by 32, so "health 3 4" lands at 96, 128. A size word that is not
  // exactly big, med or small falls back to 3. Extra words are ignored after health and kill, but
  // make tank add nothing.
  const Row rows[] = {
      {"health", Adds::Pack},
      {"health 3", Adds::Usage, kHealthUsage},
      {"health 3 4", Adds::Pack, nullptr, 0, false, 96, 128},
      {"health 3 4 5", Adds::Pack, nullptr, 0, false, 96, 128},
      {"tank", Adds::Tank, nullptr, 3},
      {"tank big", Adds::Tank, nullptr, 8},
      {"tank med", Adds::Tank, nullptr, 5},
      {"tank small", Adds::Tank, nullptr, 3},
      {"tank huge", Adds::Tank, nullptr, 3},
      {"tank Big", Adds::Tank, nullptr, 3},
      {"tank big 10", Adds::Usage, kTankUsage},
      {"tank med 10 5", Adds::Tank, nullptr, 5, false, 320, 160},
      {"tank small 0 0", Adds::Tank, nullptr, 3, false, 0, 0},
      {"tank big 10 5 7", Adds::Nothing},
      {"tank big 10 5 7 8", Adds::Nothing},
      {"kill", Adds::Kill},
      {"kill me now", Adds::Kill},
  };
  int verticalSeen = 0;
  int horizontalSeen = 0;
  for (const Row& r : rows) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE(testing::Message() << '"' << r.line << "\" seed " << seed);
      ResetWorld(false);
      // Reference and the command share the one std::rand sequence, so the expected draws are
      // taken first and the same seed is set again before the line is entered.
      const Draws d = Reference(seed, r.line);
      std::srand(seed);
      Enter(r.line);

      std::vector<std::string> lines = {r.line};
      if (r.usage) lines.push_back(r.usage);
      EXPECT_EQ(Lines(), lines);
      EXPECT_EQ(console().input, "");
      EXPECT_EQ(world.deaths, r.adds == Adds::Kill ? 1 : 0);
      // Exactly those draws were made, whatever the arguments.
      EXPECT_EQ(std::rand(), d.next);

      const bool adds = r.adds == Adds::Pack || r.adds == Adds::Tank;
      // This has to be an ASSERT, since back() on an empty list below would be undefined.
      ASSERT_EQ(world.entities.size(), adds ? 1u : 0u);
      if (!adds) continue;
      Entity* e = world.entities.back();
      const float x = r.randomTile ? 32.0f * d.col : r.x;
      const float y = r.randomTile ? 32.0f * d.row : r.y;
      EXPECT_EQ(e->position.x, x);
      EXPECT_EQ(e->position.y, y);
      EXPECT_EQ(e->sprite.x, x);
      EXPECT_EQ(e->sprite.y, y);
      if (r.adds == Adds::Pack) {
        ASSERT_EQ(e->kind, EntityKind::HealthPack);
        EXPECT_EQ(e->direction.x, 0.0f);
        EXPECT_EQ(e->direction.y, 1.0f);
        if (r.randomTile) {
          EXPECT_TRUE(x >= 0 && x <= 736 && y >= 0 && y <= 544) << x << "," << y;
        }
        continue;
      }
      ASSERT_EQ(e->kind, EntityKind::Tank);
      // The cast is valid only because the kind check above ends the test for anything but a tank.
      auto* tank = static_cast<Tank*>(e);
      EXPECT_FALSE(tank->isGood);
      EXPECT_EQ(tank->GetSize(), r.size);
      // The patrol direction is the random one even where the position is given.
      const Vector2 leg = tank->patrolEnd - tank->patrolStart;
      EXPECT_EQ(leg.x, d.vertical ? 0.0f : 160.0f);
      EXPECT_EQ(leg.y, d.vertical ? 160.0f : 0.0f);
      (d.vertical ? verticalSeen : horizontalSeen)++;
      if (r.randomTile) {
        if (d.vertical) {
          EXPECT_TRUE(d.col <= 24 && d.row <= 13);
        } else {
          EXPECT_TRUE(d.col <= 19 && d.row <= 18);
        }
      }
    }
  }
  // The seeds gave both patrol directions.
  EXPECT_GT(verticalSeen, 0);
  EXPECT_GT(horizontalSeen, 0);
}

// The world is not cleared between seeds, so the 300 packs pile up and are checked together. The
// largest draws, 23 and 17, give 736 and 544.
TEST_F(CommandTest, HealthAloneAlwaysLandsOnATileOfTheField) {
  for (unsigned seed = 100; seed < 400; ++seed) {
    std::srand(seed);
    Enter("health");
  }
  ASSERT_EQ(world.entities.size(), 300u);
  for (Entity* e : world.entities) {
    const float x = e->position.x;
    const float y = e->position.y;
    EXPECT_TRUE(x >= 0 && x <= 736 && y >= 0 && y <= 544) << x << "," << y;
    EXPECT_EQ(static_cast<int>(x) % 32, 0);
    EXPECT_EQ(static_cast<int>(y) % 32, 0);
  }
}

TEST_F(CommandTest, WordValuesAndTheirLimits) {
  struct Case {
    const char* line;
    float x;
    float y;
  };
  // Multiplied as double, since 32 * INT_MAX overflows an int. As a float, 68719476704 rounds to
  // 68719476736, the same magnitude as minX.
  const float maxX = static_cast<float>(32.0 * INT_MAX);
  const float minX = static_cast<float>(32.0 * INT_MIN);
  // A word counts for its leading integer: "3x" is 3, "4,5" is 4 and "a" is 0. Negative and huge
  // tiles are used as they are, not clamped to the field.
  const Case cases[] = {
      {"health -1 2", -32, 64},
      {"health a b", 0, 0},
      {"health 3x 4,5", 96, 128},
      {"health +2 -0", 64, 0},
      {"health 2147483647 3", maxX, 96},
      // Digit runs longer than an int holds saturate instead of overflowing.
      {"health 2147483648 0", maxX, 0},
      {"health 99999999999999 0", maxX, 0},
      {"health 123456789012345678901234567890 1", maxX, 32},
      {"health -99999999999999 1", minX, 32},
      {"health -2147483648 0", minX, 0},
      {"tank small -2 99999999999", -64, maxX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    velmora_test::ClearEntities();
    Enter(c.line);
    ASSERT_EQ(world.entities.size(), 1u);
    EXPECT_EQ(world.entities.front()->position.x, c.x);
    EXPECT_EQ(world.entities.front()->position.y, c.y);
  }
}

// Command names are case sensitive and only spaces part words, so "health,3" is one unknown word.
TEST_F(CommandTest, WordsThatAreNoCommandAreOnlyEchoed) {
  for (const char* line : {"Health 3 4", "TANK", "Kill", "fire 1 2", "health,3 4", "   "}) {
    SCOPED_TRACE(testing::Message() << '"' << line << '"');
    ResetWorld(false);
    std::srand(7);
    // The first draw after seed 7 must still be the next one after the line is entered, which
    // shows that no draw was made.
    const int first = std::rand();
    std::srand(7);
    Enter(line);
    EXPECT_EQ(Lines(), (std::vector<std::string>{line}));
    EXPECT_TRUE(world.entities.empty());
    EXPECT_EQ(world.deaths, 0);
    EXPECT_EQ(std::rand(), first);
  }
}

TEST_F(CommandTest, SpacesAroundAndBetweenWordsDoNotCount) {
  Enter("   kill");
  EXPECT_EQ(world.deaths, 1);
  Enter("  tank   med  ");
  ASSERT_EQ(world.entities.size(), 1u);
  EXPECT_EQ(world.entities.back()->GetSize(), 5.0f);
  Enter(" health  3   4 ");
  ASSERT_EQ(world.entities.size(), 2u);
  EXPECT_EQ(world.entities.back()->position.x, 96.0f);
  EXPECT_EQ(world.entities.back()->position.y, 128.0f);
}

TEST_F(CommandTest, KillTwiceCountsTwoDeathsAndRespawnsEachTime) {
  Tank* tank = world.goodTank;
  for (int round = 1; round <= 2; ++round) {
    // Every field checked below is moved off its respawn value in each round, so the second kill
    // cannot pass on what the first left behind.
    tank->position = Vector2(100, 50);
    tank->sprite.SetPosition(100, 50, 1);
    tank->TurnLeft(0.25f, 3.0f);
    tank->LoseHealth();
    tank->state = TankState::Attack;
    Enter("kill");
    EXPECT_EQ(world.deaths, round);
    // The respawn resets the same Tank object in place, so pointers to it stay good.
    EXPECT_EQ(world.goodTank, tank);
    EXPECT_EQ(tank->position.x, 400.0f);
    EXPECT_EQ(tank->position.y, 300.0f);
    EXPECT_EQ(tank->sprite.x, 400.0f);
    EXPECT_EQ(tank->sprite.y, 300.0f);
    EXPECT_EQ(tank->angle, 0.0f);
    EXPECT_EQ(tank->direction.x, 0.0f);
    EXPECT_EQ(tank->direction.y, 1.0f);
    EXPECT_EQ(tank->GetHealth(), 100.0f);
    EXPECT_EQ(tank->state, TankState::Run);
  }
}

}  // namespace
