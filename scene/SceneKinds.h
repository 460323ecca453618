#pragma once

namespace MRV2 {

struct CreatorTable;

/// Adds the scene library's kinds to a creator table: the scene graph,
/// nodes, matrices, quaternions, translations, animations and the
/// interpolation manager; materials, textures, lights, viewports, cameras
/// with their frames, and node distance events; meshes, mesh frames, face
/// and vertex segments, texture fragments, the five vertex and face arrays,
/// bounding spheres, files, waves and bitmaps; levels of detail with their
/// ranges, the scene optimiser and text bitmaps.
void RegisterSceneKinds(CreatorTable& table);

}  // namespace MRV2
