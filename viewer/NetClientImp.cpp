#include "viewer/NetClientImp.h"

#include <Poco/AutoPtr.h>
#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Notification.h>
#include <Poco/NotificationQueue.h>

#include <algorithm>
#include <chrono>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iostream>
#include <locale>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "core/Core.h"
#include "core/Math3D.h"
#include "core/String.h"
#include "core/TextFunctions.h"
#include "interfaces/EngineMessages.h"
#include "interfaces/MessageModule.h"
#include "platform/http/HttpSession.h"
#include "platform/MessageQueue.h"
#include "scene/Node.h"
#include "script/ScriptEngine.h"

namespace MRV2 {

namespace {

constexpr const char* kServerReady = "#ServerReady#";
constexpr const char* kExit = "#Exit#";
constexpr const char* kDataError = "Error in data from server";
constexpr const char* kWildcardDestroy = "Player('*').Destroy();";
/// Milliseconds to connect to a world server and read its greeting, in
/// all, and for a write to be taken by the server (test hook).
std::atomic<int> gNetDeadlineMs{10000};
constexpr const char* kNoAnswer = "The world server did not answer in time";
/// The most players one connection may have made at a time (test hook).
std::atomic<int> gNetPlayerCap{kNetPlayerCap};
/// How long the send activity waits for a move before it looks at its flags.
constexpr long kSendPollMs = 100;

/// Something the send activity writes to the server.
class PlayerNotification : public Poco::Notification {
public:
  virtual void Write(std::ostream& out) const = 0;
};

/// One PlayerMove block: the local player's name, position and rotation.
class PlayerMoveNotification final : public PlayerNotification {
public:
  PlayerMoveNotification(std::string name, const float values[6]) : mName(std::move(name)) {
    std::memcpy(mValues, values, sizeof mValues);
  }
  void Write(std::ostream& out) const override;

private:
  std::string mName;
  float mValues[6];
};

const char* const kFieldNames[6] = {"fX", "fY", "fZ", "fRX", "fRY", "fRZ"};

/// A block of the wire: "#NameBegin#", the name and six number fields,
/// "#NameEnd#".
std::string PlayerBlock(const char* blockName, const std::string& playerName, const float values[6]) {
  std::string text = std::string("#") + blockName + "Begin##strName:" + playerName + "#";
  for (int i = 0; i < 6; ++i) text += std::string("#") + kFieldNames[i] + ":" + FormatNetNumber(values[i]) + "#";
  text += std::string("#") + blockName + "End#";
  return text;
}

void PlayerMoveNotification::Write(std::ostream& out) const { out << PlayerBlock("PlayerMove", mName, mValues); }

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsNumberChar(char c) { return (c >= '0' && c <= '9') || c == '.' || c == ','; }

/// Where an exponent ("e" or "E", an optional sign, digits) that starts at
/// at ends in text; at when none starts there.
size_t ExponentEnd(const std::string& text, size_t at) {
  if (at >= text.size() || (text[at] != 'e' && text[at] != 'E')) return at;
  size_t end = at + 1;
  if (end < text.size() && (text[end] == '-' || text[end] == '+')) ++end;
  const size_t digits = end;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  return end > digits ? end : at;
}

/// The first "#" key ":" value "#" of block whose value is a word, or a
/// number when number is set (a leading '-', digits with '.' or ',', an
/// optional exponent, as clients that write "1.23457e+06" send it); empty
/// when none.
std::string FirstField(const std::string& block, const std::string& key, bool number) {
  const std::string open = "#" + key + ":";
  for (size_t at = block.find(open); at != std::string::npos; at = block.find(open, at + 1)) {
    size_t start = at + open.size();
    size_t end = start;
    if (number && end < block.size() && block[end] == '-') ++end;
    const size_t digits = end;
    while (end < block.size() && (number ? IsNumberChar(block[end]) : IsWordChar(block[end]))) ++end;
    if (number && end > digits) end = ExponentEnd(block, end);
    if (end > digits && end < block.size() && block[end] == '#') return block.substr(start, end - start);
  }
  return std::string();
}

/// A received number as a script argument: the wire's text, with a
/// fraction where its digits alone would pass the 32-bit integer the script
/// reads them as.
std::string ScriptNumber(float value) {
  std::string text = FormatNetNumber(value);
  if (std::fabs(value) >= 2147483648.0f && text.find('.') == std::string::npos) text += ".0";
  return text;
}

/// The script text one complete block asks for; empty for other names.
std::string ScriptOfBlock(const std::string& name, const std::string& block, std::string* playerOut) {
  const bool move = name == "PlayerMove";
  const bool create = name == "CreateNewPlayer";
  const std::string player = FirstField(block, "strName", false);
  *playerOut = player;
  if (name == "DestroyPlayer") return "Player('" + player + "').Destroy();";
  if (!move && !create) return std::string();
  std::string text = (move ? "Player('" + player + "').MovePlayerTo(" : "CreatePlayer('" + player + "').MovePlayerTo(");
  for (int i = 0; i < 6; ++i) {
    if (i) text += ",";
    text += ScriptNumber(ParseNetNumber(FirstField(block, kFieldNames[i], true)));
  }
  return text + ");";
}

}  // namespace

std::string FormatNetNumber(float value) {
  // Infinity and NaN go out as the property texts bound them.
  const float bounded = FiniteFloat(value);
  char text[64];
  char* end = std::to_chars(text, text + sizeof text, static_cast<double>(bounded), std::chars_format::general, 6).ptr;
  if (std::find(text, end, 'e') == end) return std::string(text, end);
  // Readers take a number's digits up to its exponent: one that six digits
  // would write with an exponent goes out in plain digits, as many as the
  // float needs to read back as itself.
  end = std::to_chars(text, text + sizeof text, bounded, std::chars_format::fixed).ptr;
  return std::string(text, end);
}

float ParseNetNumber(const std::string& text) {
  float value = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
  (void)stop;
  if (error != std::errc() || !std::isfinite(value)) return 0;
  return value;
}

void ServerBlockReader::Compact() {
  if (mConsumed == 0 || mConsumed < mBuffer.size() / 2) return;
  const size_t by = mConsumed;
  mBuffer.erase(0, by);
  mConsumed = 0;
  mBeginScan -= by;
  mNameAt = mNameAt != kNone && mNameAt >= by ? mNameAt - by : kNone;
  mNameScan = mNameScan >= by ? mNameScan - by : 0;
  if (mBegin != kNone) {
    mBegin -= by;
    mBodyStart -= by;
    mEndScan -= by;
  }
  mExitScan = mExitScan > by ? mExitScan - by : 0;
  size_t kept = 0;
  for (size_t i = mExitFirst; i < mExits.size(); ++i)
    if (mExits[i] >= by) mExits[kept++] = mExits[i] - by;
  mExits.resize(kept);
  mExitFirst = 0;
}

void ServerBlockReader::ScanExits() {
  const size_t last = mBuffer.size() >= 6 ? mBuffer.size() - 6 : 0;
  if (mBuffer.size() < 6) return;
  for (size_t at = mBuffer.find('#', mExitScan); at != std::string::npos && at <= last;
       at = mBuffer.find('#', at + 1))
    if (mBuffer.compare(at, 6, kExit) == 0) mExits.push_back(at);
  mExitScan = last + 1;
}

bool ServerBlockReader::ExitBetween(size_t from, size_t to) {
  // Asked with a start that never goes back: the ones before it are done.
  while (mExitFirst < mExits.size() && mExits[mExitFirst] < from) ++mExitFirst;
  return mExitFirst < mExits.size() && mExits[mExitFirst] < to;
}

bool ServerBlockReader::FindBegin() {
  if (mBegin != kNone) return true;
  if (mBeginScan < mConsumed) mBeginScan = mConsumed;
  for (size_t at = mBuffer.find('#', mBeginScan); at != std::string::npos; at = mBuffer.find('#', at + 1)) {
    size_t end = at + 1;
    // The characters of an unfinished name were looked at last time.
    if (at == mNameAt) end = std::max(end, mNameScan);
    mNameAt = kNone;
    while (end < mBuffer.size() && IsWordChar(mBuffer[end])) ++end;
    if (end == mBuffer.size()) {
      // The name may go on in the next receive.
      mBeginScan = at;
      mNameAt = at;
      mNameScan = end;
      return false;
    }
    if (end - at - 1 > 5 && mBuffer.compare(end - 5, 6, "Begin#") == 0) {
      mBegin = at;
      mName.assign(mBuffer, at + 1, end - at - 6);
      mBodyStart = end + 1;
      mEndScan = mBodyStart;
      return true;
    }
  }
  mBeginScan = mBuffer.size();
  return false;
}

size_t ServerBlockReader::FindEnd(bool* sameCase) {
  const size_t length = mName.size() + 5;  // "#" name "End#"
  size_t at = mBuffer.find('#', mEndScan);
  for (; at != std::string::npos && at + length <= mBuffer.size(); at = mBuffer.find('#', at + 1)) {
    if (mBuffer[at + length - 1] != '#') continue;
    bool equal = true;
    bool exact = true;
    for (size_t i = 0; i < mName.size() && equal; ++i) {
      const char c = mBuffer[at + 1 + i];
      equal = std::tolower(static_cast<unsigned char>(c)) == std::tolower(static_cast<unsigned char>(mName[i]));
      exact = exact && c == mName[i];
    }
    for (size_t i = 0; i < 3 && equal; ++i) {
      const char c = mBuffer[at + 1 + mName.size() + i];
      equal = std::tolower(static_cast<unsigned char>(c)) == "end"[i];
    }
    if (equal) {
      *sameCase = exact;
      return at;
    }
  }
  // Nothing before here can end the block: the next search starts here.
  mEndScan = at == std::string::npos ? mBuffer.size() : at;
  return std::string::npos;
}

NetReceiveResult ServerBlockReader::Take(const char* data, size_t size) {
  NetReceiveResult result;
  if (mFailed) {
    result.dataError = true;
    return result;
  }
  mBuffer.append(data, size);
  ScanExits();
  while (FindBegin()) {
    bool sameCase = false;
    const size_t endAt = FindEnd(&sameCase);
    if (endAt == std::string::npos) break;
    if (!sameCase) {
      result.dataError = true;
      break;
    }
    const size_t blockEnd = endAt + mName.size() + 5;
    if (ExitBetween(mConsumed, mBegin)) result.exit = true;
    std::string player;
    std::string script = ScriptOfBlock(mName, mBuffer.substr(mBegin, blockEnd - mBegin), &player);
    if (!script.empty()) {
      result.scripts.push_back(std::move(script));
      result.kinds.push_back(mName == "CreateNewPlayer" ? NetReceiveResult::kCreate
                             : mName == "DestroyPlayer" ? NetReceiveResult::kDestroy
                                                        : NetReceiveResult::kMove);
      result.players.push_back(std::move(player));
    }
    mConsumed = blockEnd;
    mBegin = kNone;
    mBeginScan = blockEnd;
  }
  if (ExitBetween(mConsumed, mBuffer.size())) result.exit = true;
  if (mBuffer.size() - mConsumed > kNetReceiveLimit) result.dataError = true;
  if (result.dataError) {
    result.scripts.clear();
    result.kinds.clear();
    result.players.clear();
    mFailed = true;
  }
  Compact();
  return result;
}

std::string ServerBlockReader::Remaining() const { return mBuffer.substr(mConsumed); }

NetReceiveResult TakeServerBlocks(std::string* buffer) {
  ServerBlockReader reader;
  NetReceiveResult result = reader.Take(buffer->data(), buffer->size());
  *buffer = reader.Remaining();
  return result;
}

void SetNetPlayerCap(int players) { gNetPlayerCap.store(players > 0 ? players : kNetPlayerCap); }

void SetNetClientDeadline(int milliseconds) { gNetDeadlineMs.store(milliseconds > 0 ? milliseconds : 10000); }

int RunScriptText(const char* text) {
  Core* core = CurrentCore();
  if (!core || !text) return 1;
  auto* engine = KindCastAs<ScriptEngine>(core->GetInstance(Kind::ScriptEngine));
  auto* messages = KindCastAs<MessageModule>(core->GetInstance(Kind::MessageModule));
  if (!engine || !messages || !core->GetInstance(Kind::ModuleContainer)) return 1;
  Script* script = nullptr;
  if (engine->Compile(&script, text, nullptr) != 0 || !script) return 1;
  Ref<String> result(KindCastAs<String>(core->Create(Kind::String, 0)));
  const intptr_t answer =
      messages->SendMessage(WM_RUN_SCRIPT, reinterpret_cast<uintptr_t>(script),
                            reinterpret_cast<intptr_t>(static_cast<Element*>(result.get())));
  script->Release();
  return static_cast<int>(answer);
}

/// A worker loop of the client on a thread of its own. POCO's Activity
/// signals its end before its thread has let go of it, so it cannot be
/// deleted safely right after a wait; this one is joined. Start, IsRunning
/// and Join belong to the engine thread; Stop and IsStopped to any thread.
class NetClientActivity {
public:
  using Body = void (NetClientImp::*)();
  NetClientActivity(NetClientImp* owner, Body body) : mOwner(owner), mBody(body) {}
  ~NetClientActivity() { Join(); }
  void Start() {
    Join();
    mStopped = false;
    mFinished = false;
    mThread = std::thread([this] {
      (mOwner->*mBody)();
      mFinished = true;
    });
  }
  void Stop() { mStopped = true; }
  bool IsStopped() const { return mStopped.load(); }
  bool IsRunning() const { return mThread.joinable() && !mFinished.load(); }
  void Join() {
    if (mThread.joinable()) mThread.join();
  }

private:
  NetClientImp* mOwner;
  Body mBody;
  std::thread mThread;
  std::atomic<bool> mStopped{false};
  std::atomic<bool> mFinished{false};
};

/// One connection's socket, its two activities and the moves waiting to
/// be sent.
struct NetClientConnection {
  explicit NetClientConnection(NetClientImp* client)
      : sendActivity(client, &NetClientImp::SendLoop), receiveActivity(client, &NetClientImp::ReceiveLoop) {}

