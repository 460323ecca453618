#pragma once

#include "core/Element.h"

namespace MRV2 {

class DownloadItem;
class Node;
class SceneGraph;

/// Queues downloads for the scene and the scripts (kind 151, a module).
/// Engine thread.
class DownloadModule : public Element {
public:
  static constexpr int kKind = Kind::DownloadModule;
  /// Puts an item into the download queue; true when queued.
  virtual bool Enqueue(DownloadItem* item) = 0;
  /// Cancels the running and queued downloads.
  virtual int Cancel() = 0;
  virtual int ShowProgressBar(int flag) = 0;
  virtual int SetDownloadText(const char* text) = 0;
  /// Makes the module the scene's handler for resources kept outside its
  /// file.
  virtual int AttachScene(SceneGraph* scene) = 0;
  /// Queues the download of the node's external content. 0; 1 when the
  /// request is refused (after "OnError" and "OnFileDownloadComplete"
  /// naming the content, as for a download that failed, when there is
  /// nowhere to keep its file).
  virtual int RequestContent(Node* node) = 0;
};

}  // namespace MRV2
