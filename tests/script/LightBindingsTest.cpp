// The light and light-frame methods run through the scene scripting
// service.
#include <gtest/gtest.h>

#include <string>

#include "scene/Light.h"
#include "scene/LightFrame.h"
#include "tests/script/BindingsTestSupport.h"

namespace {

using namespace MRV2;
using MRV2Test::ScriptScene;

class LightBindingsTest : public ::testing::Test {
protected:
  ScriptScene s;
};

TEST_F(LightBindingsTest, CommandTable) { s.RunTable("light_rows.tsv"); }

TEST_F(LightBindingsTest, EveryByteOfEveryChannelSurvivesTheFloats) {
  s.Build({"CreateLight('lamp')"});
  auto* frame = MRV2Test::FrameAt<LightFrame>(s.Find<Light>("lamp"), 0);
  ASSERT_TRUE(frame);
  const std::string prefix = "Light('lamp').LightFrame(0).";
  for (const char* colour : {"Diffuse", "Specular", "Ambient"}) {
    for (int shift : {0, 8, 16}) {
      for (int byte = 0; byte < 256; ++byte) {
        // The other two channels carry their own values, so a channel
        // bleeding into its neighbour shows.
        int value = (byte << shift) | (0x5A5A5A & ~(0xFF << shift));
        std::string set = prefix + "SetLight" + colour + "Color(" + std::to_string(value) + ")";
        ASSERT_EQ(s.Run(set).exec, 0) << set;
        ASSERT_EQ(s.Run(prefix + "GetLight" + colour + "Color()").result, std::to_string(value)) << set;
      }
    }
  }
  // The alpha channel the setters pass is 1.
  EXPECT_EQ(frame->GetLightDiffuseColor().a, 1.0f);
}

}  // namespace
