#pragma once

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/Crunch.h"
#include "core/IO.h"
#include "core/LoadBudget.h"
#include "core/OwnerThread.h"
#include "core/PageMemory.h"
#include "scene/ClassVersion.h"
#include "scene/SceneGraph.h"

namespace MRV2 {

class Archive;
class BesideFiles;
class String;
class StringUtil;

class SceneGraphImp final : public ElementBase<SceneGraph>, public ClassVersion, public Crunch, public IO {
public:
  /// The integer options.
  enum Option : int {
    kTimeBeforeIdle = 2,
    kKeptValue = 3,
    kDedupeDepth = 5,
    kLoadSaveState = 8,
    kOptimiser1 = 9,
    kOptimiser2 = 10,
    kElapsedTime = 11,
    kDropLevelsOfDetail = 12,
    kSceneChanged = 13,
    kLastRedrawTime = 14,
    kRecordMinorVersion = 15,
  };
  /// Number of update-phase lists.
  static constexpr int kUpdatePhaseCount = 4;
  /// Level-of-detail selection gives up after this many milliseconds.
  static constexpr int kLevelOfDetailBudgetMs = 10;
  static constexpr int kDefaultDedupeDepth = 1000;

  explicit SceneGraphImp(Core* core);

  /// Acquires the text service, the group cache and the interpolation
  /// manager and makes the scratch String and the list tables. 1 when a
  /// table cannot be allocated.
  int Init() override;
  /// Empties the scene, releases what Init acquired and clears the Core's
  /// kind-23 entry when it is this graph. 0.
  int Destroy() override;
  int GetKind() override { return Kind::SceneGraph; }
  void* GetInterface(int id) override;

  const char* GetFileName() override;
  int SetFileName(const char* path) override;
  const char* GetSaveFileName() override;
  int SetSaveFileName(const char* path) override;
  int Load() override;
  int Save() override;
  int CleanUp() override;
  SceneGraph* FindSubScene(const char* path) override;
  int AddSubScene(SceneGraph* graph) override;
  int ImportScene(const char* path, Node** rootOut) override;
  int MergeScene(SceneGraph* source, int copy, Node** rootOut) override;
  bool GetIntegerOption(int id, int* out) override;
  bool SetIntegerOption(int id, int value) override;
  bool GetFloatOption(int id, float* out) override;
  bool SetFloatOption(int id, float value) override;
  int GetProgressCallback(ProgressCallback* out, intptr_t* userData) override;
  int SetProgressCallback(ProgressCallback callback, intptr_t userData) override;
  int GetBitmapRequestHandler(ResourceRequestHandler* out, intptr_t* userData) override;
  int SetBitmapRequestHandler(ResourceRequestHandler handler, intptr_t userData) override;
  int GetCompressionLevel() override { return mCompressionPreset; }
  int SetCompressionLevel(int preset) override;
  Node* GetSceneRoot() override { return mSceneRoot; }
  int SetSceneRoot(Node* node) override;
  Viewport* GetCurrentViewport() override { return mCurrentViewport; }
  int SetCurrentViewport(Viewport* viewport) override;
  Camera* GetCurrentCamera() override { return mCurrentCamera; }
  int SetCurrentCamera(Camera* camera) override;
  Physics* GetCurrentPhysics() override { return mCurrentPhysics; }
  int SetCurrentPhysics(Physics* physics) override;
  int GetTimeStep() override { return mTimeStep; }
  int SetTimeStep(int milliseconds) override;
  int Update() override;
  int GetRedrawCount() override { return mRedrawCount; }
  int RequestRedraw(int frames, int force) override;
  Iterator* GetFilteredList(int kind, int mode, ElementFilter* filter) override;
  Iterator* GetList(int kind, int mode) override;
  int ReleaseList(int kind, Iterator** slot) override;
  Iterator* GetUpdateList(int phase, int mode) override;
  int ReleaseUpdateList(int phase, Iterator** slot) override;
  Element* FindByName(int kind, const char* pattern) override;
  int FindAllByName(int kind, const char* pattern, Iterator* out) override;
  Element* CreateElement(int kind, const char* name) override;
  int DestroyElement(Element* element) override;
  int RemoveNode(Node* node) override;
  int RemoveNodeTree(Node* node) override;
  bool ChargeLoadElements(uint32_t count) override;
  void SetLoadOverLimit() override;
  int BeginRemovals() override;
  int EndRemovals() override;
  int RemoveMesh(Mesh* mesh) override;
  int RemoveCamera(Camera* camera) override;
  int RemoveLight(Light* light) override;
  int RemoveViewport(Viewport* viewport) override;
  int RemoveLOD(DiscreteLOD* lod) override;
  int RemoveAnimation(Animation* animation) override;
  int RemovePlayer(Player* player) override;
  int RemovePlanTool(BPlanTool* planTool) override;
  int GetElementIndex(Element* element) override;
  int GetAppendedElementIndex(Element* element) override;

