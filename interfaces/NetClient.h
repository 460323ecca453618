#pragma once

#include "core/Element.h"

namespace MRV2 {

class Node;

/// The multi-user client of one viewer instance (kind 166, a per-Core
/// singleton): one connection to a shared-world server.
class NetClient : public Element {
public:
  static constexpr int kKind = Kind::NetClient;
  /// Called by the scene's per-frame update on the engine thread: sends the
  /// local player's move when its node moved enough. 0.
  virtual int Update() = 0;
  virtual const char* GetPlayerName() = 0;
  virtual int SetPlayerName(const char* name) = 0;
  /// The node whose moves are sent (counted).
  virtual Node* GetPlayerNode() = 0;
  virtual int SetPlayerNode(Node* node) = 0;
  virtual Element* GetLinkedElement() = 0;
  virtual int SetLinkedElement(Element* element) = 0;
  /// 0 connected, 1 failure.
  virtual int ConnectToServer(const char* host, int port) = 0;
  virtual int DisconnectFromServer() = 0;
};

}  // namespace MRV2
