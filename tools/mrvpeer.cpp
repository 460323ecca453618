// mrvpeer: a loopback peer for trying the multi-user client and the
// uploads by hand and from test scripts. Listens on 127.0.0.1 only and
// first prints "listening 127.0.0.1:PORT".
//
//   mrvpeer world [--port N] [--bot NAME]
//     A shared-world server. Greets every client with "#ServerReady#",
//     passes each client the others' players (CreateNewPlayer, also of
//     those already there), their moves (PlayerMove) and their leaving
//     (DestroyPlayer), and prints one line per block it receives:
//     "block NAME PLAYER". With --bot, a player NAME is there from the start
//     and walks a square. A client that takes nothing sent to it for a
//     second is dropped ("error client N takes nothing: dropped").
//
//   mrvpeer upload DIR [--port N] [--status CODE]
//     An HTTP server that stores the file parts of every POST in DIR and
//     prints, per request: "request METHOD PATH", "field NAME=VALUE" per
//     form field, "part FIELD FILENAME TYPE BYTES" per file part, then
//     "authorization yes|no" and "cookie yes|no"; it answers CODE (200).
//
//   mrvpeer files DIR [--port N] [--hold MS]
//     An HTTP server of the plain files right in DIR: answers GET /NAME
//     with the file NAME (404 for any other path), each answer held back MS
//     (0) first, as a slow server's would be; prints "request METHOD PATH"
//     per request.
//
//   mrvpeer slow body|head|silent|greeting [--port N] [--every MS] [--stall-after B]
//     A server that answers slowly: body = "200 OK" with Content-Length
//     1000000 at once, then a byte every MS (1000); head = the head a byte
//     every MS; silent = no answer; greeting = "#ServerReady#\n" a byte
//     every MS. With --stall-after it sends nothing more after B paced
//     bytes. Prints "open N" per connection and "closed N after T ms" when
//     its client hangs up.
//
// A port in use ends it at once with "mrvpeer: port N is in use", exit 1.
// Standard input closing (or a signal) ends it.
#include <Poco/Net/HTMLForm.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/MessageHeader.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/NameValueCollection.h>
#include <Poco/Net/PartHandler.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <cerrno>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/SlowServer.h"

namespace {

std::mutex gPrintLock;

void PrintLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(gPrintLock);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int Usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s world [--port N] [--bot NAME]\n"
               "       %s upload DIR [--port N] [--status CODE]\n"
               "       %s files DIR [--port N] [--hold MS]\n"
               "       %s slow body|head|silent|greeting [--port N] [--every MS] [--stall-after B]\n",
               program, program, program, program);
  return 2;
}

bool ReadNumber(const char* text, int low, int high, int* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (*end || errno || value < low || value > high) return false;
  *out = static_cast<int>(value);
  return true;
}

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

/// Waits until standard input ends.
/// Thrown when the port asked for is taken.
struct PortInUse {
  int port;
};

/// A socket listening on 127.0.0.1:port without address or port reuse, so
/// that a port another server holds is refused. Throws PortInUse for it.
Poco::Net::ServerSocket Listen(int port) {
  Poco::Net::ServerSocket server;
  try {
    server.bind(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(port)), false, false);
  } catch (const Poco::Net::NetException& error) {
    if (error.code() == EADDRINUSE) throw PortInUse{port};
    throw;
  }
  server.listen(64);
  return server;
}

void WaitForInputEnd() {
  char buffer[256];
  while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
  }
}

// ---- world ----------------------------------------------------------------

constexpr size_t kMaxBuffer = 64 * 1024;

struct Player {
  std::string name;
  std::string fields;  // the six number fields as received
};

