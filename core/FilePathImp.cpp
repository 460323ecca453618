/*
 * Keeps a path both as one malloc'd text and as five String parts, and updates each from the
 * other. SetPath and AppendPath replace the text and split it again, while the part setters change
 * a part and rebuild the text from drive, folder and file name. Base name and extension are a
 * second view of the file name: its setters split them again, and theirs join it again.
 */
#include "core/FilePathImp.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Core.h"
#include "core/String.h"

namespace MRV2 {

namespace {

const char* TextOf(String* part) { return part ? part->GetText() : nullptr; }

char* CopyText(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace

FilePathImp::~FilePathImp() {
  std::free(mPath);
  ClearParts();
}

void FilePathImp::ClearParts() {
  ReleaseAndClear(mDrive);
  ReleaseAndClear(mFolder);
  ReleaseAndClear(mFileName);
  ReleaseAndClear(mBaseName);
  ReleaseAndClear(mExtension);
}

int FilePathImp::Assign(String** part, const char* text) { return AssignString(mCore, part, text); }

// Null text changes nothing, and appending to an absent part creates it.
int FilePathImp::AppendTo(String** part, const char* text) {
  if (!text) return 0;
  if (!*part) return Assign(part, text);
  return (*part)->Append(text);
}

const char* FilePathImp::GetDrive() { return TextOf(mDrive); }
const char* FilePathImp::GetFolder() { return TextOf(mFolder); }
const char* FilePathImp::GetFileName() { return TextOf(mFileName); }
const char* FilePathImp::GetBaseName() { return TextOf(mBaseName); }
const char* FilePathImp::GetExtension() { return TextOf(mExtension); }

int FilePathImp::SetPath(const char* text) {
  // The copy is made before the old text is freed, so a failed copy keeps the old path and parts,
  // and text may be the pointer GetPath returned.
  char* copy = CopyText(text ? text : "");
  if (!copy) return 1;
  std::free(mPath);
  mPath = copy;
  return Split();
}

int FilePathImp::AppendPath(const char* text) {
  std::string joined = mPath ? mPath : "";
  if (text) joined += text;
  char* copy = CopyText(joined);
  if (!copy) return 1;
  std::free(mPath);
  mPath = copy;
  return Split();
}

int FilePathImp::Split() {
  ClearParts();
  if (!mPath || !*mPath) return 0;
  const std::string text = mPath;
  const size_t separator = text.find_last_of("\\/");
  if (separator == std::string::npos) {
    int result = Assign(&mFileName, mPath);
    return SplitFileName() | result;
  }
  int result = Assign(&mFileName, mPath + separator + 1);
  result |= SplitFileName();
  if (text[0] == '/') {
    // A path from the file-system root: absolute, with the empty drive.
    result |= Assign(&mDrive, "");
    result |= Assign(&mFolder, text.substr(0, separator + 1).c_str());
    return result;
  }
  // The last colon before the final separator ends the drive: "C:\data\a.png" has them at 1 and 7,
  // giving "C:", "\data\" and "a.png". With no colon, as in "data/a.png", drive and folder stay
  // absent although mPath still holds the full text.
  const size_t colon = text.rfind(':', separator);
  if (colon != std::string::npos) {
    result |= Assign(&mDrive, text.substr(0, colon + 1).c_str());
    result |= Assign(&mFolder, text.substr(colon + 1, separator - colon).c_str());
  }
  return result;
}

int FilePathImp::SplitFileName() {
  ReleaseAndClear(mBaseName);
  ReleaseAndClear(mExtension);
  const char* name = TextOf(mFileName);
  if (!name || !*name) return 0;
  // The last dot splits and stays with the extension: "a.tar.gz" gives "a.tar" and ".gz", and
  // ".png" gives an empty base name and ".png".
  const char* dot = std::strrchr(name, '.');
  if (!dot) return Assign(&mBaseName, name);
  int result = Assign(&mBaseName, std::string(name, static_cast<size_t>(dot - name)).c_str());
  return result | Assign(&mExtension, dot);
}

int FilePathImp::JoinFileName() {
  // With both parts absent the file name becomes absent too, rather than an empty text.
  if (!mBaseName && !mExtension) {
    ReleaseAndClear(mFileName);
    return 0;
  }
  std::string name = TextOf(mBaseName) ? TextOf(mBaseName) : "";
  if (TextOf(mExtension)) name += TextOf(mExtension);
  return Assign(&mFileName, name.c_str());
}

// Only parts that are present count, so a path set as "data/a.png" rebuilds to "a.png".
// FileFuncImp::FolderPart relies on this to get an empty folder for relative paths.
int FilePathImp::Rebuild() {
  std::string whole;
  for (String* part : {mDrive, mFolder, mFileName})
    if (TextOf(part)) whole += TextOf(part);
  char* copy = CopyText(whole);
  if (!copy) return 1;
  std::free(mPath);
  mPath = copy;
  return 0;
}

int FilePathImp::SetDrive(const char* text) { return Assign(&mDrive, text) | Rebuild(); }
int FilePathImp::AppendDrive(const char* text) { return AppendTo(&mDrive, text) | Rebuild(); }
int FilePathImp::SetFolder(const char* text) { return Assign(&mFolder, text) | Rebuild(); }
int FilePathImp::AppendFolder(const char* text) { return AppendTo(&mFolder, text) | Rebuild(); }

int FilePathImp::SetFileName(const char* text) {
  int result = Assign(&mFileName, text);
  result |= SplitFileName();
  return result | Rebuild();
}

int FilePathImp::AppendFileName(const char* text) {
  int result = AppendTo(&mFileName, text);
  result |= SplitFileName();
  return result | Rebuild();
}

int FilePathImp::SetBaseName(const char* text) {
  int result = Assign(&mBaseName, text);
  // The join must come before Rebuild, which reads mFileName and not the base name or extension.
  result |= JoinFileName();
  return result | Rebuild();
}

int FilePathImp::AppendBaseName(const char* text) {
  int result = AppendTo(&mBaseName, text);
  result |= JoinFileName();
  return result | Rebuild();
}

int FilePathImp::SetExtension(const char* text) {
  int result = Assign(&mExtension, text);
  // No dot is inserted: on "a.png", ".jpg" gives "a.jpg" but "jpg" gives "ajpg".
  result |= JoinFileName();
  return result | Rebuild();
}

int FilePathImp::AppendExtension(const char* text) {
  int result = AppendTo(&mExtension, text);
  result |= JoinFileName();
  return result | Rebuild();
}

}  // namespace MRV2
