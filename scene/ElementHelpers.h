// Small helpers the scene elements share: nodes carrying elements, counts
// of containers, child nodes and records, save indices.
#pragma once

#include <cstdint>

namespace MRV2 {

class Element;
class ElementContainer;
class Node;

/// References node and appends self to its attached elements, then takes
/// the first entry that is self out of the old node's (*slot) attached
/// elements and releases that node, then stores node in *slot. Null
/// detaches. A node holds the elements it carries in that list and they
/// hold a counted reference on the node.
void MoveToNode(Element* self, Node** slot, Node* node);

/// The number of entries of container; 0 for null.
int EntryCount(ElementContainer* container);

/// True when node's child list holds an entry (also when the list cannot be
/// walked); false for null.
bool HasChildNodes(Node* node);

/// The save index of element's Crunch side; -1 for null or without one.
int SaveIndexOf(Element* element);

/// An entry count read from a record as a non-negative int (larger counts
/// become INT_MAX; the lists they size are bounded by what was read).
int RecordCount(uint32_t count);

}  // namespace MRV2
