/*
 * Checks the pure string functions behind the choice between a software and an accelerated
 * renderer, with no window, display or GL context. Literal values stand in for the GL renderer
 * name, the override variable, the display name and the environment, and the tests look at the
 * classification, the parsed override and the line reported to the user. The rest covers
 * remembering a probe's answer: a display name gives a socket path, the environment gives a key,
 * and the cache text made from a key and an answer must give that answer back for the same key
 * alone. The tests share no state and can run in any order.
 */
#include "platform/renderer_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A null or empty name counts as not software, so having no name is never taken as proof of a CPU
// rasteriser.
TEST(RendererChoiceTest, SoftwareRasterisersAreToldFromGpus) {
  struct Case {
    const char* glRenderer;
    bool software;
  };
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Mesa X11 swrast", true},
      // A GPU driver may name LLVM, its shader compiler, without being a CPU rasteriser.
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"NVIDIA GeForce GTX 1080/PCIe/SSE2", false},
      {"virgl (Intel(R) UHD Graphics 620)", false},
      {"", false},
      {nullptr, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsSoftwareRasteriser(c.glRenderer), c.software)
        << (c.glRenderer != nullptr ? c.glRenderer : "(null)");
}

// Unset, empty and "auto" all mean Auto. The match is exact, so a capital letter or a trailing
// space gives Unknown instead of being forgiven.
TEST(RendererChoiceTest, TheVariableTakesThreeWordsAndNothingElse) {
  struct Case {
    const char* value;
    RendererOverride asked;
  };
  const Case cases[] = {
      {nullptr, RendererOverride::Auto},
      {"", RendererOverride::Auto},
      {"auto", RendererOverride::Auto},
      {"software", RendererOverride::Software},
      {"accelerated", RendererOverride::Accelerated},
      {"Software", RendererOverride::Unknown},
      {"opengl", RendererOverride::Unknown},
      {"software ", RendererOverride::Unknown},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseRendererOverride(c.value), c.asked) << (c.value != nullptr ? c.value : "(null)");
}

// The line says what draws, why, and how to get the other one.
TEST(RendererChoiceTest, TheLineNamesTheChoiceTheReasonAndTheWayBack) {
  const std::string chosen = RendererChoiceLine(RendererOverride::Auto, nullptr, true, "software",
                                                "llvmpipe (LLVM 15.0.6, 256 bits)");
  EXPECT_NE(chosen.find("software renderer"), std::string::npos) << chosen;
  EXPECT_NE(chosen.find("llvmpipe (LLVM 15.0.6, 256 bits), a software rasteriser"),
            std::string::npos)
      << chosen;
  EXPECT_NE(chosen.find("VELMORA_RENDERER=accelerated"), std::string::npos) << chosen;

  // The reason here is the variable itself, so the GL renderer name may be null.
  const std::string asked =
      RendererChoiceLine(RendererOverride::Accelerated, "accelerated", false, "opengl", nullptr);
  EXPECT_NE(asked.find("accelerated renderer (opengl), as VELMORA_RENDERER asks"),
            std::string::npos)
      << asked;
  EXPECT_NE(asked.find("VELMORA_RENDERER=software"), std::string::npos) << asked;

  // An unrecognised value is quoted back as it was typed, and the message still has to fit on one
  // line.
  const std::string ignored = RendererChoiceLine(RendererOverride::Unknown, "fast", false, "opengl",
                                                 "Mesa Intel(R) UHD Graphics 620");
  EXPECT_NE(ignored.find("VELMORA_RENDERER=fast is not software, accelerated or auto"),
            std::string::npos)
      << ignored;
  EXPECT_EQ(ignored.find('\n'), std::string::npos);
}

