#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "viewer/NetClient.h"

namespace MRV2 {

class Node;
class String;
struct NetClientConnection;
class NetClientActivity;

/// Compiles text with the core's script engine and has the engine thread
/// run it (a sent WM_RUN_SCRIPT through the message module; the caller
/// waits). The message module's answer; 1 when the text does not compile or
/// there is no script engine, module container or message module. Any
/// thread whose core is current.
int RunScriptText(const char* text);

/// The time ConnectToServer has for the connect and the greeting in all,
/// and each write to the world server, in milliseconds (10000; 0 or less
/// restores that). Test hook; any thread; applies to later calls.
void SetNetClientDeadline(int milliseconds);

/// The largest unfinished data the receive side keeps, and the longest
/// greeting line it reads.
inline constexpr size_t kNetReceiveLimit = 64 * 1024;
inline constexpr size_t kNetGreetingLimit = 256;

/// What one pass over received data found: the script texts of the complete
/// blocks in order, whether "#Exit#" came, and whether the data was bad
/// (a block whose end name differs from its begin name, or more unfinished
/// data than kNetReceiveLimit). Complete blocks and the text before them are
/// taken out of the buffer; an unfinished tail stays.
struct NetReceiveResult {
  std::vector<std::string> scripts;
  bool exit = false;
  bool dataError = false;
};
NetReceiveResult TakeServerBlocks(std::string* buffer);

/// Writes a number as the wire and the scripts carry it: six significant
/// digits, '.' as decimal point, whatever the locale.
std::string FormatNetNumber(float value);
/// Reads a number of the wire: the longest C-locale prefix ("1,5" reads
/// 1); 0 when there is none or it is not a finite float.
float ParseNetNumber(const std::string& text);

/// The multi-user client over POCO sockets. The engine thread calls the
/// operations; a send and a receive activity do the network work.
class NetClientImp : public ElementBase<NetClient> {
public:
  explicit NetClientImp(Core* core);
  ~NetClientImp() override;
  /// Makes the connection record and remembers the current core. 0; 1 when
  /// the record cannot be made.
  int Init() override;
  /// Disconnects, waits for both activities (serving calls sent to the
  /// engine thread meanwhile), clears the core's instance and deletes.
  /// Engine thread.
  int Destroy() override;
  int GetKind() override { return Kind::NetClient; }
  void* GetInterface(int) override { return nullptr; }

  int Update() override;
  const char* GetPlayerName() override;
  int SetPlayerName(const char* name) override;
  Node* GetPlayerNode() override { return mPlayerNode; }
  int SetPlayerNode(Node* node) override;
  Element* GetLinkedElement() override { return mLinked; }
  int SetLinkedElement(Element* element) override;
  int ConnectToServer(const char* host, int port) override;
  /// When connected: stops both activities without waiting, says "#Exit#"
  /// and shuts the socket down. In every case runs "Player('*').Destroy();".
  /// 0. Any thread; one caller wins when several disconnect at once.
  int DisconnectFromServer() override;

  /// True while the socket is connected.
  bool IsConnected() const { return mConnected.load(); }

protected:
  /// Has a script text run on the engine thread (RunScriptText). Called by
  /// the receive activity and by DisconnectFromServer.
  virtual int RunScript(const char* text);

private:
  friend struct NetClientConnection;
  friend class NetClientActivity;
  void SendLoop();
  void ReceiveLoop();
  /// Stops and joins both activities; the engine thread serves sent calls
  /// while it waits.
  void JoinActivities();
  /// DisconnectFromServer without the players' removal.
  void CloseConnection();
  bool WorldPlacement(float values[6]);
  void ReportError(const char* text);

  String* mPlayerName = nullptr;
  Node* mPlayerNode = nullptr;
  Element* mLinked = nullptr;
  Core* mClientCore = nullptr;
  std::unique_ptr<NetClientConnection> mConnection;
  std::atomic<bool> mConnected{false};
  float mLastSent[6] = {0, 0, 0, 0, 0, 0};
};

}  // namespace MRV2
