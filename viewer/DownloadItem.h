#pragma once

#include "core/Element.h"

namespace MRV2 {

class InformationProbe;

/// One download: what it is for, where from, where to and what asked for it
/// (kind 162). The requester probe of a scene resource holds the element
/// that wants the resource as element 0; that of a node's external content
/// the Node as element 0 and the loaded SceneGraph as element 1.
class DownloadItem : public Element {
public:
  static constexpr int kKind = Kind::DownloadItem;
  /// The probe describing what asked for the item, or null. No reference.
  virtual InformationProbe* GetRequester() = 0;
  virtual void SetRequester(InformationProbe* requester) = 0;
  /// 0 queued or running, 4 finished (whatever the result). Any thread:
  /// the download worker sets it while the engine thread reads it.
  virtual int GetState() = 0;
  /// Sets the state (see GetState). Any thread.
  virtual void SetState(int state) = 0;
  virtual bool IsNotCached() = 0;
  virtual void SetNotCached(bool notCached) = 0;
  /// True when the local path is the very file the URL names, read where
  /// it lies (there was no temporary folder for a copy): the download
  /// never writes it nor beside it, and fails when it is gone. Set before
  /// the item is queued; any thread reads it then.
  virtual bool IsReadInPlace() = 0;
  virtual void SetReadInPlace(bool inPlace) = 0;
};

/// The URL and local file of a download item (interface id 38).
class DownloadPaths {
public:
  static constexpr int kInterfaceId = InterfaceId::DownloadPaths;
  virtual ~DownloadPaths() = default;
  virtual int SetUrl(const char* url) = 0;
  /// Null when unset.
  virtual const char* GetUrl() = 0;
  virtual int SetLocalPath(const char* path) = 0;
  /// Null when unset.
  virtual const char* GetLocalPath() = 0;
};

/// What a finished download item does with its file (interface id 39).
class DownloadItemLoad {
public:
  static constexpr int kInterfaceId = InterfaceId::DownloadItemLoad;
  virtual ~DownloadItemLoad() = default;
  /// Runs once per finished job, whatever its result, on the downloader
  /// thread: loads a scene or a node's content and hands it to the engine
  /// thread, or hands a resource over. 0.
  virtual int OnLoaded() = 0;
};

}  // namespace MRV2