  // ClassVersion.
  uint16_t GetMajorVersion() override { return mVersionMajor; }
  void SetMajorVersion(uint16_t version) override { mVersionMajor = version; }
  uint16_t GetMinorVersion() override { return mVersionMinor; }
  void SetMinorVersion(uint16_t version) override { mVersionMinor = version; }

  // Crunch: the saving and loading passes over the whole scene.

  /// Prepares the scene for writing (the pass argument is not used):
  /// unbuilds plan tools, runs one frame, unloads downloaded content and
  /// levels, optimises texture coordinates, registers every element the
  /// scene reaches in its kind list, shares equal elements, turns references
  /// into save indices, stores exact matrices as quaternion and translation
  /// pairs and shrinks the storage formats of arrays. Destructive: the scene
  /// is fit only to be written afterwards. 0.
  int CrunchPass(SceneGraph* scene, int pass) override;
  /// After a record was read: pass 0 widens the arrays, rebuilds the
  /// matrices and resolves references; pass 1 (after the bitmaps have their
  /// pixels) finishes meshes, textures and plan tools, picks the current
  /// camera and physics and empties the lists only the file needed. Other
  /// passes do nothing. 0.
  int Decrunch(SceneGraph* scene, int pass) override;
  int GetSaveIndex() override { return mSaveIndex; }
  void SetSaveIndex(int index) override { mSaveIndex = index; }
  /// Graphs are never equal: 1.
  int Compare(Element*) override { return 1; }

