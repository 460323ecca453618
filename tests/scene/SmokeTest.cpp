/*
 * Builds a scene graph through the core and checks that it can create a node.
 */
#include <gtest/gtest.h>

#include "scene/Node.h"
#include "tests/scene/SceneTestSupport.h"

using namespace MRV2;
using namespace MRV2Test;

TEST(Smoke, Builds) {
  SceneCore core;
  auto scene = Make<SceneGraph>(core.get());
  ASSERT_TRUE(scene);
  Element* node = scene->CreateElement(Kind::Node, "a");
  EXPECT_NE(node, nullptr);
}
