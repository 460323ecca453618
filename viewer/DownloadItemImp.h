#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/AtomicRefCount.h"
#include "viewer/DownloadItem.h"

namespace MRV2 {

class PageMemory;
class SceneGraph;
class String;

/// One download (kind 162). Its argument is the item's type: 0 a file only,
/// 1 a scene to show, 2 a resource of a scene, 3 a node's external content.
/// The reference count is atomic: the queue on the engine thread and the
/// downloader thread hold the item at once. Paths and requester are set
/// before the item is queued and only read afterwards, until the item is
/// handed over: the requester holds elements of the engine thread's, so
/// the handler on the engine thread clears it (or, when it cannot be
/// handed over, the downloader takes it), and the worker, which may drop
/// the item's last reference, never lets go of them.
class DownloadItemImp final : public ElementBase<DownloadItem>, public DownloadPaths, public DownloadItemLoad {
public:
  explicit DownloadItemImp(Core* core) : ElementBase(core) {}
  /// Releases URL, local path and requester. 0.
  int Destroy() override;
  int GetRefCount() override { return mRefs.Get(); }
  int AddRef() override { return mRefs.Add(); }
  int Release() override;
  int GetKind() override { return Kind::DownloadItem; }
  /// The type.
  int GetArgument() override { return mType; }
  /// Sets the type; 1.
  int SetArgument(int type) override {
    mType = type;
    return 1;
  }
  /// DownloadPaths (38), DownloadItemLoad (39).
  void* GetInterface(int id) override;

  InformationProbe* GetRequester() override { return mRequester; }
  void SetRequester(InformationProbe* requester) override;
  /// The state: the engine thread reads it under the queue's lock while
  /// the download worker sets it, so it is atomic.
  int GetState() override { return mState.load(); }
  void SetState(int state) override { mState.store(state); }
  bool IsNotCached() override { return mNotCached; }
  void SetNotCached(bool notCached) override { mNotCached = notCached; }
  bool IsReadInPlace() override { return mReadInPlace; }
  void SetReadInPlace(bool inPlace) override { mReadInPlace = inPlace; }

  int SetUrl(const char* url) override;
  const char* GetUrl() override;
  int SetLocalPath(const char* path) override;
  const char* GetLocalPath() override;

  /// Type 1 loads the scene and posts it to the engine thread; type 2 sends
  /// the item to the engine thread, which loads the resource; type 3 loads
  /// (or reuses) the node's content scene and sends the item; type 0 does
  /// nothing. A failed scene load fires "OnError". 0.
  int OnLoaded() override;

private:
  ~DownloadItemImp() override = default;
  int LoadSceneForShow();
  int HandOverResource();
  int LoadNodeContent();
  /// Sends msg with this item to the engine window, whose handler lets go
  /// of the requester; not served, the requester goes to the downloader,
  /// which lets it go once its worker was joined. Worker thread.
  void HandOver(uint32_t msg);

  AtomicRefCount mRefs;
  String* mUrl = nullptr;
  String* mLocalPath = nullptr;
  InformationProbe* mRequester = nullptr;
  std::atomic<int> mState{0};
  int mType = 0;
  bool mNotCached = true;
  bool mReadInPlace = false;
};

/// Loads the scene file at path into a new SceneGraph made current-ready
/// (first viewport, first camera); null after firing "OnError" with the
/// file's name when it cannot be loaded, null and silent when its load
/// was stopped (SceneGraphImp::LoadStopped). A file the page loads besides its
/// scene (a node's content) names the page's memory total: it loads
/// within what is left of it and stays charged while the scene is kept
/// (SceneGraphImp::LoadWithinPage). One reference for the caller. The
/// graph is off the engine's input (SceneGraphImp::DetachInput): the engine
/// thread attaches it when it installs it or keeps it as a sub-scene.
/// Worker or engine thread.
SceneGraph* LoadDownloadedScene(Core* core, const char* path, const std::shared_ptr<PageMemory>& page = nullptr);

/// Tells the page that the file it named as name could not be loaded:
/// "OnError" with the file-name part of name and -1, as for a scene whose
/// load failed. Any thread.
void TellLoadFailed(Core* core, const char* name);

/// Tells the page that the file it named as name (url as resolved) cannot
/// be had (no temporary folder to keep a copy in, and no file of the
/// page's to read where it lies) as it hears of a download that failed:
/// "OnError" at once (TellLoadFailed), then "OnFileDownloadComplete" with
/// the file-name part of url and -1, fired on the engine thread, which is
/// sent the failed download's end as the download queue sends it. Any
/// thread.
void TellCannotBeHad(Core* core, const char* name, const char* url);

}  // namespace MRV2
