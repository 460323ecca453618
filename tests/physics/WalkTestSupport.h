// A small world for the walking tests: a scene installed as the Core's scene
// with a root node, nodes placed by one Matrix frame, collision meshes made
// of triangles and a walking body on a sphere.
#pragma once

#include <vector>

#include "core/ElementContainer.h"
#include "core/Iterator.h"
#include "physics/PhysicsImp.h"
#include "scene/Matrix.h"
#include "scene/Node.h"
#include "scene/PrimitiveSphere.h"
#include "scene/SceneGraph.h"
#include "tests/physics/PhysicsTestSupport.h"

namespace MRV2Test {

class WalkWorld {
public:
  WalkWorld() {
    scene = Make<MRV2::SceneGraph>(core.get());
    core.get()->SetInstance(MRV2::Kind::SceneGraph, scene.get());
    root = Make<MRV2::Node>(core.get());
    scene->SetSceneRoot(root.get());
  }
  ~WalkWorld() {
    scene->CleanUp();
    core.get()->SetInstance(MRV2::Kind::SceneGraph, nullptr);
  }

  MRV2::Core* Core() const { return core.get(); }

  /// A node under the root, placed at (x, y, z) by one Matrix frame (none
  /// when withFrame is false), kept in the scene's Node list.
  MRV2::Node* AddNode(float x, float y, float z, bool withFrame = true) {
    auto node = Make<MRV2::Node>(core.get());
    Append(MRV2::Kind::Node, node.get());
    node->SetParent(root.get());
    if (withFrame) {
      auto matrix = Make<MRV2::Matrix>(core.get());
      float* m = matrix->GetData();
      m[12] = x;
      m[13] = y;
      m[14] = z;
      auto* animatable = MRV2::InterfaceOf<MRV2::Animatable>(node.get());
      MRV2::Iterator* frames = animatable->GetFrames(MRV2::IteratorType::Edit);
      frames->Append(static_cast<MRV2::Element*>(matrix.get()));
      animatable->ReleaseFrames(&frames);
    }
    root->UpdateWorldMatrix();
    return node.get();
  }

  /// A mesh of the given triangles (9 floats each) on node, in the scene's
  /// Mesh list, its collision flag as given.
  MRV2::Mesh* AddMesh(MRV2::Node* node, const std::vector<float>& triangles, bool collision = true) {
    SegmentData data;
    data.positions = triangles;
    for (size_t i = 0; i < triangles.size() / 3; ++i) data.faces.push_back(static_cast<int>(i));
    auto mesh = MakeMesh(core.get(), {data});
    Append(MRV2::Kind::Mesh, mesh.get());
    mesh->SetNode(node);
    mesh->SetMeshCollision(collision ? 1 : 0);
    return mesh.get();
  }

  /// A floor square of half-size h at height z, two triangles.
  static std::vector<float> Floor(float h, float z) {
    return {-h, -h, z, h, -h, z, h, h, z, -h, -h, z, h, h, z, -h, h, z};
  }

  /// A wall x = x0 across y in [-h, h], z in [-h, h].
  static std::vector<float> WallX(float x0, float h) {
    return {x0, -h, -h, x0, h, -h, x0, h, h, x0, -h, -h, x0, h, h, x0, -h, h};
  }

  /// A walking body at (x, y, z) on a sphere of radius r; made current.
  MRV2::PhysicsImp* AddBody(float x, float y, float z, float r, bool withFrame = true) {
    bodyNode = AddNode(x, y, z, withFrame);
    auto mesh = Make<MRV2::Mesh>(core.get());
    Append(MRV2::Kind::Mesh, mesh.get());
    auto sphere = Make<MRV2::PrimitiveSphere>(core.get());
    sphere->SetRadius(r);
    mesh->SetBoundingSphere(sphere.get());
    mesh->SetNode(bodyNode);
    auto physics = Make<MRV2::Physics>(core.get());
    mesh->SetAttachment(1, physics.get());
    physics->SetNode(bodyNode);
    scene->SetCurrentPhysics(physics.get());
    bodyMesh = mesh.get();
    return static_cast<MRV2::PhysicsImp*>(physics.get());
  }

  /// The body node's world position.
  MRV2::Vector3 BodyPosition() const {
    const float* w = bodyNode->GetWorldMatrixData();
    return {w[12], w[13], w[14]};
  }

  void Append(int kind, MRV2::Element* element) {
    MRV2::Iterator* list = scene->GetList(kind, MRV2::IteratorType::Edit);
    list->Append(element);
    scene->ReleaseList(kind, &list);
  }

  PhysicsCore core;
  MRV2::Ref<MRV2::SceneGraph> scene;
  MRV2::Ref<MRV2::Node> root;
  MRV2::Node* bodyNode = nullptr;
  MRV2::Mesh* bodyMesh = nullptr;
};

}  // namespace MRV2Test