  /// Reads a scene record into this (emptied) graph: the header, then each
  /// section's elements into their kind lists, one at a time (a section
  /// ends at its first record that does not read whole). 0; 1 when the
  /// stream is in error, the magic or version is wrong, the record is
  /// damaged (a section end outside the stream or before its own header, a
  /// count the section cannot hold, a record ending before its end tag), or
  /// its sections would make more elements than one load may.
  int Read(Stream* stream, SceneGraph* scene) override;
  /// Lowers what one load may create, resolve and nest below LoadLimits'
  /// caps (the next load or Read starts counting afresh).
  void SetLoadLimits(uint32_t elements, uint32_t references, int nodeDepth);
  /// Lowers the pixel memory one load's images may take below
  /// LoadLimits::kPixelBytes.
  void SetLoadImageLimit(int64_t bytes) { mLoadBudget.SetCap(LoadBudget::kPixelBytes, bytes); }
  /// Lowers the bytes the record and each image entry of a load may state
  /// below LoadLimits::kEntryBytes.
  void SetLoadEntryLimit(int64_t bytes) { mLoadEntryByteLimit = bytes; }
  /// The budget of this graph's loads: the one being read, or the last.
  /// Its caps (which callers may lower) hold for every load; each load
  /// starts it afresh. A load of a file makes it the current one of its
  /// thread (LoadBudget::Current) while it runs, so that the plans built
  /// from the file charge it too.
  LoadBudget& GetLoadBudget() { return mLoadBudget; }
  /// Loads the file (Load) as one of the files a page loads besides its
  /// own scene (a level's, a node's external content): the load may take
  /// no more memory than is left of page's total, and what it took (its
  /// budget's kLoadBytes) stays charged to the total until this graph is
  /// emptied (CleanUp, also by the next load) or goes. A load the total
  /// cannot hold fails as one beyond the load limits and keeps nothing of
  /// it. Without a page, Load. Load's answer.
  int LoadWithinPage(const std::shared_ptr<PageMemory>& page);
  /// The bytes this graph holds of a page's total (0 when none).
  int64_t PageCharge() const { return mPageCharge.Bytes(); }
  /// True when the current load went past one of its limits: a cap of its
  /// budget (elements, references, bytes unpacked, pixel memory, what its
  /// plans build) ran out, a node tree is deeper than allowed, its record
  /// or an image entry states more bytes than allowed, or memory for it
  /// could not be had. Never for a load that was stopped.
  bool LoadOverLimit();
  /// True when the current or last load was stopped (LoadBudget::Stopped):
  /// it failed as a cancelled load does, keeping nothing, and is neither
  /// damaged nor past its limits.
  bool LoadStopped() const { return mLoadBudget.WasStopped(); }
  /// True when the last Save failed because memory ran out (the target
  /// kept as it was, the graph emptied as far as memory let).
  bool SaveRanOutOfMemory() const { return mSaveOutOfMemory; }
  /// As SetSaveFileName, for a name the user gave a program on its command
  /// line: Save then replaces whatever plain file stands at path and this
  /// process may write, where a page's save (SetSaveFileName) replaces only
  /// a scene archive. The next SetSaveFileName takes this back. Never for a
  /// name a page chose. 0 writable; 25 not writable; 1 as SetSaveFileName.
  int SetUserSaveFileName(const char* path);
  /// Takes the graph off the engine's input (made before it is loaded on a
  /// thread other than the engine's): its current camera leaves the input
  /// manager's listeners, and SetCurrentCamera only records the camera
  /// until AttachInput. A graph starts attached, on the thread that made
  /// it. Any thread that holds the graph alone, or the engine thread.
  void DetachInput();
  /// Puts the graph on the engine's input as it is shown, on the engine
  /// thread, which becomes the only thread that may ask it to redraw: its
  /// current camera joins the input manager's listeners (unless it was
  /// attached already), as SetCurrentCamera's does from then on.
  void AttachInput();
  bool InputAttached() const { return mInputAttached; }
  /// Walks of whole kind lists that removals made since the graph was made:
  /// one when a removal round first touches a list, one when it takes the
  /// gathered entries out. Tearing down many elements in one round walks
  /// each list a few times, however many there are.
  int64_t RemovalListWalks() const { return mRemovalListWalks; }
  /// Writes the crunched graph as a scene record. 0; the stream's error, or
  /// 1 when an element's record could not be written or a kind's elements
  /// are stored in more than one format.
  int Write(Stream* stream, SceneGraph* scene) override;

  /// Kind-wide steps of the passes. CrunchKind runs an element pass over the
  /// kind list (elements appended meanwhile included), numbering the kept
  /// elements and removing those that asked to be dropped.
  void CrunchKind(int kind, int pass);
  /// Every element's save index becomes its list position.
  void AssignSaveIndices(int kind);
  /// With a dedupe depth: removes every element equal to an earlier one,
  /// which gives it its save index.
  void MergeDuplicates(int kind);
  /// The decrunch pass for every element of the kind list, in order.
  void DecrunchKind(int kind, int pass);
  /// Matrices stored as Quaternion and Translation pairs by the last crunch.
  int GetExactMatrixCount() const { return mExactMatrixCount; }

  // Direct operations that elements call during the saving and loading
  // passes.

