// What one load of a scene file may cost, all pieces together: the bytes
// its entries unpack (the scene record, read or skipped, and the image
// entries), the elements and references its record makes, the pixels of
// its images, and the meshes and nodes of the building plans built from
// it, however many plan tools and floors they have. A load charges every
// piece to one budget (core/LoadBudget.h) made where the load starts; what
// passes a cap ends the load as beyond the load limits.
//
// Each number is sized so that the largest ordinary content loads whole
// and exactly as it is (the sample scene; a 60 x 60 grid of rooms with a
// door in every inner wall; a plan of 5,000 walls standing apart; eight
// RGBA images of 4,096 x 4,096), and so that what a load holds stays
// bounded: of its entries no more than it reads (a skipped section, or
// what follows an image, is not kept), its images' pixels, and plans under
// a gigabyte built in a few tens of seconds.
#pragma once

#include <cstdint>

namespace MRV2::LoadLimits {

/// Elements the scene record may make, with the lists they make and the
/// private copies the loading passes make: a mesh of a million triangles
/// takes a few hundred thousand.
inline constexpr int64_t kElements = 2000000;
/// References the loading passes may resolve from saved index lists: four
/// for each element.
inline constexpr int64_t kReferences = 8000000;
/// Nodes from a root down to a leaf, both counted, that a loaded tree may
/// hold: the walks down a tree are bounded by it.
inline constexpr int kNodeDepth = 4096;

/// Bytes one entry of the file (the scene record or an image entry) may
/// state as its content: the content is unpacked as it is read, so this
/// bounds what a piece may claim, not what it costs.
inline constexpr int64_t kEntryBytes = int64_t{512} << 20;
/// Bytes the entries of one load may unpack in all, whether they are read,
/// skipped, handed to an image decoder or checked to the end: the record
/// and the images of the largest ordinary scene, each entry within
/// kEntryBytes. Unpacking is cheap (zlib makes a few hundred megabytes of
/// zeros a second, into scratch when they are skipped); what is read is
/// bounded again by the element and pixel caps.
inline constexpr int64_t kUnpackedBytes = int64_t{1} << 30;
/// Pixel memory the images of one load may take, each bitmap counted:
/// eight RGBA images of 4,096 x 4,096.
inline constexpr int64_t kPixelBytes = int64_t{512} << 20;

/// Plan points, walls, holes and floors one load may read, in all its plan
/// tools and floors: each is built into nodes, meshes and corners that take
/// several kilobytes even when its quads are coarse. The 60 x 60 grid with
/// doors has 18,122 (3,721 points, 7,320 walls, 7,080 holes, a floor), 5,000
/// walls standing apart 15,001.
inline constexpr int64_t kPlanElements = 32768;
/// Grid vertices the wall and corner meshes of the plans of one load may
/// take. Each vertex brings about eight list entries (its position, its
/// normal, six indices), 450 to 650 bytes in all. An ordinary wall on the
/// default cell size takes one to two hundred, a corner four: the 60 x 60
/// grid with doors takes 1,242,720, 5,000 walls standing apart 640,000.
/// Past it, a quad is built as one cell (four vertices): the wall keeps
/// every face, only coarser.
inline constexpr int64_t kPlanGridVertices = 1310720;
/// Quads built as one cell past kPlanGridVertices, about 2 KB each; a wall
/// side has three to ten. A floor of 4,000 walls 100,000 long takes 19,192.
inline constexpr int64_t kPlanCoarseQuads = 24576;
/// Nodes the plans of one load may build, each with its mesh about 5 KB:
/// two for each wall, one for each corner and one for each room's floor
/// (and ceiling) mesh. The 60 x 60 grid with doors builds 18,240 (21,840
/// with its ceilings), 5,000 walls standing apart 10,000.
inline constexpr int64_t kPlanNodes = 24576;
/// Vertices of the rooms' floor and ceiling meshes: each room as many as
/// its outline has points, holes included. The 60 x 60 grid with doors
/// takes 14,400 (28,800 with its ceilings).
inline constexpr int64_t kPlanRoomVertices = 65536;

/// Memory one load may take, all its pieces together, each charged about
/// what it takes (kWeights): the room its entries are unpacked into (what
/// is read is kept while its entry is open, a byte a byte; what is skipped
/// or checked to the end goes through a small scratch, nothing), its
/// elements, its images' pixels, its plans' grid vertices, coarse quads,
/// nodes with their meshes and room vertices, and the fixed cost of each
/// plan tool and floor. Sized for the largest
/// ordinary content with room to spare: the sample with eight RGBA images
/// of 4,096 x 4,096 takes about 540 MB of it, the 60 x 60 grid with doors
/// about 730 MB (750 with its ceilings; it peaks at 690 MB in mrvscene
/// info). With what a program itself takes (10 to 100 MB) a load stays
/// under a gigabyte of memory: a plan with 495 MiB of images is refused at
/// a peak of 900 MB, 8,000 one-wall tools of long walls at 940 MB.
inline constexpr int64_t kLoadBytes = int64_t{896} << 20;

/// What one of each item is charged to kLoadBytes, in bytes, measured as
/// the peak memory of loads that take many of one item (release builds:
/// the 60 x 60 grid with doors gives 460 bytes a grid vertex besides its
/// nodes; a floor of 8,000 long walls, refused at its coarse quads, about
/// 8 KB a coarse quad):
/// elements with their lists, references (resolved in place: nothing),
/// unpacked bytes (nothing here: the room they are read into is charged
/// as it grows), pixel bytes, plan points, walls, holes and floors as
/// read, grid vertices (each about eight list entries), coarse quads,
/// nodes with their meshes, room vertices; the load's total itself, and
/// the nodes a plan implies before it is built (charged when built).
inline constexpr int64_t kElementWeight = 128;
inline constexpr int64_t kPlanElementWeight = 512;
inline constexpr int64_t kGridVertexWeight = 480;
inline constexpr int64_t kCoarseQuadWeight = 8192;
inline constexpr int64_t kPlanNodeWeight = 6144;
inline constexpr int64_t kRoomVertexWeight = 256;
inline constexpr int64_t kWeights[] = {kElementWeight,    0, 0, 1, kPlanElementWeight, kGridVertexWeight,
                                       kCoarseQuadWeight, kPlanNodeWeight, kRoomVertexWeight, 0, 0};
/// The fixed cost of a plan tool and of a floor, charged to kLoadBytes as
/// each is read, whatever it holds: a tool's element, its floor list and
/// plan node; a floor's element, its lists, room manager and polygon
/// helpers.
inline constexpr int64_t kPlanToolBytes = 8192;
inline constexpr int64_t kPlanFloorBytes = 8192;

// The nodes a plan will build are known, at the least, from the walls and
// points its floors read: two for each wall, and one for each room its
// walls enclose, at least walls - points + 1 on a floor. A plan implying
// more than kPlanNodes is refused as its record is read, before anything
// is built: a 70 x 70 grid with doors implies 24,780 nodes, an 80 x 80
// grid 32,320.

/// Pieces that the levels of detail and the external content merged into
/// a page's shown scene may hold in all, however many files they came from:
/// each merged copy is charged its nodes and the meshes, cameras, lights
/// and levels of detail on them while it stays in the scene, and a level
/// or content past it fails. A scene the page loads starts from nothing.
/// Sized for tens of levels of some hundred pieces shown at once (the
/// sample's tower levels take 3 each, a chain A -> B -> C of small files
/// 10), and so that levels naming copies of themselves under other names
/// fill it within seconds: each merge still names its root against every
/// node of the scene.
inline constexpr int64_t kPageMergedPieces = 16384;

}  // namespace MRV2::LoadLimits
