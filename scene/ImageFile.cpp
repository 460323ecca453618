/*
 * Picks an encoder from a path's extension and turns a bitmap into the bytes of that file. The
 * whole image goes first into a memory stream and from there into a string; WriteImageFile hands
 * the string to the file layer only once encoding has succeeded. A failed encoding therefore never
 * touches the disk.
 */
#include "scene/ImageFile.h"

#include <cstring>
#include <new>
#include <string>

#include "core/Core.h"
#include "core/FileFunc.h"
#include "core/Stream.h"
#include "scene/Bitmap.h"
#include "scene/ImageCodec.h"

namespace MRV2 {

namespace {

using ImageWriter = int (*)(Core*, Bitmap*, Stream*);

struct WriterRow {
  const char* extension;
  ImageWriter writer;
};

constexpr WriterRow kWriters[] = {
    {".png", &WritePngStream},
    {".jpg", &WriteJpegStream},
    {".jpeg", &WriteJpegStream},
    {".bmp", &WriteBmpFile},
};

// Folds only A-Z, so the result doesn't depend on the locale; both strings must end at the same
// place to match.
bool SameNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a + 32) : *a;
    const char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b + 32) : *b;
    if (x != y) return false;
    if (!x) return true;
  }
}

/// The writer the extension of path's last part selects, or null.
ImageWriter WriterFor(const char* path) {
  if (!path) return nullptr;
  const char* dot = std::strrchr(path, '.');
  // A dot before the last separator belongs to a folder: "shots.png/one" gives ".png/one" and is
  // refused.
  if (!dot || std::strpbrk(dot, "/\\")) return nullptr;
  for (const WriterRow& row : kWriters)
    if (SameNoCase(dot, row.extension)) return row.writer;
  return nullptr;
}

}  // namespace

const char* ImageFileExtensions() { return ".png, .jpg, .jpeg, .bmp"; }

bool IsImageFileName(const char* path) { return WriterFor(path) != nullptr; }

int EncodeImageFile(Core* core, Bitmap* bitmap, const char* path, std::string* bytes) {
  const ImageWriter writer = WriterFor(path);
  if (!core || !bitmap || !writer || !bytes) return 1;
  Ref<Element> memory(core->Create(Kind::MemoryStream, 0));
  Stream* stream = InterfaceOf<Stream>(memory.get());
  if (!stream || writer(core, bitmap, stream) != 0) return 1;
  int size = 0;
  // The writer leaves the stream at its end, so it must go back to 0 before the bytes are read.
  if (stream->GetSize(&size) != 0 || size < 0 || stream->Seek(0) != 0) return 1;
  try {
    bytes->assign(static_cast<size_t>(size), '\0');
  } catch (const std::bad_alloc&) {
    return 1;
  }
  // A short read fails too, though *bytes has then already been overwritten.
  return stream->Read(bytes->data(), size) == size ? 0 : 1;
}

int WriteImageFile(Core* core, Bitmap* bitmap, const char* path, bool replace) {
  std::string bytes;
  if (EncodeImageFile(core, bitmap, path, &bytes) != 0) return 1;
  int result = 1;
  if (FileFunc* files = AcquireInstanceAs<FileFunc>(core)) {
    const int size = static_cast<int>(bytes.size());
    result = (replace ? files->WriteAll(path, bytes.data(), size) : files->WriteNew(path, bytes.data(), size)) == 0 ? 0 : 1;
    files->Release();
  }
  return result;
}

}  // namespace MRV2