/// The shared world: who is there, and how to reach each client. A client
/// that does not take what is sent to it within a second is dropped: one
/// that never reads cannot stall the world.
class World {
public:
  /// Sends text to every client but the one given (0: all).
  void Broadcast(int except, const std::string& text) {
    std::lock_guard<std::mutex> lock(mLock);
    for (auto& [id, client] : mClients)
      if (id != except) Send(id, client, text);
  }
  int Join(const Poco::Net::StreamSocket& socket) {
    std::lock_guard<std::mutex> lock(mLock);
    const int id = ++mNextId;
    Client& joined = mClients[id];
    joined.socket = socket;
    // The newcomer hears of everyone already there.
    for (auto& [other, client] : mClients)
      if (other != id && !client.player.name.empty())
        Send(id, joined, Block("CreateNewPlayer", client.player.name, client.player.fields));
    if (!mBot.name.empty()) Send(id, joined, Block("CreateNewPlayer", mBot.name, mBot.fields));
    return id;
  }
  void Leave(int id) {
    std::string name;
    {
      std::lock_guard<std::mutex> lock(mLock);
      name = mClients[id].player.name;
      mClients.erase(id);
    }
    if (!name.empty()) Broadcast(id, "#DestroyPlayerBegin##strName:" + name + "##DestroyPlayerEnd#");
  }
  void SetPlayer(int id, const Player& player) {
    std::lock_guard<std::mutex> lock(mLock);
    mClients[id].player = player;
  }
  void SetBot(const Player& bot) {
    std::lock_guard<std::mutex> lock(mLock);
    mBot = bot;
  }
  static std::string Block(const std::string& kind, const std::string& name, const std::string& fields) {
    return "#" + kind + "Begin##strName:" + name + "#" + fields + "#" + kind + "End#";
  }

private:
  struct Client {
    Poco::Net::StreamSocket socket;
    Player player;
    bool dropped = false;
  };
  /// Sends text to a client within a second; a client that does not take
  /// it is dropped: shut down (its own thread then sees the end and
  /// leaves) and sent nothing more.
  static void Send(int id, Client& client, const std::string& text) {
    if (client.dropped) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    try {
      for (size_t sent = 0; sent < text.size();) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                              deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 || !client.socket.poll(Poco::Timespan(left), Poco::Net::Socket::SELECT_WRITE))
          throw Poco::TimeoutException("the client takes nothing");
        client.socket.setSendTimeout(Poco::Timespan(left));
        const int n = client.socket.sendBytes(text.data() + sent, static_cast<int>(text.size() - sent));
        if (n <= 0) throw Poco::Net::NetException("the client is gone");
        sent += static_cast<size_t>(n);
      }
      return;
    } catch (const Poco::TimeoutException&) {
      PrintLine("error client " + std::to_string(id) + " takes nothing: dropped");
    } catch (const Poco::Exception&) {
    }
    client.dropped = true;
    try {
      client.socket.shutdown();
    } catch (const Poco::Exception&) {
    }
  }
  std::mutex mLock;
  std::map<int, Client> mClients;
  Player mBot;
  int mNextId = 0;
};

/// The name and the number fields of a block.
Player ParsePlayer(const std::string& block) {
  Player player;
  const size_t at = block.find("#strName:");
  if (at != std::string::npos) {
    size_t end = at + 9;
    while (end < block.size() && IsWordChar(block[end])) ++end;
    player.name = block.substr(at + 9, end - at - 9);
  }
  for (const char* key : {"fX", "fY", "fZ", "fRX", "fRY", "fRZ"}) {
    const std::string open = std::string("#") + key + ":";
    const size_t start = block.find(open);
    if (start == std::string::npos) continue;
    const size_t end = block.find('#', start + 1);
    if (end == std::string::npos) continue;
    player.fields += block.substr(start, end - start + 1);
  }
  return player;
}

