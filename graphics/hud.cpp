// The HUD: the frame rate at the top right, the control mode at the top left, the good tank's
// health at the top, its state and speed at the bottom left, and the two counters at the bottom
// right. Drawn by Graphics::Render after the console, so it covers everything.
#include <sstream>

#include "console/console.h"
#include "graphics/graphics.h"
#include "platform/clock.h"
#include "world/control_mode.h"
#include "world/world.h"

namespace {
// The top of the last note: one line above the state line at the bottom left.
constexpr int kNotesBottom = 552 - kLineHeight;
}  // namespace

std::string FpsText(double frameRate) {
  std::ostringstream out;
  out << "Fps: " << frameRate;
  return out.str();
}

std::string ModeText(int mode) {
  // Any value other than fuzzy's and user's reads as crisp, as the HUD always has.
  if (mode == ControlMode::User || mode == ControlMode::Fuzzy)
    return kControlModeInfo[mode].hudText;
  return kControlModeInfo[ControlMode::Crisp].hudText;
}

std::string StateLine(int state, float speed) {
  std::ostringstream out;
  switch (state) {
    case TankState::Run: out << "CurrentState is Run."; break;
    case TankState::GetHealth: out << "CurrentState is GetHealth."; break;
    case TankState::GotoAttack: out << "CurrentState is GotoAttack."; break;
    case TankState::Attack: out << "CurrentState is Attack."; break;
    case TankState::Idle: out << "CurrentState is Idle."; break;
    default: break;
  }
  out << " Speed: " << speed;
  return out.str();
}

void Graphics::DrawFps(double elapsedSeconds) {
  if (ElapsedSeconds(&fpsTimer) > 0.5) {
    frameRate = 1.0 / elapsedSeconds;
    ResetTimer(&fpsTimer);
  }
  Console::Instance()->DrawString(FpsText(frameRate), 700, 0);
}

void Graphics::DrawHud() {
  Console* console = Console::Instance();
  for (std::size_t i = 0; i < notes.size(); ++i)
    console->DrawString(notes[i], 0,
                        kNotesBottom - kLineHeight * static_cast<int>(notes.size() - 1 - i));
  Tank* tank = world.goodTank;
  // The good tank exists from start-up to shutdown, and no frame is drawn after shutdown.
  if (tank == nullptr) return;
  {
    std::ostringstream out;
    out << "Health: " << tank->GetHealth();
    console->DrawString(out.str(), 400, 0);
  }
  console->DrawString(ModeText(controlMode), 0, 0);
  if (controlMode != ControlMode::User)
    console->DrawString(StateLine(tank->state, tank->GetSpeed()), 0, 552);
  {
    std::ostringstream out;
    out << "Crisp Tanks:" << world.deaths;
    console->DrawString(out.str(), 650, 520);
  }
  {
    std::ostringstream out;
    out << "Velmora:" << world.kills;
    console->DrawString(out.str(), 650, 552);
  }
}
