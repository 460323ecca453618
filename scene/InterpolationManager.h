#pragma once

#include "core/Element.h"

namespace MRV2 {

class Iterator;

/// Moves nodes smoothly to the world transform of a target node over a
/// given time (kind 175, a per-Core singleton). Node::Match puts one record
/// per moving node into the manager's list; each frame the scene graph calls
/// Update, which turns the node by spherical interpolation, moves it
/// linearly and drops the record when the time is up. Engine thread only.
///
/// A record is an InformationProbe: integers 0 state (0 running, -1
/// finished), 1 duration ms, 2 elapsed ms; function values 0 the moving node
/// and 1 the target, plain pointers each holding one reference taken by
/// Match; matrix 0 the moving node's world matrix at the start.
class InterpolationManager : public Element {
public:
  static constexpr int kKind = Kind::InterpolationManager;
  /// An iterator over the records (container iterator types), with one
  /// reference for the caller; null when the list cannot be had.
  virtual Iterator* GetEntries(int mode) = 0;
  /// Gives it back. 0.
  virtual int ReleaseEntries(Iterator** iterator) = 0;
  /// Advances every running record by timeStepMs and removes the finished
  /// ones (releasing their two node references). 0.
  virtual int Update(int timeStepMs) = 0;
};

}  // namespace MRV2
