// Bitmap pixels as bytes and back: the image container of a bitmap's
// archive entry and the plain PNG, JPEG and 24-bit BMP files.
//
// Image container (the content of a bitmap's ".M2D" archive entry; numbers
// little-endian, offsets from the container's first byte):
//   PNG    a complete PNG file (first bytes 0x89 'P' 'N' 'G');
//   "WAVE" then a complete JPEG of the colour image;
//   "WAV2" then u32 offset of the colour JPEG, a JPEG of the alpha channel
//          (each pixel's alpha in all three components) from offset 8, and
//          the colour JPEG from the offset on.
//
// Every routine takes the Core, a Bitmap and an open stream and answers 0
// on success and 1 on failure. Readers decode completely before they touch
// the bitmap: a failure leaves its size, format and pixels as they were.
// A decode reads its stop every few rows (LoadStop: the stop of the load
// the calling thread runs, or else of the thread and of the program) and
// fails once it is raised, as if the image had not been there.
// Writers read the pixels under a read lock and leave the bitmap as it was.
// Sizes read from data are checked against the bytes there and the buffer
// limits before anything is allocated; libpng and libjpeg errors return
// here and never end the process. PNG decoding holds PngReadLock; every
// other routine runs on any thread without a lock.
#pragma once

#include <cstdint>

#include "scene/Bitmap.h"

namespace MRV2 {

class Core;
class Stream;

/// Decodes an image container from the stream's position: PNG into format
/// 7 or 3, "WAVE" into format 6, "WAV2" into format 2. Any other magic: 1.
int ReadBitmapStream(Core* core, Bitmap* bitmap, Stream* stream);
/// The pixel memory ReadBitmapStream would take for the container at the
/// stream's position, in *bytes, read from its image headers alone: no
/// pixels are decoded. For "WAV2" the alpha and colour images it decodes
/// count besides the result. 0; 1 (and *bytes 0) when the headers would
/// not decode. The stream is left somewhere inside the container.
int MeasureBitmapStream(Stream* stream, int64_t* bytes);
/// Encodes the container at the stream's position: PNG when the bitmap's
/// compression is below -0.5; otherwise "WAV2" when it has an alpha mask,
/// else "WAVE", with JPEG quality JpegQualityFor(compression).
int WriteBitmapStream(Core* core, Bitmap* bitmap, Stream* stream);

/// A PNG from the stream's position. Bytes 1-7 of the signature must match
/// ("PNG", CR, LF, 0x1A, LF); byte 0 is not tested. Grey and palette images
/// are expanded, 16-bit samples reduced to 8; format 7 (B, G, R), or 3
/// (B, G, R, A) for images with alpha or transparency. A PNG that ends
/// early is refused.
int ReadPngStream(Core* core, Bitmap* bitmap, Stream* stream);
/// An 8-bit RGB PNG, or RGBA when the bitmap has an alpha mask.
int WritePngStream(Core* core, Bitmap* bitmap, Stream* stream);

/// One JPEG from the stream's position into format 6 (R, G, B). Grey
/// images are spread to the three channels, CMYK and YCCK images converted
/// to RGB; two-component images and images that end early are refused.
int ReadJpegStream(Core* core, Bitmap* bitmap, Stream* stream);
/// A baseline JPEG of the colour channels at the bitmap's quality
/// (JpegQualityFor its compression), Huffman tables optimised.
int WriteJpegStream(Core* core, Bitmap* bitmap, Stream* stream);

/// An uncompressed, bottom-up 24-bit BMP file from the stream's position
/// into format 7.
int ReadBmpStream(Core* core, Bitmap* bitmap, Stream* stream);
/// A 24-bit BMP file: 54-byte header, rows bottom-up, B, G, R, each row
/// padded with zero bytes to a multiple of 4.
int WriteBmpFile(Core* core, Bitmap* bitmap, Stream* stream);

/// JPEG quality of a compression value: 100 - max(0, trunc(c x 100)) with
/// the product in double precision (0.2 gives 80, 0.29 gives 72); libjpeg
/// raises 0 to 1.
int JpegQualityFor(float compression);

}  // namespace MRV2
