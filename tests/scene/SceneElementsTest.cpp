// The scene graph with real viewports, cameras, lights, materials, textures
// and distance events: what CreateElement gives them, and that removing,
// cleaning up and merging leave nothing behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Name.h"
#include "scene/Animatable.h"
#include "scene/Camera.h"
#include "scene/CameraFrame.h"
#include "scene/Light.h"
#include "scene/LightFrame.h"
#include "scene/Material.h"
#include "scene/Node.h"
#include "scene/NodeDistEvent.h"
#include "scene/SceneGraph.h"
#include "scene/Texture.h"
#include "scene/Viewport.h"
#include "scene/ViewportFrame.h"
#include "tests/scene/SceneTestSupport.h"

using namespace MRV2;
using namespace MRV2Test;

namespace {

// Asks the element for its Animatable side. FramesOf dereferences the answer unchecked, so pass
// only kinds that carry frames, such as viewports, cameras and lights.
Animatable* Anim(Element* e) { return InterfaceOf<Animatable>(e); }

// Answers null in two cases: the element offers no Name interface, or its Name holds no text.
// Callers must allow for null, because building a std::string from it is undefined; NodeNames
// tests for it first.
const char* NameOf(Element* e) {
  Name* name = InterfaceOf<Name>(e);
  return name ? name->GetName() : nullptr;
}

// Copies the frame list into a vector and gives the iterator back before returning, so no read
// iterator stays open while a test indexes the result. The vector holds plain pointers, which do
// not themselves keep the frames alive.
std::vector<Element*> FramesOf(Element* owner) {
  Iterator* it = Anim(owner)->GetFrames(IteratorType::Read);
  std::vector<Element*> out = Elements(it);
  Anim(owner)->ReleaseFrames(&it);
  return out;
}

// Lists names in the order the scene holds its nodes, so comparing with a fixed vector checks both
// which nodes are there and their sequence. A nameless node shows up as "(none)" instead of being
// dropped, which keeps the count right.
std::vector<std::string> NodeNames(SceneGraph* scene) {
  std::vector<std::string> out;
  for (Element* e : ListOf(scene, Kind::Node)) out.push_back(NameOf(e) ? NameOf(e) : "(none)");
  return out;
}

/// A scene with a root and one element of each kind this file is about.
struct Stage {
  // The only counted reference in the struct. The pointers below are borrowed from this scene, so
  // one of them must not be used after its element is removed or the scene is cleaned up.
  Ref<SceneGraph> scene;
  Node* root;
  Viewport* viewport;
  Camera* camera;
  Light* light;
  Material* material;
  Texture* texture;
  NodeDistEvent* event;
  explicit Stage(Core* core) : scene(Make<SceneGraph>(core)) {
    // The root is made and set before anything else, because the tests expect the viewport to be
    // placed by it and the camera's node to be its child.
    root = static_cast<Node*>(scene->CreateElement(Kind::Node, "root"));
    scene->SetSceneRoot(root);
    viewport = static_cast<Viewport*>(scene->CreateElement(Kind::Viewport, "view"));
    camera = static_cast<Camera*>(scene->CreateElement(Kind::Camera, "eye"));
    light = static_cast<Light*>(scene->CreateElement(Kind::Light, "lamp"));
    material = static_cast<Material*>(scene->CreateElement(Kind::Material, "paint"));
    texture = static_cast<Texture*>(scene->CreateElement(Kind::Texture, "wood"));
    event = static_cast<NodeDistEvent*>(scene->CreateElement(Kind::NodeDistEvent, "near"));
  }
};

}  // namespace