  /// Writes text within the write deadline; writers take turns. Throws
  /// Poco exceptions when the connection fails or the server does not
  /// take the text in time.
  void Write(const std::string& text) {
    std::lock_guard<std::mutex> lock(writeLock);
    WriteLocked(text);
  }
  void WriteLocked(const std::string& text) {
    if (!greeted) throw Poco::Net::NetException("not connected");
    // The writing thread's stop signal ends the wait too (the engine
    // thread's, when the page stops the engine).
    Platform::Http::Bounds bounds;
    bounds.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(gNetDeadlineMs.load());
    for (size_t sent = 0; sent < text.size();) {
      while (!socket.poll(bounds.Slice(), Poco::Net::Socket::SELECT_WRITE)) {
        if (bounds.Aborted() || bounds.Expired())
          throw Poco::TimeoutException("The world server did not take the data in time");
      }
      socket.setSendTimeout(bounds.Remaining());
      const int n = socket.sendBytes(text.data() + sent, static_cast<int>(text.size() - sent));
      if (n <= 0) throw Poco::Net::NetException("the connection to the server was lost");
      sent += static_cast<size_t>(n);
    }
  }

  NetClientActivity sendActivity;
  NetClientActivity receiveActivity;
  Poco::NotificationQueue queue;
  Poco::Net::StreamSocket socket;
  /// The greeting came: the connection may be written. Under writeLock
  /// once the activities run.
  bool greeted = false;
  std::mutex writeLock;
};

NetClientImp::NetClientImp(Core* core) : ElementBase(core) {}
NetClientImp::~NetClientImp() = default;

int NetClientImp::Init() {
  mClientCore = CurrentCore();
  if (!mClientCore) mClientCore = mCore;
  mConnection = std::make_unique<NetClientConnection>(this);
  return 0;
}

int NetClientImp::Destroy() {
  SetPlayerNode(nullptr);
  // The activities end before the players go: a script the receive
  // activity is sending still runs, and none can come after the wildcard.
  CloseConnection();
  if (mConnection) JoinActivities();
  RunScript(kWildcardDestroy);
  SetPlayerName(nullptr);
  if (mConnection) {
    try {
      mConnection->greeted = false;
      mConnection->socket.close();
    } catch (const Poco::Exception&) {
    }
    mConnection.reset();
  }
  ReleaseAndClear(mLinked);
  if (mCore->GetInstance(Kind::NetClient) == this) mCore->SetInstance(Kind::NetClient, nullptr);
  delete this;
  return 0;
}

const char* NetClientImp::GetPlayerName() { return mPlayerName ? mPlayerName->GetText() : nullptr; }

int NetClientImp::SetPlayerName(const char* name) { return AssignString(mCore, &mPlayerName, name) ? 2 : 0; }

int NetClientImp::SetPlayerNode(Node* node) {
  AssignCounted(mPlayerNode, node);
  return 0;
}

int NetClientImp::SetLinkedElement(Element* element) {
  AssignCounted(mLinked, element);
  return 0;
}

bool NetClientImp::WorldPlacement(float values[6]) {
  if (!mPlayerNode) return false;
  const float* data = mPlayerNode->GetWorldMatrixData();
  if (!data) return false;
  Matrix4x4 m;
  std::memcpy(m.m, data, sizeof m.m);
  values[0] = m[12];
  values[1] = m[13];
  values[2] = m[14];
  MatrixToEuler(m, &values[3], &values[4], &values[5]);
  return true;
}

void NetClientImp::ReportError(const char* text) { std::cerr << text << "\n" << std::flush; }

void NetClientImp::JoinActivities() {
  NetClientConnection& connection = *mConnection;
  connection.sendActivity.Stop();
  connection.receiveActivity.Stop();
  connection.queue.wakeUpAll();
  // The receive activity may be waiting for this thread to run a script it
  // sent: serve such calls while waiting, or neither side would go on.
  for (NetClientActivity* activity : {&connection.sendActivity, &connection.receiveActivity}) {
    while (activity->IsRunning()) {
      Platform::MSG message;
      Platform::PeekMessage(&message, Platform::kThreadMessagesOnly, Platform::WM_NULL, Platform::WM_NULL,
                            Platform::PM_NOREMOVE);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    activity->Join();
  }
  connection.queue.clear();
}

int NetClientImp::ConnectToServer(const char* host, int port) {
  float values[6];
  if (!mConnection || !mPlayerName || !host || mConnected.load() || !WorldPlacement(values)) return 1;
  if (port <= 0 || port > 65535) return 1;
  NetClientConnection& connection = *mConnection;
  // Activities of an earlier connection have ended or are ending.
  JoinActivities();
  // The connect and the greeting share one deadline, however slowly the
  // server trickles; this thread's stop signal (the engine thread's, when
  // the page stops the engine) ends them at once.
  Platform::Http::Bounds bounds;
  bounds.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(gNetDeadlineMs.load());
  try {
    connection.greeted = false;
    connection.socket.close();
    connection.socket = Poco::Net::StreamSocket();
    const Poco::Net::SocketAddress address(Platform::Http::ResolveWithin(host, bounds),
                                           static_cast<Poco::UInt16>(port));
    Platform::Http::ConnectWithin(*connection.socket.impl(), address, bounds);
    mConnected = true;
    // The greeting line, read byte by byte so nothing after it is taken.
    std::string line;
    for (;;) {
      char c = 0;
      while (!connection.socket.poll(bounds.Slice(), Poco::Net::Socket::SELECT_READ)) bounds.Check();
      connection.socket.setReceiveTimeout(bounds.Remaining());
      if (connection.socket.receiveBytes(&c, 1) < 1) break;
      if (c == '\n') break;
      if (line.size() >= kNetGreetingLimit) throw Poco::DataException(kDataError);
      line += c;
    }
    if (line != kServerReady) {
      DisconnectFromServer();
      return 1;
    }
    connection.socket.setReceiveTimeout(Poco::Timespan(0, 0));
    {
      std::lock_guard<std::mutex> lock(connection.writeLock);
      connection.greeted = true;
    }
    // The announcement goes out before the receive activity starts, so a
    // disconnect caused by what the server sends cannot cut it off.
    connection.Write(PlayerBlock("NewPlayerDescription", GetPlayerName(), values));
    std::memcpy(mLastSent, values, sizeof mLastSent);
    connection.receiveActivity.Start();
    connection.sendActivity.Start();
    return 0;
  } catch (const Poco::DataException&) {
    ReportError(kDataError);
  } catch (const Poco::TimeoutException&) {
    // A stopped thread has nobody to tell.
    if (!bounds.Aborted()) ReportError(kNoAnswer);
  } catch (const Poco::Exception& error) {
    ReportError(error.displayText().c_str());
  } catch (const std::exception& error) {
    ReportError(error.what());
  }
  DisconnectFromServer();
  return 1;
}

int NetClientImp::DisconnectFromServer() {
  CloseConnection();
  RunScript(kWildcardDestroy);
  return 0;
}

void NetClientImp::CloseConnection() {
  bool expected = true;
  if (mConnection && mConnected.compare_exchange_strong(expected, false)) {
    NetClientConnection& connection = *mConnection;
    connection.sendActivity.Stop();
    connection.receiveActivity.Stop();
    connection.queue.wakeUpAll();
    // A writer stuck on a server that takes nothing is not waited for long.
    bool locked = connection.writeLock.try_lock();
    for (int i = 0; !locked && i < 1000; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      locked = connection.writeLock.try_lock();
    }
    if (locked) {
      try {
        if (connection.greeted) connection.WriteLocked(kExit);
      } catch (const Poco::Exception&) {
      }
      connection.writeLock.unlock();
    }
    // The socket is only shut down here: the receive activity may still be
    // reading it. It is closed once both activities have ended.
    try {
      connection.socket.shutdown();
    } catch (const Poco::Exception&) {
    }
  }
}

int NetClientImp::Update() {
  if (!mConnected.load() || !mConnection || !mPlayerName) return 0;
  float values[6];
  if (!WorldPlacement(values)) return 0;
  float sum = 0;
  for (int i = 0; i < 6; ++i) sum += (values[i] - mLastSent[i]) * (values[i] - mLastSent[i]);
  if (sum <= 0.1f) return 0;
  // Past the cap the oldest waiting move goes: a server that reads slowly
  // cannot make the queue grow with every frame.
  if (static_cast<size_t>(mConnection->queue.size()) >= kNetPendingMoves)
    Poco::AutoPtr<Poco::Notification> stale(mConnection->queue.dequeueNotification());
  mConnection->queue.enqueueNotification(new PlayerMoveNotification(GetPlayerName(), values));
  std::memcpy(mLastSent, values, sizeof mLastSent);
  return 0;
}

int NetClientImp::RunScript(const char* text) { return RunScriptText(text); }

size_t NetClientImp::PendingMoves() const {
  return mConnection ? static_cast<size_t>(mConnection->queue.size()) : 0;
}

void NetClientImp::SendLoop() {
  BindCore(mClientCore);
  NetClientConnection& connection = *mConnection;
  try {
    while (!connection.sendActivity.IsStopped() && mConnected.load()) {
      Poco::AutoPtr<Poco::Notification> next(connection.queue.waitDequeueNotification(kSendPollMs));
      auto* player = dynamic_cast<PlayerNotification*>(next.get());
      if (!player || connection.sendActivity.IsStopped()) continue;
      std::ostringstream text;
      text.imbue(std::locale::classic());
      player->Write(text);
      connection.Write(text.str());
    }
  } catch (const Poco::Exception& error) {
    // A failure caused by a disconnect in progress is no news.
    if (mConnected.load() && !connection.sendActivity.IsStopped()) {
      ReportError(error.displayText().c_str());
      DisconnectFromServer();
    }
  }
  BindCore(nullptr);
}

void NetClientImp::ReceiveLoop() {
  BindCore(mClientCore);
  NetClientConnection& connection = *mConnection;
  auto stopping = [&] { return connection.receiveActivity.IsStopped() || !mConnected.load(); };
  ServerBlockReader reader;
  // The players this connection made and has not destroyed, per name: every
  // create makes a new player, even for a name already in use, and every
  // destroy removes one.
  std::unordered_map<std::string, size_t> players;
  size_t live = 0;
  const size_t cap = static_cast<size_t>(gNetPlayerCap.load());
  try {
    while (!stopping()) {
      char chunk[1024];
      const int received = connection.socket.receiveBytes(chunk, sizeof chunk);
      if (received < 1) break;
      NetReceiveResult taken = reader.Take(chunk, static_cast<size_t>(received));
      if (taken.dataError) throw Poco::DataException(kDataError);
      bool tooMany = false;
      for (size_t i = 0; i < taken.scripts.size(); ++i) {
        if (stopping()) break;
        if (taken.kinds[i] == NetReceiveResult::kCreate) {
          if (live >= cap) {
            tooMany = true;
            break;
          }
          ++players[taken.players[i]];
          ++live;
        } else if (taken.kinds[i] == NetReceiveResult::kDestroy) {
          auto found = players.find(taken.players[i]);
          if (found != players.end()) {
            --live;
            if (--found->second == 0) players.erase(found);
          }
        }
        RunScript(taken.scripts[i].c_str());
      }
      if (tooMany) {
        ReportError(("Too many players from the server (" + std::to_string(cap) + ")").c_str());
        DisconnectFromServer();
        break;
      }
      if (taken.exit) DisconnectFromServer();
    }
  } catch (const Poco::DataException&) {
    if (!stopping()) {
      ReportError(kDataError);
      DisconnectFromServer();
    }
  } catch (const Poco::Exception& error) {
    if (!stopping()) {
      ReportError(error.displayText().c_str());
      DisconnectFromServer();
    }
  }
  BindCore(nullptr);
}

}  // namespace MRV2
