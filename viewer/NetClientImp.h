#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "interfaces/NetClient.h"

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

/// The most players a connection may have made and not destroyed: a
/// "CreateNewPlayer" for one more runs nothing, "Too many players from the
/// server (4096)" goes to stderr and the client disconnects.
inline constexpr int kNetPlayerCap = 4096;
/// Lowers the cap (0 or less restores it). Test hook; any thread; applies
/// to later connections.
void SetNetPlayerCap(int players);

/// The most moves that wait for the send activity: a server that takes
/// them slower than they come loses the oldest waiting one to each new one
/// past the cap, so the newest position is always sent.
inline constexpr size_t kNetPendingMoves = 256;

/// The largest unfinished data the receive side keeps, and the longest
/// greeting line it reads.
inline constexpr size_t kNetReceiveLimit = 64 * 1024;
inline constexpr size_t kNetGreetingLimit = 256;

/// What one pass over received data found: the script texts of the complete
/// blocks in order (with, for each, its kind and its player's name),
/// whether "#Exit#" came, and whether the data was bad (a block whose end
/// name differs from its begin name, or more unfinished data than
/// kNetReceiveLimit). Complete blocks and the text before them are taken
/// out of the buffer; an unfinished tail stays.
struct NetReceiveResult {
  enum Kind { kMove, kCreate, kDestroy };
  std::vector<std::string> scripts;
  std::vector<Kind> kinds;
  std::vector<std::string> players;
  bool exit = false;
  bool dataError = false;
};

/// Takes the server's blocks out of the bytes as they arrive. It keeps its
/// place between receives: each byte is scanned about once however the
/// data is split, and any split gives the results TakeServerBlocks gives
/// for the whole. Once the data was bad every later Take answers bad data.
/// One thread at a time.
class ServerBlockReader {
public:
  /// Adds size bytes of data and takes what they complete.
  NetReceiveResult Take(const char* data, size_t size);
  /// The bytes not taken yet.
  std::string Remaining() const;

private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  void Compact();
  void ScanExits();
  bool ExitBetween(size_t from, size_t to);
  /// The next block's begin from where the search stopped; false when none
  /// is complete yet.
  bool FindBegin();
  /// Where the current block's end is, *sameCase telling whether its name
  /// matches exactly; npos when it has not come yet.
  size_t FindEnd(bool* sameCase);

  std::string mBuffer;
  size_t mConsumed = 0;   // bytes taken, not yet dropped
  size_t mBeginScan = 0;  // where the search for a begin goes on
  size_t mNameAt = kNone;  // the '#' of an unfinished name there, if any
  size_t mNameScan = 0;    // how far that name was read
  size_t mBegin = kNone;  // the current block's '#', once found
  std::string mName;
  size_t mBodyStart = 0;
  size_t mEndScan = 0;   // where the search for its end goes on
  size_t mExitScan = 0;  // "#Exit#" starts before this were looked for
  std::vector<size_t> mExits;  // "#Exit#" starts, in order
  size_t mExitFirst = 0;      // the first of them not before the taken bytes
  bool mFailed = false;
};

/// One pass over buffer as a new reader makes it (the tail stays in
/// buffer).
NetReceiveResult TakeServerBlocks(std::string* buffer);

/// Writes a number as the wire and the scripts carry it, '.' as decimal
/// point whatever the locale: six significant digits where that needs no
/// exponent ("1.5", "-2.5", "100"), else plain digits that read back as
/// the same float ("1234567", "0.00001"); infinity as the largest float of
/// its sign and NaN as 0.
std::string FormatNetNumber(float value);
/// Reads a number of the wire: the longest C-locale prefix, an exponent
/// included ("1,5" reads 1, "1.23457e+06" 1234570); 0 when there is none or
/// it is not a finite float.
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
  /// The moves waiting for the send activity (at most kNetPendingMoves).
  /// Any thread.
  size_t PendingMoves() const;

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