TEST(SceneElements, CreateElementGivesEachKindItsDefaults) {
  SceneCore core;
  // Counting starts after the Core exists, so the Core's own elements stay out of the difference.
  // The inner block ends the Stage before the count is read again at the bottom.
  LiveElements live;
  {
    Stage stage(core.get());
    SceneGraph* scene = stage.scene.get();
    // An ASSERT, since the pointers are dereferenced below. A creation that failed stays null
    // through the static_cast and is caught here.
    ASSERT_TRUE(stage.viewport && stage.camera && stage.light && stage.material && stage.texture && stage.event);
    // Three nodes for seven created elements: the root, then one each for the camera and the
    // light. The viewport, material, texture and distance event bring no node of their own.
    EXPECT_EQ(NodeNames(scene), std::vector<std::string>({"root", "eye", "lamp"}));

    // Viewport: placed by the root, one frame, current.
    EXPECT_EQ(scene->GetCurrentViewport(), stage.viewport);
    EXPECT_EQ(stage.viewport->GetNode(), stage.root);
    EXPECT_STREQ(NameOf(stage.viewport), "view");
    std::vector<Element*> viewportFrames = FramesOf(stage.viewport);
    ASSERT_EQ(viewportFrames.size(), 1u);
    auto* vf = static_cast<ViewportFrame*>(viewportFrames[0]);
    // Each value starts at -1, which differs from the expected 0 and 1, so a getter that writes
    // nothing makes the comparison fail.
    float x = -1, y = -1, w = -1, h = -1;
    vf->GetViewportOffset(&x, &y);
    vf->GetViewportSize(&w, &h);
    EXPECT_EQ(std::vector<float>({x, y, w, h}), std::vector<float>({0, 0, 1, 1}));
    PackedColor ambient = 0, maxLight = 0, minLight = 0, background = 0, fog = 0;
    vf->GetViewportAmbientColor(&ambient);
    vf->GetViewportMaxLight(&maxLight);
    vf->GetViewportMinLight(&minLight);
    vf->GetViewportBackgroundColor(&background);
    vf->GetViewportFogColor(&fog);
    EXPECT_EQ(ambient, 0xFF000000u);
    EXPECT_EQ(maxLight, 0xFFFFFFFFu);
    EXPECT_EQ(minLight, 0xFF000000u);
    EXPECT_EQ(background, PackColorRGB(0.2f, 0.3f, 1.0f));
    // The literal pins the packing itself: alpha FF on top, then red 0.2 * 255 = 51 = 0x33, green
    // 0.3 * 255 = 76.5 cut to 76 = 0x4C, and blue 0xFF. Rounding up instead would give 0x4D for
    // green.
    EXPECT_EQ(background, 0xFF334CFFu);
    EXPECT_EQ(fog, 0xFF000000u);
    EXPECT_EQ(vf->GetViewportFogMode(), 0);
    EXPECT_EQ(vf->GetBackground(), nullptr);

    // Camera: its own node, named through it, move speed 0.5, movable
    // value 2, one frame, current.
    EXPECT_EQ(scene->GetCurrentCamera(), stage.camera);
    ASSERT_NE(stage.camera->GetNode(), nullptr);
    EXPECT_STREQ(NameOf(stage.camera->GetNode()), "eye");
    EXPECT_STREQ(NameOf(stage.camera), "eye");
    EXPECT_EQ(stage.camera->GetNode()->GetParent(), stage.root);
    float speed = 0;
    stage.camera->GetCameraParameter(1, &speed);
    EXPECT_EQ(speed, 0.5f);
    EXPECT_EQ(stage.camera->GetCameraMovableValue(), 2);
    std::vector<Element*> cameraFrames = FramesOf(stage.camera);
    ASSERT_EQ(cameraFrames.size(), 1u);
    auto* cf = static_cast<CameraFrame*>(cameraFrames[0]);
    float nearDistance = 0, farDistance = 0;
    cf->GetClipPlanes(&nearDistance, &farDistance);
    EXPECT_EQ(cf->GetCameraFOV(), 0.95f);
    EXPECT_EQ(nearDistance, 1.0f);
    EXPECT_EQ(farDistance, -1.0f);

    // Light: its own node, one frame with the largest range and attenuation
    // (2, 0, 0).
    EXPECT_STREQ(NameOf(stage.light), "lamp");
    ASSERT_NE(stage.light->GetNode(), nullptr);
    std::vector<Element*> lightFrames = FramesOf(stage.light);
    ASSERT_EQ(lightFrames.size(), 1u);
    auto* lf = static_cast<LightFrame*>(lightFrames[0]);
    EXPECT_EQ(lf->GetLightRange(), 3.4028236e18f);
    // The start values differ from the expected 2, 0, 0 in each place, so an output left unwritten
    // is noticed.
    float a0 = 0, a1 = -1, a2 = -1;
    lf->GetLightAttenuation(&a0, &a1, &a2);
    EXPECT_EQ(std::vector<float>({a0, a1, a2}), std::vector<float>({2, 0, 0}));
    EXPECT_EQ(lf->GetLightDiffuseColor().a, 1.0f);
    EXPECT_EQ(PackColor(lf->GetLightAmbientColor().r, lf->GetLightAmbientColor().g, lf->GetLightAmbientColor().b,
                        lf->GetLightAmbientColor().a),
              0xFF000000u);

    // The plain kinds are only listed; a texture takes no name.
    EXPECT_EQ(ListOf(scene, Kind::Material), std::vector<Element*>({stage.material}));
    EXPECT_EQ(ListOf(scene, Kind::Texture), std::vector<Element*>({stage.texture}));
    EXPECT_EQ(NameOf(stage.texture), nullptr);
    EXPECT_EQ(ListOf(scene, Kind::NodeDistEvent), std::vector<Element*>({stage.event}));

    // A second viewport or camera does not take the current one's place.
    auto* second = scene->CreateElement(Kind::Viewport, "second");
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(scene->GetCurrentViewport(), stage.viewport);
  }
  // CleanUp is not called in this test, so dropping the Stage's reference has to be enough to end
  // the elements.
  EXPECT_EQ(live.Delta(), 0) << "the graph's release ends every element";
}