// Only a local display has a socket that tells one server from the next.
TEST(RendererChoiceTest, LocalXDisplaysNameTheirSocket) {
  struct Case {
    const char* display;
    const char* socket;
  };
  // The host part must be empty or "unix", and the number must be digits, optionally followed by a
  // dot and a screen number. The screen is dropped, so ":1.0" gives X1, while ":1." and ":1x" give
  // an empty path.
  const Case cases[] = {
      {":0", "/tmp/.X11-unix/X0"},
      {":99", "/tmp/.X11-unix/X99"},
      {":1.0", "/tmp/.X11-unix/X1"},
      {"unix:7", "/tmp/.X11-unix/X7"},
      {"unix:7.2", "/tmp/.X11-unix/X7"},
      {"localhost:10.0", ""},
      {"remote.example:0", ""},
      {":", ""},
      {":1.", ""},
      {":1x", ""},
      {"../:1", ""},
      {"", ""},
      {nullptr, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(X11SocketPath(c.display), c.socket) << (c.display != nullptr ? c.display : "(null)");
}

TEST(RendererChoiceTest, TheKeyTakesTheVariablesThatChooseTheDriverInOrder) {
  // DRI_PRIMEVAL is here because it begins with DRI_PRIME: names have to match up to the equals
  // sign, not by prefix. PATH, HOME and VELMORA_RENDERER stay out of the key as well.
  const std::vector<std::string> environment = {"PATH=/usr/bin",
                                                "LIBGL_ALWAYS_SOFTWARE=1",
                                                "DISPLAY=:1",
                                                "HOME=/root",
                                                "SDL_VIDEODRIVER=x11",
                                                "GALLIUM_DRIVER=llvmpipe",
                                                "DRI_PRIME=1",
                                                "DRI_PRIMEVAL=1",
                                                "__GLX_VENDOR_LIBRARY_NAME=mesa",
                                                "LD_LIBRARY_PATH=/opt/gl",
                                                "VELMORA_RENDERER=auto",
                                                "MESA_LOADER_DRIVER_OVERRIDE=zink"};
  // Entries are sorted by byte value, which puts the underscore names after the capitals, and each
  // ends in a newline.
  EXPECT_EQ(ProbeEnvironmentKey(environment),
            "DISPLAY=:1\nDRI_PRIME=1\nGALLIUM_DRIVER=llvmpipe\nLD_LIBRARY_PATH=/opt/gl\n"
            "LIBGL_ALWAYS_SOFTWARE=1\nMESA_LOADER_DRIVER_OVERRIDE=zink\nSDL_VIDEODRIVER=x11\n"
            "__GLX_VENDOR_LIBRARY_NAME=mesa\n");
  // The order the environment comes in does not change the key.
  std::vector<std::string> reversed(environment.rbegin(), environment.rend());
  EXPECT_EQ(ProbeEnvironmentKey(reversed), ProbeEnvironmentKey(environment));
}

// A kept answer is taken only under its own key and only from a whole file.
TEST(RendererChoiceTest, AKeptAnswerIsReadBackOnlyForItsKey) {
  // The key itself spans several lines, so the cache text has to keep the end of the key distinct
  // from the start of the answer.
  const std::string key = "/tmp/.X11-unix/X1 64 12 1700000000.5\nDISPLAY=:1\n";
  const std::string llvmpipe = "llvmpipe (LLVM 15.0.6, 256 bits)";
  const std::string text = ProbeCacheText(key, llvmpipe);
  ASSERT_FALSE(text.empty());
  std::string answer;
  ASSERT_TRUE(ProbeCacheAnswer(text, key, answer));
  EXPECT_EQ(answer, llvmpipe);

  // A renderer that is not OpenGL answers with nothing, and that is an answer too.
  ASSERT_TRUE(ProbeCacheAnswer(ProbeCacheText(key, ""), key, answer));
  // The return value, not an empty string, tells a kept answer from none.
  EXPECT_EQ(answer, "");

  struct Case {
    const char* what;
    std::string text;
    std::string key;
  };
  // With the shorter key, a plain prefix comparison would match and could take the leftover
  // DISPLAY line for part of the answer.
  const Case refused[] = {
      {"another server", text, "/tmp/.X11-unix/X1 64 12 1700000099.5\nDISPLAY=:1\n"},
      {"another variable", text, key + "LIBGL_ALWAYS_SOFTWARE=1\n"},
      {"a key that is a prefix", text, "/tmp/.X11-unix/X1 64 12 1700000000.5\n"},
      {"cut short", text.substr(0, text.size() - 1), key},
      {"cut in the answer", text.substr(0, text.size() - 5), key},
      {"a line too many", text + "more\n", key},
      {"empty", "", key},
      {"another format", "velmora OpenGL probe 2\n" + text.substr(text.find('\n') + 1), key},
  };
  for (const Case& c : refused) {
    // Reset on every pass, so a refused text that still writes to the output is caught.
    answer = "untouched";
    EXPECT_FALSE(ProbeCacheAnswer(c.text, c.key, answer)) << c.what;
    EXPECT_EQ(answer, "untouched") << c.what;
  }
  // An answer that would take two lines is not kept.
  EXPECT_EQ(ProbeCacheText(key, "two\nlines"), "");
}

}  // namespace