void ServeClient(World& world, Poco::Net::StreamSocket socket) {
  const std::string ready = "#ServerReady#\n";
  try {
    socket.sendBytes(ready.data(), static_cast<int>(ready.size()));
  } catch (const Poco::Exception&) {
    return;
  }
  const int id = world.Join(socket);
  std::string buffer;
  bool leaving = false;
  try {
    char chunk[1024];
    while (!leaving) {
      const int n = socket.receiveBytes(chunk, sizeof chunk);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<size_t>(n));
      for (;;) {
        const size_t exit = buffer.find("#Exit#");
        const size_t begin = buffer.find('#');
        size_t nameEnd = begin == std::string::npos ? begin : begin + 1;
        while (nameEnd != std::string::npos && nameEnd < buffer.size() && IsWordChar(buffer[nameEnd])) ++nameEnd;
        std::string name;
        if (nameEnd != std::string::npos && nameEnd > begin + 6 && buffer.compare(nameEnd - 5, 6, "Begin#") == 0)
          name = buffer.substr(begin + 1, nameEnd - begin - 6);
        if (exit != std::string::npos && (name.empty() || exit < begin)) {
          PrintLine("exit " + std::to_string(id));
          leaving = true;
          break;
        }
        if (name.empty()) {
          // Text before the next block marker is dropped.
          const size_t next = buffer.find('#', 1);
          if (begin == std::string::npos) buffer.clear();
          else if (begin > 0) buffer.erase(0, begin);
          else if (next != std::string::npos && buffer.size() > 1) buffer.erase(0, next);
          break;
        }
        const std::string endMark = "#" + name + "End#";
        const size_t end = buffer.find(endMark, nameEnd);
        if (end == std::string::npos) break;
        const std::string block = buffer.substr(begin, end + endMark.size() - begin);
        buffer.erase(0, end + endMark.size());
        const Player player = ParsePlayer(block);
        PrintLine("block " + name + " " + player.name);
        if (name == "NewPlayerDescription") {
          world.SetPlayer(id, player);
          world.Broadcast(id, World::Block("CreateNewPlayer", player.name, player.fields));
        } else if (name == "PlayerMove") {
          world.SetPlayer(id, player);
          world.Broadcast(id, World::Block("PlayerMove", player.name, player.fields));
        }
      }
      if (buffer.size() > kMaxBuffer) {
        PrintLine("error too much data from client " + std::to_string(id));
        break;
      }
    }
  } catch (const Poco::Exception& error) {
    PrintLine("error " + error.displayText());
  }
  world.Leave(id);
  try {
    socket.close();
  } catch (const Poco::Exception&) {
  }
}

std::string Fields(float x, float y, float z, float ry) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << "#fX:" << x << "##fY:" << y << "##fZ:" << z << "##fRX:0##fRY:" << ry << "##fRZ:0#";
  return out.str();
}

int RunWorld(int port, const std::string& bot) {
  Poco::Net::ServerSocket server = Listen(port);
  PrintLine("listening 127.0.0.1:" + std::to_string(server.address().port()));
  World world;
  std::atomic<bool> stop{false};
  if (!bot.empty()) world.SetBot({bot, Fields(0, 0, 0, 0)});
  std::thread walker([&] {
    if (bot.empty()) return;
    // Corners of a square, turning a quarter each side (radians).
    const float corners[4][3] = {{0, 0, 0}, {4, 0, 1.5707964f}, {4, 4, 3.1415927f}, {0, 4, 4.712389f}};
    for (int step = 1; !stop; ++step) {
      for (int i = 0; i < 10 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const float* c = corners[step % 4];
      const Player moved{bot, Fields(c[0], 0, c[1], c[2])};
      world.SetBot(moved);
      world.Broadcast(0, World::Block("PlayerMove", moved.name, moved.fields));
    }
  });
  std::thread acceptor([&] {
    while (!stop) {
      Poco::Timespan wait(0, 100000);
      try {
        if (!server.poll(wait, Poco::Net::Socket::SELECT_READ)) continue;
        Poco::Net::StreamSocket socket = server.acceptConnection();
        std::thread(ServeClient, std::ref(world), socket).detach();
      } catch (const Poco::Exception&) {
        break;
      }
    }
  });
  WaitForInputEnd();
  stop = true;
  acceptor.join();
  walker.join();
  return 0;
}

// ---- upload ---------------------------------------------------------------

constexpr std::streamsize kMaxPart = std::streamsize(64) << 20;

/// The most characters of a client's file name a stored part keeps: with
/// the number in front of a repeated name, well within a file system's 255.
constexpr size_t kMaxStoreName = 200;

/// A file name of ours for a part: its last part with only plain
/// characters, at most kMaxStoreName of them (the end kept, where the
/// extension is), never one that exists.
std::string StoreName(const std::string& folder, const std::string& given) {
  std::string base = given.substr(given.find_last_of("/\\") == std::string::npos ? 0 : given.find_last_of("/\\") + 1);
  if (base.size() > kMaxStoreName) base.erase(0, base.size() - kMaxStoreName);
  for (char& c : base)
    if (!IsWordChar(c) && c != '.' && c != '-') c = '_';
  if (base.empty() || base[0] == '.') base = "part" + base;
  std::string name = base;
  std::error_code error;
  for (int n = 1; std::filesystem::exists(folder + "/" + name, error) && !error; ++n)
    name = std::to_string(n) + "-" + base;
  return folder + "/" + name;
}

class StoringPartHandler final : public Poco::Net::PartHandler {
public:
  explicit StoringPartHandler(std::string folder) : mFolder(std::move(folder)) {}
  void handlePart(const Poco::Net::MessageHeader& header, std::istream& stream) override {
    std::string disposition;
    Poco::Net::NameValueCollection params;
    Poco::Net::MessageHeader::splitParameters(header.get("Content-Disposition", ""), disposition, params);
    const std::string field = params.get("name", "");
    const std::string file = params.get("filename", "");
    std::string content;
    char buffer[8192];
    while (stream && static_cast<std::streamsize>(content.size()) < kMaxPart) {
      stream.read(buffer, sizeof buffer);
      content.append(buffer, static_cast<size_t>(stream.gcount()));
    }
    std::ofstream out(StoreName(mFolder, file.empty() ? field : file), std::ios::binary);
    out << content;
    out.flush();
    lines.push_back("part " + field + " " + file + " " + header.get("Content-Type", "") + " " +
                    std::to_string(content.size()));
    if (!out) lines.push_back("error the part cannot be stored in " + mFolder);
  }
  std::vector<std::string> lines;

private:
  std::string mFolder;
};

class UploadHandler final : public Poco::Net::HTTPRequestHandler {
public:
  UploadHandler(const std::string& folder, int status) : mFolder(folder), mStatus(status) {}
  void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
    std::vector<std::string> lines{"request " + request.getMethod() + " " + request.getURI()};
    try {
      StoringPartHandler parts(mFolder);
      Poco::Net::HTMLForm form(request, request.stream(), parts);
      for (const auto& [name, value] : form) lines.push_back("field " + name + "=" + value);
      lines.insert(lines.end(), parts.lines.begin(), parts.lines.end());
    } catch (const Poco::Exception& error) {
      lines.push_back("error " + error.displayText());
    }
    lines.push_back(std::string("authorization ") + (request.has("Authorization") ? "yes" : "no"));
    lines.push_back(std::string("cookie ") + (request.has("Cookie") ? "yes" : "no"));
    {
      std::lock_guard<std::mutex> lock(gPrintLock);
      for (const std::string& line : lines) std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    }
    response.setStatusAndReason(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(mStatus));
    response.setContentLength(0);
    response.send();
  }

private:
  std::string mFolder;
  int mStatus;
};

