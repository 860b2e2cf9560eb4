// On Linux the process starts here and goes straight to the Windows-style entry point.
#include "app/win_main.h"

int main() { return WinMain(PlatformInstanceHandle(), nullptr, nullptr, SW_SHOWDEFAULT); }