TEST(SceneElements, RemovingTakesTheElementAndWhatHangsOnIt) {
  SceneCore core;
  LiveElements live;
  {
    Stage stage(core.get());
    SceneGraph* scene = stage.scene.get();
    // Created after the camera and light nodes, so it comes last in the node list. As the camera's
    // target it is expected to go when the camera is removed further down.
    auto* target = static_cast<Node*>(scene->CreateElement(Kind::Node, "target"));
    stage.camera->SetCameraTarget(target);

    // A second counter, started here so that it measures the light's removal alone and not what
    // the Stage made before.
    LiveElements beforeLight;
    EXPECT_EQ(scene->DestroyElement(stage.light), 0);
    EXPECT_TRUE(ListOf(scene, Kind::Light).empty());
    EXPECT_EQ(NodeNames(scene), std::vector<std::string>({"root", "eye", "target"}));
    // The light, its frame list, frame and list entries, its node with the
    // node's lists, matrix and name.
    EXPECT_LE(beforeLight.Delta(), -8);
    // A null light answers 1, whereas a light that is merely not listed answers 0 below.
    EXPECT_EQ(scene->RemoveLight(nullptr), 1);

    // A light without a node is still found; one not in the list answers 0.
    auto* loose = static_cast<Light*>(scene->CreateElement(Kind::Light, "loose"));
    // With the link cut, removal cannot reach the node through the light. That is why "loose" is
    // still among the node names after the camera has gone.
    loose->SetNode(nullptr);
    EXPECT_EQ(scene->DestroyElement(loose), 0);
    EXPECT_TRUE(ListOf(scene, Kind::Light).empty());
    // Made directly through the Core, so no scene lists it. Its own reference ends with the inner
    // block, before the final count.
    auto stray = Make<Light>(core.get());
    EXPECT_EQ(scene->RemoveLight(stray.get()), 0);

    EXPECT_EQ(scene->RemoveCamera(stage.camera), 0);
    EXPECT_EQ(scene->GetCurrentCamera(), nullptr);
    EXPECT_EQ(NodeNames(scene), std::vector<std::string>({"root", "loose"}))
        << "the camera's node and target went; the removed light's own node stays";
    // The assignment inside the call does two things: it passes null, which must answer 1, and it
    // clears the Stage's pointer to the camera just removed.
    EXPECT_EQ(scene->RemoveCamera(stage.camera = nullptr), 1);

    EXPECT_EQ(scene->DestroyElement(stage.viewport), 0);
    EXPECT_EQ(scene->GetCurrentViewport(), nullptr);
    EXPECT_TRUE(ListOf(scene, Kind::Viewport).empty());
    EXPECT_EQ(scene->GetSceneRoot(), stage.root) << "the viewport's node is not removed";

    // Kinds without a removal of their own stay listed.
    for (Element* e : {static_cast<Element*>(stage.material), static_cast<Element*>(stage.texture),
                       static_cast<Element*>(stage.event)})
      EXPECT_EQ(scene->DestroyElement(e), 0);
    // An answer of 0 from DestroyElement therefore does not prove that the element left its list;
    // the material is still there.
    EXPECT_EQ(ListOf(scene, Kind::Material).size(), 1u);
  }
  EXPECT_EQ(live.Delta(), 0);
}