/// Makes a Handler for every request, each given the folder and the
/// number of the server's option (the upload's status, the files' hold).
template <class Handler>
class FolderFactory final : public Poco::Net::HTTPRequestHandlerFactory {
public:
  FolderFactory(std::string folder, int option) : mFolder(std::move(folder)), mOption(option) {}
  Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
    return new Handler(mFolder, mOption);
  }

private:
  std::string mFolder;
  int mOption;
};

/// Set when the server is to end: an answer held back ends its hold.
std::atomic<bool> gEnding{false};

/// Serves the HTTP requests with Handlers for folder until standard input
/// ends. 1 when folder is no folder.
template <class Handler>
int RunFolderServer(const std::string& folder, int port, int option) {
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    std::fprintf(stderr, "mrvpeer: %s is no folder\n", folder.c_str());
    return 1;
  }
  Poco::Net::ServerSocket socket = Listen(port);
  Poco::Net::HTTPServer server(new FolderFactory<Handler>(folder, option), socket, new Poco::Net::HTTPServerParams);
  server.start();
  PrintLine("listening 127.0.0.1:" + std::to_string(socket.address().port()));
  WaitForInputEnd();
  gEnding = true;
  server.stopAll(true);
  return 0;
}

// ---- files ----------------------------------------------------------------

