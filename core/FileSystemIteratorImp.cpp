/*
 * Walks a folder tree depth first and reports what passes the hidden, kind and extension tests.
 * Run sets up the result list and the root length, Walk lists one folder and calls itself for
 * those below it, and Report collects an entry's relative path and then calls the callback. A
 * callback's nonzero answer ends just the current folder's listing, while a String or list failure
 * travels up through the nested Walk calls and ends the run. The collected paths stay for
 * GetResults until the next Run or the end of the object.
 */
#include "core/FileSystemIteratorImp.h"

#include "core/Core.h"
#include "core/ElementContainer.h"
#include "core/String.h"
#include "core/StringUtil.h"
#include "platform/File.h"

namespace MRV2 {

namespace {

const char* TextOf(String* text) { return text ? text->GetText() : nullptr; }

bool EndsWithSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

}  // namespace

FileSystemIteratorImp::~FileSystemIteratorImp() {
  ReleaseAndClear(mRoot);
  ReleaseAndClear(mExtensionFilter);
  ReleaseAndClear(mStringUtil);
  ReleaseAndClear(mResults);
}

int FileSystemIteratorImp::Init() {
  mStringUtil = AcquireInstanceAs<StringUtil>(mCore);
  return mStringUtil ? 0 : 1;
}

const char* FileSystemIteratorImp::GetRoot() { return TextOf(mRoot); }
int FileSystemIteratorImp::SetRoot(const char* path) { return AssignString(mCore, &mRoot, path); }

int FileSystemIteratorImp::SetMaxDepth(int depth) {
  mMaxDepth = depth;
  return 0;
}

int FileSystemIteratorImp::SetFolderLevel(int level) {
  mFolderLevel = level;
  return 0;
}

int FileSystemIteratorImp::SetFileCallback(Callback callback) {
  mFileCallback = callback;
  return 0;
}

int FileSystemIteratorImp::SetFolderCallback(Callback callback) {
  mFolderCallback = callback;
  return 0;
}

int FileSystemIteratorImp::SetMatchHidden(int flag) {
  mMatchHidden = flag ? 1 : 0;
  return 0;
}

int FileSystemIteratorImp::SetReportFolders(int flag) {
  mReportFolders = flag ? 1 : 0;
  return 0;
}

int FileSystemIteratorImp::SetReportFiles(int flag) {
  mReportFiles = flag ? 1 : 0;
  return 0;
}

int FileSystemIteratorImp::SetCollect(int flag) {
  mCollect = flag ? 1 : 0;
  return 0;
}

const char* FileSystemIteratorImp::GetExtensionFilter() { return TextOf(mExtensionFilter); }

int FileSystemIteratorImp::SetExtensionFilter(const char* text) {
  return AssignString(mCore, &mExtensionFilter, text);
}

Iterator* FileSystemIteratorImp::GetResults(ElementFilter* filter) {
  if (!mResults) {
    // The filter's reference came with the call, so it has to be given back even when there is
    // nothing to iterate.
    if (filter) filter->Release();
    return nullptr;
  }
  return filter ? mResults->GetIterator(IteratorType::Read, filter) : mResults->GetIterator(IteratorType::Edit);
}

int FileSystemIteratorImp::ReleaseResults(Iterator** iterator) {
  if (!iterator || !*iterator) return 0;
  if (!mResults) return 1;
  return mResults->ReleaseIterator(iterator);
}

bool FileSystemIteratorImp::ExtensionMatches(const std::string& name) {
  const char* filter = TextOf(mExtensionFilter);
  if (!filter) return true;
  size_t length = std::char_traits<char>::length(filter);
  if (length == 0 || name.size() < length) return false;
  // Compares the tail only: for "Photo.JPG" and ".jpg" it starts at 9 - 4 = 5 and finds ".JPG", a
  // match.
  return mStringUtil->CompareNoCase(name.c_str() + (name.size() - length), filter) == 0;
}

int FileSystemIteratorImp::Run(void* userData) {
  // Earlier results go first, even if this run then fails. Iterators from GetResults must be given
  // back before this, since ReleaseResults turns to the current container.
  ReleaseAndClear(mResults);
  if (mCollect) {
    mResults = KindCastAs<ElementContainer>(mCore->Create(Kind::ElementContainer, 0));
    if (!mResults) return 1;
    mResults->AddRef();
  }
  const char* root = TextOf(mRoot);
  if (!root || !*root) return 1;
  try {
    std::string folder = root;
    if (!EndsWithSeparator(folder)) folder += '/';
    // Measured after the separator is added: root "/a" becomes "/a/", length 3, and "/a/b/c.txt"
    // is collected as "b/c.txt".
    mRootLength = folder.size();
    ScopedIterator results(mResults, IteratorType::Edit);
    if (mResults && !results) return 1;
    return Walk(folder, mMaxDepth, userData, results.get());
  } catch (...) {
    return 1;  // a callback or an allocation failed: the run fails, nothing escapes
  }
}

int FileSystemIteratorImp::Walk(const std::string& folder, int depth, void* userData, Iterator* results) {
  Platform::FolderReader reader;
  if (!reader.Open(folder.c_str())) return 0;  // cannot be listed: passed over
  Platform::FolderEntry entry;
  while (reader.Next(&entry)) {
    // Applies to folders too, so a skipped folder's whole subtree is left out.
    if (entry.isHidden != (mMatchHidden != 0)) continue;
    int error = 0;
    if (entry.isFolder) {
      std::string path = folder + entry.name + "/";
      // Links to folders are never entered: a link could lead out of the
      // tree or round in a circle.
      if (depth > 0 && !entry.isLink && Walk(path, depth - 1, userData, results) != 0) return 1;
      // depth counts down from mMaxDepth: with a maximum of 2, level 2 picks the root's own
      // folders and level 0 those three levels down.
      if (mFolderLevel == -1 || mFolderLevel == depth) {
        if (Report(path, true, entry.name, userData, results, &error)) return error;
      }
    } else {
      if (Report(folder + entry.name, false, entry.name, userData, results, &error)) return error;
    }
    if (error) return error;
  }
  return 0;
}

bool FileSystemIteratorImp::Report(const std::string& fullPath, bool isFolder, const std::string& name,
                                   void* userData, Iterator* results, int* error) {
  // Turning folders off only keeps them from being reported; Walk still enters them and finds
  // their files.
  if (isFolder ? !mReportFolders : (!mReportFiles || !ExtensionMatches(name))) return false;
  if (results) {
    const char* relative = fullPath.size() > mRootLength ? fullPath.c_str() + mRootLength : fullPath.c_str();
    Element* text = mCore->Create(Kind::String, 0);
    auto* string = KindCastAs<String>(text);
    if (!string || string->Set(relative) != 0 || results->Append(string) != 0) {
      if (text) text->Release();
      *error = 1;
      return true;
    }
  }
  // The path is already collected, so an entry whose callback ends the listing is still in the
  // results.
  Callback callback = isFolder ? mFolderCallback : mFileCallback;
  return callback && callback(fullPath.c_str(), userData) != 0;
}

}  // namespace MRV2
