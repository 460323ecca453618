#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace MRV2 {

class Core;
class NodeImp;

/// What may have changed the world matrices of nodes since the world walks
/// last ran, so that a walk visits only what changed:
/// - nodes whose local transform, frame, parent, lists or world matrix were
///   set are listed per core (each node once, until a walk visits it);
/// - nodes that follow an animation are listed per core while they do;
/// - matrices whose values were handed out for writing in place keep a
///   copy, compared in one flat pass per walk;
/// - any other change (a Matrix written by its own setters, a node read
///   from a file) advances the epoch, after which every walk recomputes its
///   whole subtree once.
/// The lists are guarded by one lock; a walk takes only its own core's
/// entries and never reads another core's nodes or matrices.
/// A core's lists go when the core is destroyed.
/// A core's lists are kept by one thread: the first to use them, or the
/// thread walking the shown scene when it finds them empty (then every
/// walk starts whole once), unless it handed out values while another
/// thread kept them. Marks, hand-outs and
/// animations of any other thread (e.g. a worker loading a scene of its
/// own) advance the epoch instead and touch no list, and that thread's
/// walks are whole ones that read no list and compare no matrix.
namespace WorldChanges {

/// The number of changes not tied to a node so far.
uint64_t Epoch();
/// Notes a change not tied to a node: every walk recomputes its whole
/// subtree once. Any thread.
void ChangedSomewhere();

/// A node's places on the lists (kept by the lists, under their lock).
struct NodeSlots {
  std::atomic<uint8_t> listed{0};  // on the changed list; cleared by the walk that visits it
  int changedSlot = -1;
  int animatedSlot = -1;
};

/// Lists node for the walks of core when its flag was clear, setting it;
/// on a thread that does not keep the lists, advances the epoch.
void MarkNode(NodeImp* node, Core* core, NodeSlots* slots);
/// Lists or unlists a node that follows an animation (on another thread
/// than the keeping one, listing only advances the epoch).
void SetAnimated(NodeImp* node, Core* core, NodeSlots* slots, bool animated);
/// For a walk visiting an animated node that no list holds (its animation
/// was set on another thread): lists it when the calling thread keeps the
/// core's lists.
void ListAnimated(NodeImp* node, Core* core, NodeSlots* slots);
/// Takes a node about to be destroyed out of the lists it is on.
void ForgetNode(Core* core, NodeSlots* slots);

/// Keeps a copy of the 16 values of a matrix, handed out for writing in
/// place (values stays valid until ForgetMatrix); slot is the matrix's own
/// index field, -1 while no copy is kept.
void HandOut(Core* core, const float* values, int* slot);
/// Drops the copy of a matrix about to be destroyed.
void ForgetMatrix(Core* core, int* slot);

/// For a walk of core: with at most passLimit handed-out matrices,
/// compares each with its copy (one flat pass), taking on the new values
/// and advancing the epoch when any differs. With more, the walk must be a
/// whole one, which reads them all anyway (*whole is set): the copies are
/// left behind, and the next pass takes them over as changed. Then copies
/// the core's still-listed and animated nodes into dirty and animated
/// (cleared first), but only for a walk that reads them: *whole clear, the
/// epoch after the pass still lastEpoch, at most listLimit listed nodes and
/// at most stepLimit listed and animated nodes together; otherwise sets
/// *whole and copies nothing, so that a walk of a small subtree never pays
/// for a long list. shown: the walk is one of the shown scene, which may
/// take over empty lists. On a thread that does not keep the lists, takes
/// nothing and sets *whole. Returns the epoch after the pass.
uint64_t TakeCoreChanges(Core* core, size_t passLimit, uint64_t lastEpoch, size_t listLimit, size_t stepLimit,
                         std::vector<NodeImp*>* dirty, std::vector<NodeImp*>* animated, bool* whole,
                         bool shown = false);
/// After a walk of core that cleared the flags of unlisted nodes: drops
/// the listed nodes whose flag a walk cleared once they are at least half
/// of the list, or at once after a walk that took the lists (which read
/// the list through anyway). Nothing on a thread that does not keep the
/// lists.
void DropVisited(Core* core, size_t unlisted, bool tookLists);

/// The entries of core's list of changed nodes that its walks copied or
/// looked over so far (for tests: a walk's share of the list stays in
/// proportion to the nodes it visits).
uint64_t ListEntriesRead(Core* core);

/// The number of cores whose lists are kept (for tests: a core's lists go
/// when it is destroyed).
size_t KeptCoreCount();

}  // namespace WorldChanges

}  // namespace MRV2