class FileHandler final : public Poco::Net::HTTPRequestHandler {
public:
  FileHandler(const std::string& folder, int holdMs) : mFolder(folder), mHoldMs(holdMs) {}
  void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
    PrintLine("request " + request.getMethod() + " " + request.getURI());
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(mHoldMs);
    while (!gEnding && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Only a plain name right in the folder: no path, nothing hidden.
    const std::string uri = request.getURI();
    const std::string name = uri.size() > 1 && uri[0] == '/' ? uri.substr(1) : "";
    std::string body;
    bool found = !name.empty() && name[0] != '.' && name.find_first_of("/\\?#%") == std::string::npos &&
                 request.getMethod() == Poco::Net::HTTPRequest::HTTP_GET;
    std::error_code error;
    const std::filesystem::path path = std::filesystem::path(mFolder) / name;
    found = found && std::filesystem::is_regular_file(path, error);
    if (found) {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream all;
      all << in.rdbuf();
      found = static_cast<bool>(in);
      body = all.str();
    }
    response.setStatusAndReason(found ? Poco::Net::HTTPResponse::HTTP_OK : Poco::Net::HTTPResponse::HTTP_NOT_FOUND);
    response.setContentLength(static_cast<std::streamsize>(found ? body.size() : 0));
    std::ostream& out = response.send();
    if (found) out.write(body.data(), static_cast<std::streamsize>(body.size()));
  }

private:
  std::string mFolder;
  int mHoldMs;
};

// ---- slow -----------------------------------------------------------------

int RunSlow(MRV2Test::SlowServer::Mode mode, int port, int every, int64_t stallAfter) {
  MRV2Test::SlowServer server({mode, every, stallAfter, port, PrintLine});
  if (server.Port() == 0) {
    if (server.Error() == std::strerror(EADDRINUSE)) throw PortInUse{port};
    std::fprintf(stderr, "mrvpeer: cannot listen: %s\n", server.Error().c_str());
    return 1;
  }
  PrintLine("listening 127.0.0.1:" + std::to_string(server.Port()));
  WaitForInputEnd();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage(argv[0]);
  const std::string mode = argv[1];
  int port = 0;
  int status = 200;
  int hold = 0;
  int every = 1000;
  int stallAfter = -1;
  MRV2Test::SlowServer::Mode slowMode = MRV2Test::SlowServer::Mode::Body;
  std::string bot;
  std::string folder;
  int at = 2;
  if (mode == "upload" || mode == "files") {
    if (argc < 3 || argv[2][0] == '-') return Usage(argv[0]);
    folder = argv[2];
    at = 3;
  } else if (mode == "slow") {
    const std::string kind = argc >= 3 ? argv[2] : "";
    if (kind == "body") slowMode = MRV2Test::SlowServer::Mode::Body;
    else if (kind == "head") slowMode = MRV2Test::SlowServer::Mode::Head;
    else if (kind == "silent") slowMode = MRV2Test::SlowServer::Mode::Silent;
    else if (kind == "greeting") slowMode = MRV2Test::SlowServer::Mode::Greeting;
    else return Usage(argv[0]);
    at = 3;
  } else if (mode != "world") {
    return Usage(argv[0]);
  }
  for (; at < argc; ++at) {
    const std::string option = argv[at];
    const char* value = at + 1 < argc ? argv[at + 1] : nullptr;
    if (option == "--port" && ReadNumber(value, 0, 65535, &port)) {
      ++at;
    } else if (mode == "world" && option == "--bot" && value && *value) {
      bot = value;
      for (char c : bot)
        if (!IsWordChar(c)) return Usage(argv[0]);
      ++at;
    } else if (mode == "upload" && option == "--status" && ReadNumber(value, 100, 599, &status)) {
      ++at;
    } else if (mode == "files" && option == "--hold" && ReadNumber(value, 0, 600000, &hold)) {
      ++at;
    } else if (mode == "slow" && option == "--every" && ReadNumber(value, 0, 3600000, &every)) {
      ++at;
    } else if (mode == "slow" && option == "--stall-after" && ReadNumber(value, 0, 1 << 30, &stallAfter)) {
      ++at;
    } else {
      return Usage(argv[0]);
    }
  }
  try {
    if (mode == "slow") return RunSlow(slowMode, port, every, stallAfter);
    if (mode == "files") return RunFolderServer<FileHandler>(folder, port, hold);
    return mode == "world" ? RunWorld(port, bot) : RunFolderServer<UploadHandler>(folder, port, status);
  } catch (const PortInUse& busy) {
    std::fprintf(stderr, "mrvpeer: port %d is in use\n", busy.port);
    return 1;
  } catch (const Poco::Exception& error) {
    std::fprintf(stderr, "mrvpeer: %s\n", error.displayText().c_str());
    return 1;
  }
}
