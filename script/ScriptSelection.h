#pragma once

namespace MRV2 {

class ElementContainer;
class Iterator;

/// The current selection of a running chain: the elements the chain's
/// methods apply to. Every script function receives it; a function replaces
/// or changes it through its iterators. Lives for one run on the engine
/// thread.
class ScriptSelection {
public:
  /// The selection's container, made on first use; null when it cannot be
  /// made. No reference added.
  virtual ElementContainer* GetContainer() = 0;
  /// An iterator of the container with no filter: 1 read-only, 2 editable
  /// list (its Append adds an element), 5 empties the selection and answers
  /// null. Null when there is no container. Give it back with
  /// ReleaseIterator.
  virtual Iterator* GetIterator(int mode) = 0;
  /// Gives an iterator back and nulls *iterator; 0, or 1 when there is no
  /// container.
  virtual int ReleaseIterator(Iterator** iterator) = 0;
  /// Replaces the container by container, taking over the caller's
  /// reference; a null container is ignored (the selection stays).
  virtual void SetContainer(ElementContainer* container) = 0;

protected:
  virtual ~ScriptSelection() = default;
};

}  // namespace MRV2
