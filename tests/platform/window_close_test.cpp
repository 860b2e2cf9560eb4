// The close box: WM_CLOSE's default handling destroys the window, which sends WM_DESTROY to the
// window procedure. It destroys the one window of the process, so it lives in this file alone:
// every test file is an executable of its own, and no other test meets the destroyed window.
#include "tests/support/headless.h"

namespace {

using WindowCloseTest = velmora_test::EmptyWorldTest;

TEST_F(WindowCloseTest, CloseDestroysTheWindowWhichShutsTheWorldDownAndQuits) {
  HWND window = PlatformMainWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(ShowWindow(window, SW_SHOWDEFAULT));
  velmora_test::DrainMessages();

  MSG msg{};
  velmora_test::PostToGame(WM_CLOSE);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  ASSERT_EQ(msg.message, WM_CLOSE);
  TranslateMessage(&msg);
  EXPECT_EQ(DispatchMessageA(&msg), 0);

  // WM_DESTROY reached the window procedure inside that call.
  EXPECT_EQ(world.goodTank, nullptr);
  EXPECT_FALSE(ShowWindow(window, SW_SHOWDEFAULT));
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));

  // A window is destroyed once: a second request sends no second WM_DESTROY.
  ResetWorld(false);
  EXPECT_FALSE(DestroyWindow(window));
  EXPECT_EQ(DefWindowProcA(window, WM_CLOSE, 0, 0), 0);
  EXPECT_NE(world.goodTank, nullptr);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

}  // namespace