  /// Registers *slot for a save (nothing for null, for an element without
  /// Crunch or one already registered): empty containers, and with share
  /// empty Strings, are released and *slot set to null; with share an equal
  /// registered element may replace *slot; otherwise the element gets the
  /// next save index and is appended to its kind list. 0.
  int RegisterElement(int kind, Element** slot, int share);
  /// RegisterElement for a typed member.
  template <class T>
  int RegisterSlot(int kind, T** slot, int share) {
    Element* element = *slot;
    int result = RegisterElement(kind, &element, share);
    *slot = static_cast<T*>(element);
    return result;
  }
  /// Registers every unregistered entry of container (their kind is that
  /// of the first non-null entry); with share an entry equal to a registered
  /// element is replaced by it. 0.
  int RegisterContainerEntries(ElementContainer* container, int share);
  /// The element at index in the kind list; null for -1, an index past the
  /// end or a list that cannot be made.
  Element* FindBySaveIndex(int kind, int index);
  /// Resolves the saved index list of container containerIndex (at most
  /// count entries): Matrix references become private copies, Node
  /// references become children of owner, other kinds the elements (null
  /// for indices that name none). The result replaces target's content when
  /// target is given. Entries and copies count against the load's budgets;
  /// once one runs out nothing more is resolved. Hanging a child with
  /// children below owner walks owner's ancestors: each walk counts against
  /// the reference budget, and an owner deeper than a loaded tree may be
  /// marks the load as over its limits instead.
  void ResolveReferenceList(ElementContainer* target, int kind, int containerIndex, int count, Element* owner);
  /// Replaces *slot by the most recent equal element among the last
  /// dedupe-depth entries of the kind list. 0 when *slot was kept or
  /// replaced that way; 1 when nothing matched (or sharing is off).
  int ShareEqualElement(int kind, Element** slot);
  /// The most recent equal entry among the last dedupe-depth entries of the
  /// kind list, else element itself.
  Element* FindEqualElement(int kind, Element* element);
  /// Keeps only the first entry of a container whose entries all hold the
  /// same content.
  void CollapseUniformContainer(ElementContainer* container);
  /// Reports text to the progress callback, when there is one.
  void ReportProgress(const char* text);
  /// SetSaveFileName and SetUserSaveFileName: userNamed lets Save replace
  /// any file at path.
  int ChooseSaveFileName(const char* path, bool userNamed);
  /// Makes the first Mesh with a walking physics and a node give that
  /// physics its node and become current, when no physics is current.
  /// Meshes already searched without a current physics since are not
  /// searched again: a mesh gets its walking body and its node as it is
  /// read, cloned or made, so only meshes appended since can hold one, and
  /// any other change to the Mesh list, or to the current physics, makes
  /// the next search start from the first mesh.
  void ChoosePhysicsFromMeshes();
  /// Gives target a new walking body with source's parameters, bound to
  /// node, when source has one.
  void ClonePhysics(Mesh* source, Mesh* target, Node* node);
  /// The kind list, made on first use; null outside 0-181 or when it cannot
  /// be made. No reference added.
  ElementContainer* KindList(int kind);

  // The page's total of merged content: levels of detail and external
  // content are merged into the shown scene as copies, each charged the
  // pieces it brings (CopyPieces of its scene) against the total
  // (LoadLimits::kPageMergedPieces). A merged root holds its charge until it
  // leaves the scene; CleanUp forgets every charge.

  /// Pieces a copy of this graph brings into another: its nodes and the
  /// meshes, cameras, lights and levels of detail on them, as many as its
  /// lists hold (a copy takes those of the tree under the root).
  int64_t CopyPieces();
  /// Pieces charged to merged roots that are still in the scene.
  int64_t MergedPieces() const { return mMergedPieces; }
  /// The total (LoadLimits::kPageMergedPieces until set; negative counts as
  /// 0).
  int64_t MergedPiecesCap() const { return mMergedPiecesCap; }
  void SetMergedPiecesCap(int64_t cap) { mMergedPiecesCap = cap < 0 ? 0 : cap; }
  /// Whether pieces more fit in the total once freed pieces charged now
  /// (those of content the caller takes out for them) are given back.
  bool MergedPiecesFit(int64_t pieces, int64_t freed) const;
  /// Charges pieces to root, a merged copy's root in this scene. False,
  /// nothing charged, when memory for the charge could not be had.
  bool ChargeMergedRoot(Node* root, int64_t pieces) noexcept;
  /// The kinds whose lists a copying merge appends to, nodes first.
  static constexpr int kCopiedKinds[] = {Kind::Node, Kind::Mesh, Kind::Camera, Kind::Light, Kind::DiscreteLOD};
  /// How long those lists are before a merge.
  struct CopyMarks {
    int64_t count[std::size(kCopiedKinds)] = {};
  };
  CopyMarks MarkCopy();
  /// Takes what a copying merge appended past marks (MarkCopy before it)
  /// out of the scene again, as far as memory lets: what cannot be taken
  /// out stays apart from the scene's tree until the scene is emptied.
  void TakeOutCopy(const CopyMarks& marks) noexcept;
  /// Pieces charged to the merged roots in the trees below node (node's
  /// own charge not counted). A walk of those trees; 0 at once without
  /// charges.
  int64_t MergedPiecesBelow(Node* node);
  /// Pieces charged to node itself as a merged root (0 when it is none).
  int64_t MergedChargeOf(Node* node) const;

private:
  ~SceneGraphImp() override = default;