TEST(SceneElements, CleanUpBreaksEveryLink) {
  SceneCore core;
  LiveElements live;
  {
    Stage stage(core.get());
    SceneGraph* scene = stage.scene.get();
    // Links between the lists: a background texture, a camera target, a
    // distance event over two nodes, frames shared between lights.
    static_cast<ViewportFrame*>(FramesOf(stage.viewport)[0])->SetBackground(stage.texture);
    // The target is the node of another element, so the camera and the light both refer to it when
    // CleanUp runs.
    stage.camera->SetCameraTarget(stage.light->GetNode());
    stage.event->SetNode(0, stage.camera->GetNode());
    stage.event->SetNode(1, stage.light->GetNode());
    auto* twin = static_cast<Light*>(scene->CreateElement(Kind::Light, "twin"));
    // Edit mode, because the list is changed. The nested FramesOf opens a read iterator on the
    // lamp's list, not on this one. Afterwards the twin holds two frames, its own and the lamp's.
    Iterator* it = Anim(twin)->GetFrames(IteratorType::Edit);
    it->Append(FramesOf(stage.light)[0]);
    Anim(twin)->ReleaseFrames(&it);
    EXPECT_EQ(scene->CleanUp(), 0);
    for (int kind : {Kind::Node, Kind::Viewport, Kind::Camera, Kind::Light, Kind::Material, Kind::Texture,
                     Kind::NodeDistEvent})
      EXPECT_TRUE(ListOf(scene, kind).empty()) << kind;
    EXPECT_EQ(scene->GetCurrentCamera(), nullptr);
    EXPECT_EQ(scene->GetCurrentViewport(), nullptr);
  }
  // Zero shows that none of the links made above kept an element alive past CleanUp and the
  // scene's release.
  EXPECT_EQ(live.Delta(), 0);
}

TEST(SceneElements, MergingInstancesCamerasAndLightsWithSharedFrames) {
  SceneCore core;
  LiveElements live;
  {
    auto scene = Make<SceneGraph>(core.get());
    auto* root = static_cast<Node*>(scene->CreateElement(Kind::Node, "root"));
    scene->SetSceneRoot(root);
    Stage source(core.get());
    auto* target = static_cast<Node*>(source.scene->CreateElement(Kind::Node, "target"));
    source.camera->SetCameraTarget(target);
    // These settings differ from what a new camera has (its movable value, for one, is 2), so
    // finding them on the merged camera shows they were copied and not just defaulted.
    source.camera->SetCameraParameter(3, 99.0f);
    source.camera->SetCameraMovableValue(0);
    Anim(source.camera)->SetVisible(0);

    Node* merged = nullptr;
    // With 1 as the second argument the source tree is cloned: merged receives the root of the
    // copy, and the source keeps its own nodes.
    scene->MergeScene(source.scene.get(), 1, &merged);
    ASSERT_NE(merged, nullptr);
    std::vector<Element*> cameras = ListOf(scene.get(), Kind::Camera);
    std::vector<Element*> lights = ListOf(scene.get(), Kind::Light);
    ASSERT_EQ(cameras.size(), 1u);
    ASSERT_EQ(lights.size(), 1u);
    auto* camera = static_cast<Camera*>(cameras[0]);
    EXPECT_NE(camera, source.camera);
    // The vectors compare pointers, so equality means the very same frame objects and not equal
    // copies. Changing a frame through one camera is thus seen by the other.
    EXPECT_EQ(FramesOf(camera), FramesOf(source.camera)) << "frames are shared";
    EXPECT_EQ(FramesOf(lights[0]), FramesOf(source.light));
    float maxDistance = 0;
    camera->GetCameraParameter(3, &maxDistance);
    EXPECT_EQ(maxDistance, 99.0f);
    EXPECT_EQ(camera->GetCameraMovableValue(), 0);
    EXPECT_FALSE(Anim(camera)->GetVisible());
    ASSERT_NE(camera->GetNode(), nullptr);
    EXPECT_STREQ(NameOf(camera->GetNode()), "eye");
    EXPECT_NE(camera->GetNode(), source.camera->GetNode());
    ASSERT_NE(camera->GetCameraTarget(), nullptr);
    EXPECT_NE(camera->GetCameraTarget(), target) << "the target is the clone of the source's target";
    EXPECT_STREQ(NameOf(camera->GetCameraTarget()), "target");
    // The lamp's node sat directly under the source's root, so its clone must sit directly under
    // the cloned root.
    EXPECT_EQ(static_cast<Light*>(lights[0])->GetNode()->GetParent(), merged);
    EXPECT_TRUE(ListOf(scene.get(), Kind::Viewport).empty()) << "viewports are not merged";

    Node* adopted = nullptr;
    // With 0 nothing is copied at the root: the source's own root node is handed over. The camera
    // and light lists each grow from one entry to two.
    scene->MergeScene(source.scene.get(), 0, &adopted);
    EXPECT_EQ(adopted, source.root);
    EXPECT_EQ(ListOf(scene.get(), Kind::Camera).size(), 2u);
    EXPECT_EQ(ListOf(scene.get(), Kind::Light).size(), 2u);
    // The two scenes now have nodes and frames in common, so both are cleaned up before the
    // references go and the count is read.
    scene->CleanUp();
    source.scene->CleanUp();
  }
  EXPECT_EQ(live.Delta(), 0);
}
