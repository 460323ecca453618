#pragma once

#include <cstdint>

#include "core/Element.h"
#include "scene/SceneFwd.h"

namespace MRV2 {

/// The scene (kind 23). It owns one list of elements per kind (0-181),
/// names the scene root, the current viewport, camera and walking physics,
/// keeps the options that steer saving and idling, reports long operations
/// through a progress callback and advances the whole scene once per frame.
/// The Core's kind-23 instance is the displayed scene; further graphs load
/// files in the background, levels of detail, external content and imports.
/// Answers ClassVersion (42), Crunch (6) and IO (13).
///
/// Used by one thread at a time: the displayed scene on the engine thread,
/// a background graph on the thread that loads it until it is handed over.
///
/// Kind lists hold counted references; an element normally lives because
/// its kind list (and its owners) reference it. List iterator types are
/// those of ElementContainer::GetIterator (1 read, 2 edit, 3 replace, 5
/// empty); every iterator obtained is given back with ReleaseList of the
/// same kind.
class SceneGraph : public Element {
public:
  static constexpr int kKind = Kind::SceneGraph;
  /// Number of kind lists (kinds 0-181).
  static constexpr int kKindListCount = 182;

  /// The file the graph loads from, or null.
  virtual const char* GetFileName() = 0;
  /// Stores a copy (null clears it). 0, 1 when no copy can be made.
  virtual int SetFileName(const char* path) = 0;
  /// The file Save writes, or null.
  virtual const char* GetSaveFileName() = 0;
  /// Stores path and proves that a file can be written there without
  /// touching an existing file at path. 0 writable; 25 not writable; 1 when
  /// the file services cannot be had, and for a null path (which clears
  /// the name).
  virtual int SetSaveFileName(const char* path) = 0;
  /// Reads the scene file named by GetFileName into the emptied graph:
  /// the scene record, then the bitmaps' pixels from their entries (a
  /// missing entry leaves a bitmap without pixels; external bitmaps are
  /// asked of the displayed scene's request handler), the plans built. 0,
  /// or 1 with an empty graph, also for a file that would cost more than
  /// one load's budget (what it unpacks, makes, decodes and builds; see
  /// core/LoadLimits.h), a node tree deeper than 4,096 nodes, or when
  /// memory runs out. Runs on the thread that owns the graph.
  virtual int Load() = 0;
  /// Writes the scene to GetSaveFileName: the scene record, the bitmaps
  /// and the File elements' files. The file is written beside the target
  /// and replaces it only when everything was written, so a failed save
  /// keeps the old file. The graph is empty afterwards whatever the
  /// outcome. 0 or 1, also when memory runs out.
  virtual int Save() = 0;
  /// Empties the scene and resets the saved settings. 0.
  virtual int CleanUp() = 0;
  /// The sub-scene whose file name has the same file-name part as path
  /// (caseless, folders ignored), or null.
  virtual SceneGraph* FindSubScene(const char* path) = 0;
  /// Keeps graph in the sub-scene list (kind 23) unless it is there. 0.
  virtual int AddSubScene(SceneGraph* graph) = 0;
  /// Loads the file at path into a new graph and merges it into this one;
  /// *rootOut receives the merged root. The result of loading (a load past
  /// its limits counts as past this graph's too).
  virtual int ImportScene(const char* path, Node** rootOut) = 0;
  /// Merges source into this scene: copy nonzero clones source's node tree
  /// and instances its meshes, cameras, lights and levels of detail (sharing
  /// their data); copy zero adopts source's root and lists. *rootOut
  /// receives the (cloned) root. 0; 1 when memory ran out, *rootOut null
  /// (a copy made so far is taken out again as far as memory lets).
  virtual int MergeScene(SceneGraph* source, int copy, Node** rootOut) = 0;
  /// True and *out set for a known option id.
  virtual bool GetIntegerOption(int id, int* out) = 0;
  /// True for a settable option id (2, 3, 5, 8-14).
  virtual bool SetIntegerOption(int id, int value) = 0;
  /// True and *out set for ids 1-5 (save tolerances).
  virtual bool GetFloatOption(int id, float* out) = 0;
  virtual bool SetFloatOption(int id, float value) = 0;
  /// The progress callback and its user value (null, 0 when none).
  virtual int GetProgressCallback(ProgressCallback* out, intptr_t* userData) = 0;
  /// A null callback reports nothing. 0.
  virtual int SetProgressCallback(ProgressCallback callback, intptr_t userData) = 0;
  /// The handler asked for bitmaps and level-of-detail files kept outside
  /// the scene file, and its user value.
  virtual int GetBitmapRequestHandler(ResourceRequestHandler* out, intptr_t* userData) = 0;
  virtual int SetBitmapRequestHandler(ResourceRequestHandler handler, intptr_t userData) = 0;
  /// The last preset given to SetCompressionLevel (1 initially).
  virtual int GetCompressionLevel() = 0;
  /// Stores preset and, for 0-3, sets the dedupe depth, save tolerances and
  /// optimiser options that belong to it. 0.
  virtual int SetCompressionLevel(int preset) = 0;
  /// The root node, or null. No reference added.
  virtual Node* GetSceneRoot() = 0;
  /// References the new root, releases the old one. 0.
  virtual int SetSceneRoot(Node* node) = 0;
  /// The viewport the renderer draws, or null.
  virtual Viewport* GetCurrentViewport() = 0;
  /// Stores the viewport without a reference (it stays current only while
  /// it is in the Viewport list). 0.
  virtual int SetCurrentViewport(Viewport* viewport) = 0;
  /// The camera the scene is seen through, or null.
  virtual Camera* GetCurrentCamera() = 0;
  /// Moves the input listener from the old camera to the new one and
  /// stores it without a reference (it stays current only while it is in
  /// the Camera list). 0.
  virtual int SetCurrentCamera(Camera* camera) = 0;
  /// The walking physics stepped every frame, or null.
  virtual Physics* GetCurrentPhysics() = 0;
  /// 1 (nothing changed) for a physics without a node; otherwise references
  /// the new one, releases the old one, 0.
  virtual int SetCurrentPhysics(Physics* physics) = 0;
  /// Milliseconds of the current frame.
  virtual int GetTimeStep() = 0;
  virtual int SetTimeStep(int milliseconds) = 0;
  /// One frame: animations, node tree, group cache, interpolation, physics,
  /// network client, camera navigation and level-of-detail selection (at
  /// most about 10 ms), selection, with the four update-phase hooks between.
  /// 0.
  virtual int Update() = 0;
  /// Frames still to be drawn; 0 when the scene is idle.
  virtual int GetRedrawCount() = 0;
  /// The count becomes frames when frames is greater or the low byte of
  /// force is nonzero. 0.
  virtual int RequestRedraw(int frames, int force) = 0;
  /// An iterator over the kind list restricted by filter (whose reference
  /// passes with the call); null for a kind outside 0-181 or when the list
  /// cannot be made.
  virtual Iterator* GetFilteredList(int kind, int mode, ElementFilter* filter) = 0;
  /// An iterator over the kind list, made on first use; null for a kind
  /// outside 0-181, for type 5 (which empties the list) and when the list
  /// cannot be made.
  virtual Iterator* GetList(int kind, int mode) = 0;
  /// Gives an iterator of that kind list back and sets *slot to null. 0.
  virtual int ReleaseList(int kind, Iterator** slot) = 0;
  /// An iterator over the update-phase list 0-3 (made on first use); null
  /// otherwise.
  virtual Iterator* GetUpdateList(int phase, int mode) = 0;
  virtual int ReleaseUpdateList(int phase, Iterator** slot) = 0;
  /// The first element of the kind whose name matches pattern ('*' any run,
  /// caseless), or null (also for a null pattern).
  virtual Element* FindByName(int kind, const char* pattern) = 0;
  /// Appends every match to out. 0.
  virtual int FindAllByName(int kind, const char* pattern, Iterator* out) = 0;
  /// A new element of the kind, given the defaults of its kind, named and
  /// kept in its kind list (which holds its reference); null when it cannot
  /// be made.
  virtual Element* CreateElement(int kind, const char* name) = 0;
  /// Takes the element, and what hangs on it, out of the scene. 0.
  virtual int DestroyElement(Element* element) = 0;
  /// Removes the elements attached to node and node itself (not its
  /// children). 0; 1 for a null node or without a Node list.
  virtual int RemoveNode(Node* node) = 0;
  /// Detaches node and removes it with all its descendants. RemoveNode's
  /// result for node. Each kind list the removals touch is edited once, when
  /// the call ends (as for every Remove... call; nested ones join it), so a
  /// large tree costs time in proportion to its size.
  virtual int RemoveNodeTree(Node* node) = 0;
  /// For records that make elements of their own while they are read: takes
  /// count from what the load being read may still create. True when it
  /// could; false when the load is, then or before, beyond its limits (the
  /// record should then fail). Each load starts its budget afresh.
  virtual bool ChargeLoadElements(uint32_t count) = 0;
  /// Marks the load being read as beyond its limits (a record holds more than
  /// its kind allows); the load then fails.
  virtual void SetLoadOverLimit() = 0;
  /// Opens a removal round: the Remove... calls made until the matching
  /// EndRemovals join it, and each kind list they touch is edited once, when
  /// the outermost round ends, so removing many nodes one by one costs time
  /// in proportion to their number. Rounds nest. 0.
  virtual int BeginRemovals() = 0;
  /// Closes the round BeginRemovals opened; the outermost makes every
  /// removal gathered. 0; 1 when no round is open.
  virtual int EndRemovals() = 0;
  /// 0 found and removed, 1 not found.
  virtual int RemoveMesh(Mesh* mesh) = 0;
  /// Clears the current camera when it is this one; removes the camera with
  /// its node and target node. 0 found, 1 not found.
  virtual int RemoveCamera(Camera* camera) = 0;
  /// 0; 1 when null or the list is missing.
  virtual int RemoveLight(Light* light) = 0;
  /// Clears the current viewport when it is this one. 0.
  virtual int RemoveViewport(Viewport* viewport) = 0;
  /// Unloads the level and removes the object. 0 found, 1 not found.
  virtual int RemoveLOD(DiscreteLOD* lod) = 0;
  /// Clears it from every node that uses it. 0.
  virtual int RemoveAnimation(Animation* animation) = 0;
  virtual int RemovePlayer(Player* player) = 0;
  /// Unlinks the tool from its node. 0.
  virtual int RemovePlanTool(BPlanTool* planTool) = 0;
  /// The element's position in the list of its kind; -1 when absent or
  /// null. The list is searched from its front, so that an element costs
  /// as many steps as its position (an element listed twice answers its
  /// first position).
  virtual int GetElementIndex(Element* element) = 0;
  /// As GetElementIndex, the list searched from its end: for an element
  /// the caller has just made or merged, which stands there, found in as
  /// many steps as elements follow it, without first reading the list
  /// grown by the addition whole (an element listed twice answers its
  /// later position).
  virtual int GetAppendedElementIndex(Element* element) = 0;
};

/// Keeps a removal round of a scene (may be null; must outlive the scope)
/// open for its scope.
class ScopedRemovals {
public:
  explicit ScopedRemovals(SceneGraph* scene) : mScene(scene) {
    if (mScene) mScene->BeginRemovals();
  }
  ~ScopedRemovals() {
    if (mScene) mScene->EndRemovals();
  }
  ScopedRemovals(const ScopedRemovals&) = delete;
  ScopedRemovals& operator=(const ScopedRemovals&) = delete;

private:
  SceneGraph* mScene;
};

}  // namespace MRV2