  /// Runs update phase 0-3.
  void RunUpdatePhase(int phase);
  /// Level-of-detail selection for the current camera within the budget.
  void SelectLevelsOfDetail();
  /// Takes the first entry of the kind list that is element out of the
  /// list; within a removal round (RemovalRound) the entry goes when the
  /// round ends, though ListHolds no longer counts it at once. True when
  /// found.
  bool RemoveFromList(int kind, Element* element);
  /// True when the kind list holds element (less the entries taken out by
  /// the running removal round).
  bool ListHolds(int kind, Element* element);

  /// The entries one removal round takes out of one kind list.
  struct PendingRemovals {
    int kind = 0;
    /// Entries per element the list holds, less those taken out.
    std::unordered_map<Element*, int> held;
    /// Entries per element to take out when the round ends.
    std::unordered_map<Element*, int> removed;
    int removedCount = 0;
  };
  /// Keeps a removal round open for its scope. Every Remove... operation
  /// opens one; nested ones join the outermost, whose end takes every
  /// gathered entry out in one edit pass per kind list. Anyone else who asks
  /// for a kind list meanwhile gets it with its removals already made.
  class RemovalRound {
  public:
    explicit RemovalRound(SceneGraphImp* graph) : mGraph(graph) { ++graph->mRemovalDepth; }
    ~RemovalRound() { mGraph->EndRound(); }
    RemovalRound(const RemovalRound&) = delete;
    RemovalRound& operator=(const RemovalRound&) = delete;

