#include "platform/renderer_choice.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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

  const std::string asked =
      RendererChoiceLine(RendererOverride::Accelerated, "accelerated", false, "opengl", nullptr);
  EXPECT_NE(asked.find("accelerated renderer (opengl), as VELMORA_RENDERER asks"),
            std::string::npos)
      << asked;
  EXPECT_NE(asked.find("VELMORA_RENDERER=software"), std::string::npos) << asked;

  const std::string ignored = RendererChoiceLine(RendererOverride::Unknown, "fast", false, "opengl",
                                                 "Mesa Intel(R) UHD Graphics 620");
  EXPECT_NE(ignored.find("VELMORA_RENDERER=fast is not software, accelerated or auto"),
            std::string::npos)
      << ignored;
  EXPECT_EQ(ignored.find('\n'), std::string::npos);
}

}  // namespace
