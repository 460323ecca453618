#pragma once

#include <climits>
#include <string>

#include "core/FileSystemIterator.h"

namespace MRV2 {

class ElementContainer;
class String;
class StringUtil;

class FileSystemIteratorImp final : public ElementBase<FileSystemIterator> {
public:
  explicit FileSystemIteratorImp(Core* core) : ElementBase(core) {}

  /// Takes the string service; 1 without it.
  int Init() override;
  int GetKind() override { return Kind::FileSystemIterator; }

  const char* GetRoot() override;
  int SetRoot(const char* path) override;
  int GetMaxDepth() override { return mMaxDepth; }
  int SetMaxDepth(int depth) override;
  int GetFolderLevel() override { return mFolderLevel; }
  int SetFolderLevel(int level) override;
  Callback GetFileCallback() override { return mFileCallback; }
  int SetFileCallback(Callback callback) override;
  Callback GetFolderCallback() override { return mFolderCallback; }
  int SetFolderCallback(Callback callback) override;
  int Run(void* userData) override;
  int GetMatchHidden() override { return mMatchHidden; }
  int SetMatchHidden(int flag) override;
  int GetReportFolders() override { return mReportFolders; }
  int SetReportFolders(int flag) override;
  int GetReportFiles() override { return mReportFiles; }
  int SetReportFiles(int flag) override;
  int GetCollect() override { return mCollect; }
  int SetCollect(int flag) override;
  const char* GetExtensionFilter() override;
  int SetExtensionFilter(const char* text) override;
  Iterator* GetResults(ElementFilter* filter) override;
  int ReleaseResults(Iterator** iterator) override;

private:
  ~FileSystemIteratorImp() override;
  /// Lists one folder (its path ends with a separator) with depth levels
  /// left below it. 0, or 1 on a failure that ends the run.
  int Walk(const std::string& folder, int depth, void* userData, Iterator* results);
  /// Reports one entry; true when its callback asked to end the listing.
  bool Report(const std::string& fullPath, bool isFolder, const std::string& name, void* userData,
              Iterator* results, int* error);
  bool ExtensionMatches(const std::string& name);

  String* mRoot = nullptr;
  String* mExtensionFilter = nullptr;
  StringUtil* mStringUtil = nullptr;
  ElementContainer* mResults = nullptr;
  Callback mFileCallback = nullptr;
  Callback mFolderCallback = nullptr;
  int mMaxDepth = INT_MAX;
  int mFolderLevel = -1;
  unsigned char mMatchHidden = 0;
  unsigned char mReportFolders = 1;
  unsigned char mReportFiles = 1;
  unsigned char mCollect = 0;
  size_t mRootLength = 0;  // of the root as walked, for relative paths
};

}  // namespace MRV2
