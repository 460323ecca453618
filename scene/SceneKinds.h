#pragma once

namespace MRV2 {

struct CreatorTable;

/// Adds the scene library's kinds to a creator table: the scene graph,
/// nodes, matrices, quaternions, translations, animations and the
/// interpolation manager; materials, textures, lights, viewports, cameras
/// with their frames, node distance events and bitmaps.
void RegisterSceneKinds(CreatorTable& table);

}  // namespace MRV2
