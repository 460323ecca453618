// Image files named by their extension: the one list of extensions the
// bitmap writer knows, and writing a bitmap into such a file.
#pragma once

#include <string>

namespace MRV2 {

class Bitmap;
class Core;

/// The extensions the image writer knows, for messages: ".png, .jpg,
/// .jpeg, .bmp". Any thread.
const char* ImageFileExtensions();

/// Whether the last part of path ('/' or '\' separated) ends in one of
/// ImageFileExtensions, in any case. Any thread.
bool IsImageFileName(const char* path);

/// Encodes the bitmap as path's extension says (as WriteImageFile) into
/// *bytes, writing nothing. 0 success; 1 for any other extension or a
/// failed encoding. Thread of the bitmap's user.
int EncodeImageFile(Core* core, Bitmap* bitmap, const char* path, std::string* bytes);

/// Encodes the bitmap as its path's extension says (".png" PNG, ".jpg" and
/// ".jpeg" JPEG at the bitmap's compression, ".bmp" 24-bit BMP) in memory
/// and writes the file only when every byte was made. replace: an existing
/// file is replaced as a whole (FileFunc::WriteAll); otherwise the file is
/// new and a name taken by the time it is written stays as it was
/// (FileFunc::WriteNew). 0 success; 1 for any other extension, a failed
/// encoding or write. Thread of the bitmap's user.
int WriteImageFile(Core* core, Bitmap* bitmap, const char* path, bool replace);

}  // namespace MRV2