  private:
    SceneGraphImp* mGraph;
  };
  /// The running round's entry for a kind list, made (with one walk of the
  /// list) on first use.
  PendingRemovals& RemovalsOf(int kind);
  /// Makes the pending removals from one kind list now and forgets what
  /// the round knew about it. Throws std::bad_alloc, the list and the
  /// removals as they were, when memory for it runs out.
  void ApplyRemovals(int kind);
  /// Forgets the pending removals from one kind list, which is being
  /// emptied. Allocates nothing.
  void DiscardRemovals(int kind);
  /// Closes one level of removal rounds; the outermost makes every removal
  /// gathered. Throws nothing: removals memory runs out for wait, pending,
  /// for the next round, any walk of their lists or the lists' emptying,
  /// and a load or save under way fails.
  void EndRound() noexcept;
  /// Makes every pending removal. Throws std::bad_alloc, the lists and the
  /// removals as they were, when memory for it runs out; a list that cannot
  /// be edited keeps its removals pending.
  void FinishRemovals();
  /// One edit pass over the kind list taking out the gathered entries; the
  /// list's references to them move to released, which has room for them.
  /// False, nothing taken out, when the list cannot be edited for want of
  /// memory.
  bool TakeOutEntries(PendingRemovals& pending, std::vector<Ref<Element>>* released);
  /// Appends element to the kind list, leaving every entry where it was.
  /// 0, 1 when the list cannot be had.
  int AppendToList(int kind, Element* element);
  /// Gives back the charge of node, a merged root leaving the scene.
  void CreditMergedRoot(Node* node);
  /// Makes a current physics of the first mesh among added (appended to the
  /// Mesh list by a merge that found meshesBefore there), as
  /// ChoosePhysicsFromMeshes would over the whole list.
  void ChoosePhysicsAmong(const std::vector<Mesh*>& added, int64_t meshesBefore);
  /// Entries of the kind list (0 when it was never made), without walking it.
  int64_t ListCount(int kind);
  /// Clears the current camera or viewport when it is no longer in its
  /// list.
  void DropStaleCurrentElements(int kind);
  /// Takes from (when not null) out of the input manager's listeners and
  /// appends to (when not null).
  void MoveInputListener(Camera* from, Camera* to);
  /// Resets the fields CleanUp resets.
  void ResetSavedSettings();
  /// Copies source's node tree and instances its attached elements; the
  /// meshes made are appended to added.
  Node* CloneSceneTree(SceneGraph* source, std::vector<Mesh*>* added);
  /// Adopts source's root and lists element by element; the meshes adopted
  /// are appended to added.
  Node* AdoptSceneLists(SceneGraph* source, std::vector<Mesh*>* added);
  /// Gives target source's MeshFrames: shared, or for world-space geometry
  /// new frames and segments whose vertex blocks are placed by the clones
  /// (cloneFor maps a source node to its clone, or null).
  template <class CloneFor>
  void InstanceMeshFrames(Mesh* source, Mesh* target, const CloneFor& cloneFor);
  /// The elements of the kind list, each held for the caller.
  std::vector<Ref<Element>> Snapshot(int kind);
  /// A node of that name under the root, for an element created with it.
  Node* CreateCarrierNode(const char* name);
  /// The scene file's part of Load: the archive, the scene record, the
  /// loading passes and the bitmaps. 0 or 1.
  int ReadSceneFile();
  /// The scene file's part of Save: the saving passes, the archive and its
  /// entries, written to a temporary file in the target's folder that
  /// replaces the target only when everything was written, together with
  /// the image files beside it. Only a missing file or a scene archive is
  /// replaced. 0 or 1.
  int WriteSceneFile();
  /// Writes the archive's entries: the scene record, the bitmaps and the
  /// external files; image files beside the scene are started in beside.
  /// 0 or 1.
  int WriteArchiveEntries(Archive* archive, const std::string& saveFile, BesideFiles* beside);
  /// The bitmaps of the Bitmap list into the archive, or as image files
  /// started in beside. 0 or 1.
  int WriteBitmaps(Archive* archive, const std::string& saveFile, BesideFiles* beside);
  /// The File list's files into the archive. 0 or 1.
  int WriteExternalFiles(Archive* archive);
  /// Gives the bitmaps of the Bitmap list their pixels from the archive, or
  /// asks the displayed scene's request handler for external ones. Every
  /// image entry's size is read from its headers first; each entry is
  /// decoded once, the other bitmaps naming it get copies. 0; 1 for a null
  /// list entry, for an entry the archive lists but cannot read, and (with
  /// the load over its limit, nothing decoded) when the images would take
  /// more pixel memory than the load may.
  int ReadBitmaps(Archive* archive);
  /// Sets an element's save index and remembers it, so CleanUp can give
  /// every element touched by a crunch its -1 back.
  void SetIndexOf(Element* element, int index);
  /// Makes and reads a section's elements one at a time, stopping at the
  /// first record that does not read whole or ends past end; the kind list
  /// then holds the elements read whole. An element that cannot be made,
  /// or has no IO, leaves the list as it was. False when the texts of a
  /// probe took the load past its element budget.
  bool ReadSectionElements(Stream* stream, int kind, int variant, uint32_t count, int64_t end);
  /// Replaces the content of the kind list. False when it cannot be had.
  bool ReplaceList(int kind, const std::vector<Ref<Element>>& elements);
  /// Writes one section when the kind has elements of the variant. 0 (also
  /// for an empty section), 1 when a record failed.
  int WriteSection(Stream* stream, int id);
  /// Matrix stages of the crunch: pass one orders exact matrices first;
  /// pass two turns them into Quaternion and Translation pairs.
  void CrunchMatricesPassOne();
  void CrunchMatricesPassTwo();
  /// Array stages of the crunch: the compact storage formats.
  void CrunchArrays();
  /// Gives every element of a kind with several storage formats the same
  /// one (format 0 when they differ).
  void UnifyVariants(int kind);
  /// Decrunch pass 0's matrix stage: rebuilds the pairs as matrices in
  /// front of the Matrix list.
  void DecrunchMatrices();

  /// Reads the scene file's archive: the record, the plans built from it
  /// and the image entries, charged to the load's budget. 0 or 1.
  int ReadArchive(Archive* archive);
  /// Takes count of an item from the load's budget. False, marking the load
  /// as over its limits, when less is left.
  bool ChargeLoad(LoadBudget::Item item, int64_t count) { return mLoadBudget.Take(item, count); }
  /// True when every node tree is at most the allowed depth (an iterative
  /// walk down from every node without a parent).
  bool NodeTreesWithinDepth();

  ElementContainer** mKindLists = nullptr;
  ElementContainer** mUpdateLists = nullptr;
  StringUtil* mStringUtil = nullptr;
  String* mScratch = nullptr;
  Element* mGroupCache = nullptr;
  Element* mInterpolationManager = nullptr;
  uint16_t mVersionMajor = 0x200;
  uint16_t mVersionMinor = 0;
  int16_t mRecordMajor = 0;
  int16_t mRecordMinor = 0;
  uint32_t mReservedHeader[3] = {0, 0, 0x7FFFFFFF};
  uint8_t mReservedBlock[32] = {};
  int mRootIndex = -1;
  int mKeptValue = 0;
  int mTimeBeforeIdle = 0;
  int mCameraIndex = -1;
  int mReservedHeaderValue = -1;
  int mPhysicsNodeIndex = -1;
  int mDedupeDepth = kDefaultDedupeDepth;
  int mSaveIndex = -1;
  int mExactMatrixCount = 0;
  int mLoadSaveState = 0;
  bool mSaveOutOfMemory = false;
  // Set when memory ran out as a removal round ended (its removals wait).
  bool mRemovalsOutOfMemory = false;
  int mOptimiser1 = 1;
  int mOptimiser2 = 1;
  int mRedrawCount = 2;
  /// Whether SetCurrentCamera edits the input manager's listeners; the
  /// engine thread that showed the graph (AttachInput), none before.
  bool mInputAttached = true;
  OwnerThread mInputThread{false};
  int mLastRedrawTime = 0;
  int mElapsedTime = 0;
  int mTimeStep = 0;
  int mDropLevelsOfDetail = 0;
  int mSceneChanged = 1;
  float mSaveTolerances[5] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  int mCompressionPreset = 1;
  Node* mSceneRoot = nullptr;
  Camera* mCurrentCamera = nullptr;
  Viewport* mCurrentViewport = nullptr;
  String* mSaveFileName = nullptr;
  // Set by SetUserSaveFileName: Save may replace any file at the name.
  bool mUserSaveFileName = false;
  String* mFileName = nullptr;
  Physics* mCurrentPhysics = nullptr;
  int mNodeDepthLimit = LoadLimits::kNodeDepth;
  int64_t mLoadEntryByteLimit = LoadLimits::kEntryBytes;
  LoadBudget mLoadBudget;
  /// What the last load holds of its page's total (LoadWithinPage).
  PageMemory::Charge mPageCharge;
  /// A file is being loaded: its record read is part of that load.
  bool mReadingFile = false;
  /// Elements whose save index a crunch set (held until CleanUp).
  std::vector<Ref<Element>> mIndexed;
  /// Open removal rounds (nesting depth) and what the round gathered, one
  /// entry per kind list touched.
  int mRemovalDepth = 0;
  std::vector<PendingRemovals> mRemovals;
  int64_t mRemovalListWalks = 0;
  ProgressCallback mProgress = nullptr;
  intptr_t mProgressData = 0;
  ResourceRequestHandler mRequestHandler = nullptr;
  intptr_t mRequestData = 0;
  /// Leading meshes of the Mesh list known to hold no walking body with a
  /// node while no physics is current (see ChoosePhysicsFromMeshes).
  int64_t mMeshesWithoutBody = 0;
  /// The page's total of merged content: the charge of each merged root
  /// (held while charged), their sum and the cap.
  std::unordered_map<Node*, std::pair<Ref<Element>, int64_t>> mMergedCharges;
  int64_t mMergedPieces = 0;
  int64_t mMergedPiecesCap = LoadLimits::kPageMergedPieces;
};

/// The SceneGraphImp behind a scene graph, or null.
SceneGraphImp* SceneGraphImpOf(Element* element);

}  // namespace MRV2
