#include "platform/Registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/AsciiCase.h"
#include "platform/Interrupt.h"
#include "platform/System.h"
#include "platform/UserNamespace.h"

namespace Platform {

namespace {

constexpr const char* kHeader = "Marevo registry 1";
constexpr size_t kMaxStoreBytes = 16u << 20;   // a larger file is not ours
constexpr time_t kStaleTemporarySeconds = 24 * 60 * 60;
// Longest wait for a store's lock another program holds.
constexpr auto kLockWait = std::chrono::seconds(3);
constexpr uint32_t kMaxValueBytes = 1u << 20;  // largest value data accepted
constexpr size_t kMaxKeyPartLength = 255;
// Deepest key path, in parts, and longest, in characters (its parts and
// separators, as named): a file naming a deeper or longer key is damaged.
constexpr size_t kMaxKeyDepth = 512;
constexpr size_t kMaxKeyPathLength = 32 * 1024;
constexpr size_t kMaxValueNameLength = 16383;
constexpr const char* kClassesBase = "Software\\Classes";
constexpr const char* kBuiltinKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
constexpr const char* kBuiltinName = "ProgramFilesDir";
constexpr const char* kBuiltinValue = "/opt";

enum class StoreId { None, User, Machine };

struct Value {
  std::string name;
  uint32_t type = REG_NONE;
  std::string data;  // REG_SZ without terminator
  bool builtin = false;
};

struct Key {
  std::string path;  // parts joined by '\', no empty parts
  std::vector<Value> values;
  bool builtin = false;  // made only to carry built-in values
  // Lower-cased value names to their positions in values, for keys of
  // many values.
  std::unordered_map<std::string, size_t> valueIndex;
};

constexpr size_t kNone = static_cast<size_t>(-1);

// One path of the key index: the key of exactly that path and the first key
// strictly below it, as positions in Store::keys (kNone when there is none).
struct PathNode {
  size_t key = kNone;
  size_t firstBelow = kNone;
};

struct Store {
  StoreId id = StoreId::None;
  std::vector<Key> keys;
  bool damaged = false;  // the file could not be read completely
  // The index of the keys' lower-cased paths, part by part: node 0 is the
  // root (the empty path); an edge is named by its parent node's number
  // and the lower-cased part. Finding a path costs its length, whatever
  // the number of keys.
  std::vector<PathNode> nodes{PathNode{}};
  std::unordered_map<std::string, size_t> edges;
};

struct OpenedKey {
  StoreId store;
  std::string path;
  uint32_t access;
};

std::mutex gHandleMutex;
std::unordered_map<uint32_t, OpenedKey> gHandles;
uint32_t gNextHandle = 1;

// ---- names ---------------------------------------------------------------

// True when path lies strictly below ancestor.
bool IsBelow(const std::string& path, const std::string& ancestor) {
  if (ancestor.empty()) return !path.empty();
  if (path.size() <= ancestor.size() || path[ancestor.size()] != '\\') return false;
  for (size_t i = 0; i < ancestor.size(); ++i)
    if (AsciiLower(path[i]) != AsciiLower(ancestor[i])) return false;
  return true;
}

// Joins base and a '\'-separated sub path, dropping empty parts. False for
// a part longer than the registry allows, a path deeper than kMaxKeyDepth
// parts, or a sub path or joined path longer than kMaxKeyPathLength
// characters (the sub path's length is checked first, so a long path costs
// no more than the cap).
bool JoinPath(const std::string& base, const char* sub, std::string* out) {
  *out = base;
  if (!sub) return true;
  if (strnlen(sub, kMaxKeyPathLength + 1) > kMaxKeyPathLength) return false;
  out->reserve(base.size() + 1 + std::strlen(sub));
  size_t depth = base.empty() ? 0 : 1;
  for (char ch : base) depth += ch == '\\' ? 1 : 0;
  const char* p = sub;
  while (*p) {
    const char* end = std::strchr(p, '\\');
    size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (length > kMaxKeyPartLength) return false;
    if (length > 0) {
      if (++depth > kMaxKeyDepth) return false;
      if (!out->empty()) *out += '\\';
      out->append(p, length);
    }
    if (!end) break;
    p = end + 1;
  }
  return out->size() <= kMaxKeyPathLength;
}

// ---- store model ---------------------------------------------------------

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = AsciiLower(ch);
  return out;
}

// The index edge from node parent through part, into *edge.
void EdgeName(size_t parent, std::string_view part, std::string* edge) {
  edge->assign(reinterpret_cast<const char*>(&parent), sizeof parent);
  for (char ch : part) edge->push_back(AsciiLower(ch));
}

// Calls visit(part) for each non-empty '\'-separated part of path.
template <class Visit>
void ForEachPart(const std::string& path, Visit visit) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    if (end > start && !visit(std::string_view(path).substr(start, end - start))) return;
    start = end + 1;
  }
}

// The index node of path, or kNone when no key lies at or below it.
size_t FindNode(const Store& store, const std::string& path) {
  size_t node = 0;
  std::string name;
  ForEachPart(path, [&](std::string_view part) {
    EdgeName(node, part, &name);
    auto edge = store.edges.find(name);
    node = edge == store.edges.end() ? kNone : edge->second;
    return node != kNone;
  });
  return node;
}

// Enters the key at position into the index; its node.
size_t IndexKey(Store& store, size_t position) {
  size_t node = 0;
  std::string name;
  ForEachPart(store.keys[position].path, [&](std::string_view part) {
    if (store.nodes[node].firstBelow == kNone) store.nodes[node].firstBelow = position;
    EdgeName(node, part, &name);
    auto [edge, added] = store.edges.try_emplace(name, store.nodes.size());
    if (added) store.nodes.emplace_back();
    node = edge->second;
    return true;
  });
  if (store.nodes[node].key == kNone) store.nodes[node].key = position;
  return node;
}

// Builds the index anew, after keys were removed.
void Reindex(Store& store) {
  store.nodes.assign(1, PathNode{});
  store.edges.clear();
  for (size_t i = 0; i < store.keys.size(); ++i) IndexKey(store, i);
}

// Appends the key; its index node.
size_t AddKey(Store& store, Key key) {
  store.keys.push_back(std::move(key));
  return IndexKey(store, store.keys.size() - 1);
}

const Key* FindKey(const Store& store, const std::string& path) {
  const size_t node = FindNode(store, path);
  if (node == kNone || store.nodes[node].key == kNone) return nullptr;
  return &store.keys[store.nodes[node].key];
}

Key* FindKey(Store& store, const std::string& path) {
  return const_cast<Key*>(FindKey(static_cast<const Store&>(store), path));
}

bool KeyExists(const Store& store, const std::string& path) {
  // The roots, and the user store's "Software\Classes" that stands for
  // HKEY_CLASSES_ROOT, always exist.
  if (path.empty() || (store.id == StoreId::User && EqualsNoCase(path, kClassesBase))) return true;
  const size_t node = FindNode(store, path);
  return node != kNone && (store.nodes[node].key != kNone || store.nodes[node].firstBelow != kNone);
}

bool HasSubKeys(const Store& store, const std::string& path) {
  const size_t node = FindNode(store, path);
  return node != kNone && store.nodes[node].firstBelow != kNone;
}

// Keys of few values are searched in order; larger ones through their
// index of lower-cased names.
constexpr size_t kIndexedValues = 16;

void IndexValues(Key* key) {
  key->valueIndex.clear();
  if (key->values.size() <= kIndexedValues) return;
  for (size_t i = 0; i < key->values.size(); ++i) key->valueIndex.emplace(Lower(key->values[i].name), i);
}

const Value* FindValue(const Key* key, const std::string& name) {
  if (!key) return nullptr;
  if (key->values.size() <= kIndexedValues) {
    for (const Value& value : key->values)
      if (EqualsNoCase(value.name, name)) return &value;
    return nullptr;
  }
  auto found = key->valueIndex.find(Lower(name));
  return found == key->valueIndex.end() ? nullptr : &key->values[found->second];
}

Value* FindValue(Key* key, const std::string& name) {
  return const_cast<Value*>(FindValue(static_cast<const Key*>(key), name));
}

void AddValue(Key* key, Value value) {
  key->values.push_back(std::move(value));
  if (key->values.size() == kIndexedValues + 1)
    IndexValues(key);
  else if (key->values.size() > kIndexedValues + 1)
    key->valueIndex.emplace(Lower(key->values.back().name), key->values.size() - 1);
}

void RemoveValue(Key* key, size_t position) {
  key->values.erase(key->values.begin() + static_cast<std::ptrdiff_t>(position));
  IndexValues(key);
}

// The index node of the longest leading part of path that the store holds
// (a key lies at or below it), with that part's length in *length; node 0
// and length 0 when it holds none of it.
size_t DeepestHeld(const Store& store, const std::string& path, size_t* length) {
  size_t node = 0;
  *length = 0;
  std::string name;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    EdgeName(node, std::string_view(path).substr(start, end - start), &name);
    auto edge = store.edges.find(name);
    if (edge == store.edges.end()) break;
    node = edge->second;
    *length = end;
    start = end + 1;
  }
  return node;
}

// The path of a key at or below the held node: it spells the node's path
// as the store does.
const std::string& SpellingOf(const Store& store, size_t node) {
  const PathNode& held = store.nodes[node];
  return store.keys[held.key != kNone ? held.key : held.firstBelow].path;
}

// path with the part the store holds already spelled as the store spells
// it: every key at or below a path spells that path alike, so the longest
// part held gives the case of all of it at once.
std::string CasedPath(const Store& store, const std::string& path) {
  size_t length = 0;
  const size_t node = DeepestHeld(store, path, &length);
  std::string cased = path;
  if (length > 0) cased.replace(0, length, SpellingOf(store, node), 0, length);
  return cased;
}

// A file may name a key without its parents: the store then holds those
// parents only through the keys below them, which costs no more than the
// file's length. Before a change that could lose such a parent or that
// writes to it, it becomes a key of its own, placed just before the first
// key below it, where it would stand had the file named it: each along
// path, and path itself with self. The store is indexed again when any was
// made.
void MaterializeHeld(Store& store, const std::string& path, bool self) {
  std::vector<std::pair<size_t, std::string>> made;  // position, path
  size_t node = 0;
  std::string name;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    if (end == path.size() && !self) break;
    EdgeName(node, std::string_view(path).substr(start, end - start), &name);
    auto edge = store.edges.find(name);
    if (edge == store.edges.end()) break;
    node = edge->second;
    if (store.nodes[node].key == kNone)
      made.emplace_back(store.nodes[node].firstBelow, SpellingOf(store, node).substr(0, end));
    start = end + 1;
  }
  if (made.empty()) return;
  // A parent's first key below comes no later than its child's: the
  // positions rise along the path, parents first where they are equal.
  std::vector<Key> keys;
  keys.reserve(store.keys.size() + made.size());
  size_t next = 0;
  for (size_t i = 0; i < store.keys.size(); ++i) {
    for (; next < made.size() && made[next].first == i; ++next)
      keys.push_back(Key{std::move(made[next].second), {}, false, {}});
    keys.push_back(std::move(store.keys[i]));
  }
  store.keys = std::move(keys);
  Reindex(store);
}

// The key of that path, made when missing together with its missing
// parents (as the registry makes them); parts that exist already keep the
// case they have.
Key* MaterializeKey(Store& store, const std::string& path) {
  if (Key* key = FindKey(store, path)) return key;
  // The root carries values of its own as a key of the empty path.
  if (path.empty()) {
    AddKey(store, Key{});
    return &store.keys.back();
  }
  MaterializeHeld(store, path, true);
  if (Key* key = FindKey(store, path)) return key;
  const std::string cased = CasedPath(store, path);
  // Every part the store holds is a key now; the rest are made in order.
  size_t held = 0;
  DeepestHeld(store, cased, &held);
  for (size_t end = held; end < cased.size();) {
    end = cased.find('\\', end + 1);
    if (end == std::string::npos) end = cased.size();
    AddKey(store, Key{cased.substr(0, end), {}, false, {}});
  }
  return &store.keys.back();
}

// The key of a key line of a file: made alone when missing, its parents
// held through it (see MaterializeHeld), so that reading a file costs no
// more than its length.
Key* ReadKey(Store& store, const std::string& path) {
  if (Key* key = FindKey(store, path)) return key;
  AddKey(store, Key{CasedPath(store, path), {}, false, {}});
  return &store.keys.back();
}

// The data as the query calls hand it out: REG_SZ gains its terminator.
std::string OutgoingData(const Value& value) {
  std::string data = value.data;
  if (value.type == REG_SZ) data.push_back('\0');
  return data;
}

void AddBuiltins(Store& store) {
  MaterializeHeld(store, kBuiltinKey, true);
  Key* key = FindKey(store, kBuiltinKey);
  if (!key) {
    AddKey(store, Key{kBuiltinKey, {}, true, {}});
    key = &store.keys.back();
  }
  if (Value* found = FindValue(key, kBuiltinName)) RemoveValue(key, static_cast<size_t>(found - key->values.data()));
  AddValue(key, Value{kBuiltinName, REG_SZ, kBuiltinValue, true});
}

// ---- file form -------------------------------------------------------------

const char kHex[] = "0123456789abcdef";

int HexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// Key lines: [path], with control characters, '%', '[' and ']' as %hh.
std::string EncodeKeyPath(const std::string& path) {
  std::string out;
  for (unsigned char ch : path) {
    if (ch < 0x20 || ch == 0x7F || ch == '%' || ch == '[' || ch == ']') {
      out += '%';
      out += kHex[ch >> 4];
      out += kHex[ch & 15];
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out;
}

bool DecodeKeyPath(std::string_view text, std::string* out) {
  // A character takes at most three in the file ("%hh").
  if (text.size() > 3 * kMaxKeyPathLength) return false;
  std::string raw;
  raw.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      raw += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return false;
    int high = HexValue(text[i + 1]);
    int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    raw += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return JoinPath(std::string(), raw.c_str(), out);
}

// Quoted texts: "..." with \\, \", \n, \r, \t and \xhh for other control
// bytes; everything else (UTF-8 included) as it is. Appended to *out.
void AppendQuoted(const std::string& text, std::string* out) {
  *out += '"';
  size_t plain = 0;  // start of the run of characters taken as they are
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    if (ch >= 0x20 && ch != 0x7F && ch != '\\' && ch != '"') continue;
    out->append(text, plain, i - plain);
    plain = i + 1;
    switch (ch) {
      case '\\': *out += "\\\\"; break;
      case '"': *out += "\\\""; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      case '\t': *out += "\\t"; break;
      default:
        *out += "\\x";
        *out += kHex[ch >> 4];
        *out += kHex[ch & 15];
    }
  }
  out->append(text, plain, std::string::npos);
  *out += '"';
}

// Reads a quoted text at line[*pos]; *pos moves behind the closing quote.
bool Unquote(const std::string& line, size_t* pos, std::string* out) {
  out->clear();
  size_t i = *pos;
  if (i >= line.size() || line[i] != '"') return false;
  for (++i; i < line.size(); ++i) {
    // The run up to the next quote or backslash is taken as it is.
    const size_t special = line.find_first_of("\"\\", i);
    if (special == std::string::npos) return false;
    out->append(line, i, special - i);
    i = special;
    if (line[i] == '"') {
      *pos = i + 1;
      return true;
    }
    if (++i >= line.size()) return false;
    switch (line[i]) {
      case '\\': *out += '\\'; break;
      case '"': *out += '"'; break;
      case 'n': *out += '\n'; break;
      case 'r': *out += '\r'; break;
      case 't': *out += '\t'; break;
      case 'x': {
        if (i + 2 >= line.size()) return false;
        int high = HexValue(line[i + 1]);
        int low = HexValue(line[i + 2]);
        if (high < 0 || low < 0) return false;
        *out += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default: return false;
    }
  }
  return false;
}

// Appends the value's line, without its line end, to *out.
void AppendValue(const Value& value, std::string* out) {
  if (value.name.empty())
    *out += '@';
  else
    AppendQuoted(value.name, out);
  *out += '=';
  if (value.type == REG_SZ) {
    AppendQuoted(value.data, out);
  } else if (value.type == REG_DWORD && value.data.size() == 4) {
    uint32_t number = 0;
    for (int i = 3; i >= 0; --i) number = (number << 8) | static_cast<unsigned char>(value.data[i]);
    char text[20];
    std::snprintf(text, sizeof(text), "dword:%08x", number);
    *out += text;
  } else {
    *out += "hex(" + std::to_string(value.type) + "):";
    for (size_t i = 0; i < value.data.size(); ++i) {
      unsigned char ch = static_cast<unsigned char>(value.data[i]);
      if (i) *out += ',';
      *out += kHex[ch >> 4];
      *out += kHex[ch & 15];
    }
  }
}

bool ParseValue(const std::string& line, Value* value) {
  size_t pos = 0;
  if (line[0] == '@') {
    value->name.clear();
    pos = 1;
  } else if (!Unquote(line, &pos, &value->name) || value->name.empty()) {
    return false;
  }
  // A name with a NUL byte could never be asked for by name: the line is
  // damaged, not a value.
  if (value->name.find('\0') != std::string::npos) return false;
  if (pos >= line.size() || line[pos] != '=') return false;
  ++pos;
  if (pos < line.size() && line[pos] == '"') {
    value->type = REG_SZ;
    return Unquote(line, &pos, &value->data) && pos == line.size();
  }
  if (line.compare(pos, 6, "dword:") == 0) {
    std::string digits = line.substr(pos + 6);
    if (digits.size() != 8) return false;
    uint32_t number = 0;
    for (char ch : digits) {
      int v = HexValue(ch);
      if (v < 0) return false;
      number = (number << 4) | static_cast<uint32_t>(v);
    }
    value->type = REG_DWORD;
    value->data.assign(4, '\0');
    for (int i = 0; i < 4; ++i) value->data[i] = static_cast<char>((number >> (8 * i)) & 0xFF);
    return true;
  }
  if (line.compare(pos, 4, "hex(") == 0) {
    pos += 4;
    size_t close = line.find("):", pos);
    if (close == std::string::npos || close == pos || close - pos > 10) return false;
    unsigned long long type = 0;
    for (size_t i = pos; i < close; ++i) {
      if (line[i] < '0' || line[i] > '9') return false;
      type = type * 10 + static_cast<unsigned>(line[i] - '0');
    }
    if (type > 0xFFFFFFFFull) return false;
    value->type = static_cast<uint32_t>(type);
    value->data.clear();
    pos = close + 2;
    while (pos < line.size()) {
      if (pos + 2 > line.size()) return false;
      int high = HexValue(line[pos]);
      int low = HexValue(line[pos + 1]);
      if (high < 0 || low < 0) return false;
      value->data += static_cast<char>(high * 16 + low);
      pos += 2;
      if (pos < line.size()) {
        if (line[pos] != ',') return false;
        ++pos;
        if (pos == line.size()) return false;
      }
    }
    return true;
  }
  return false;
}

void Parse(const std::string& text, Store* store) {
  if (text.empty()) return;
  // Room for every key line at once: the store and its index grow once.
  size_t keyLines = 0;
  for (size_t at = text.find("\n["); at != std::string::npos; at = text.find("\n[", at + 2)) ++keyLines;
  store->keys.reserve(keyLines + 1);
  store->nodes.reserve(2 * keyLines + 1);
  store->edges.reserve(2 * keyLines + 1);
  size_t start = 0;
  bool first = true;
  Key* current = nullptr;
  std::string line;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    line.assign(text, start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (first) {
      first = false;
      if (line != kHeader) {
        store->damaged = true;
        return;
      }
      continue;
    }
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = line.rfind(']');
      std::string path;
      if (close == std::string::npos || close + 1 != line.size() ||
          !DecodeKeyPath(std::string_view(line).substr(1, close - 1), &path)) {
        store->damaged = true;
        current = nullptr;
        continue;
      }
      current = ReadKey(*store, path);
      continue;
    }
    Value value;
    if (!current || !ParseValue(line, &value)) {
      store->damaged = true;
      continue;
    }
    if (Value* existing = FindValue(current, value.name))
      *existing = value;
    else
      AddValue(current, std::move(value));
  }
}

std::string Serialize(const Store& store) {
  std::string text = kHeader;
  text += '\n';
  for (const Key& key : store.keys) {
    std::vector<const Value*> own;
    for (const Value& value : key.values)
      if (!value.builtin) own.push_back(&value);
    if (key.builtin && own.empty()) continue;
    text += "\n[";
    text += EncodeKeyPath(key.path);
    text += "]\n";
    for (const Value* value : own) {
      AppendValue(*value, &text);
      text += '\n';
    }
  }
  return text;
}

// ---- files -----------------------------------------------------------------

bool RegistryFolder(std::string* out) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (config && config[0] == '/') {
    base = config;
  } else {
    std::string home;
    if (!GetHomeFolder(&home)) return false;
    base = home + "/.config";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  *out = base + "/marevo/registry/";
  return true;
}

bool StoreFile(StoreId id, std::string* out) {
  if (id == StoreId::None || !RegistryFolder(out)) return false;
  *out += id == StoreId::User ? "hkcu.reg" : "hklm.reg";
  return true;
}

// Opens the folder, making each missing part of it (mode 0700) when make
// is set, from a descriptor of the part above, so every part made is the
// one opened next. A part root makes inside another user's folder is given
// to that user. Root walks every part this way, made or not, and follows a
// link only where it lies in a folder root owns: a link in a folder another
// user owns is that user's to swap, and is refused (errno ELOOP, its path
// in *link when given). Folders are held as paths (O_PATH): passing
// through one needs only the right to search it (a /home of mode 0711).
// The folder's descriptor, or -1 with errno set (ENOENT for a missing
// part when make is not set).
int MakeFolderTree(const std::string& folder, std::string* link = nullptr, bool make = true) {
  int at;
  // Root of a sandbox that maps only its own user has no power over other
  // users' folders: it goes by path as any user does.
  const bool root = MayChangeOthersFiles();
  // Made already, as at every write but the first.
  if (!root) {
    do {
      at = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    } while (at < 0 && errno == EINTR);
    if (at >= 0 || errno != ENOENT || !make) return at;
  }
  do {
    at = open(!folder.empty() && folder[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (at < 0 && errno == EINTR);
  size_t start = 0;
  while (at >= 0) {
    while (start < folder.size() && folder[start] == '/') ++start;
    if (start >= folder.size()) return at;
    size_t end = folder.find('/', start);
    if (end == std::string::npos) end = folder.size();
    const std::string part = folder.substr(start, end - start);
    start = end;
    if (make && mkdirat(at, part.c_str(), 0700) == 0 && root) {
      struct stat above {};
      if (fstat(at, &above) == 0 && above.st_uid != 0 &&
          fchownat(at, part.c_str(), above.st_uid, above.st_gid, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        close(at);
        errno = error;
        return -1;
      }
    }
    int next;
    do {
      next = openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | (root ? O_NOFOLLOW : 0));
    } while (next < 0 && errno == EINTR);
    if (next < 0 && root && (errno == ELOOP || errno == ENOTDIR)) {
      struct stat named {};
      struct stat above {};
      if (fstatat(at, part.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(named.st_mode)) {
        if (fstat(at, &above) == 0 && above.st_uid == 0) {
          do {
            next = openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
          } while (next < 0 && errno == EINTR);
        } else {
          if (link) {
            try {
              *link = folder.substr(0, end);
            } catch (const std::bad_alloc&) {
              link->clear();
            }
          }
          errno = ELOOP;
        }
      }
    }
    const int error = errno;
    close(at);
    errno = error;
    at = next;
  }
  return -1;
}

// Why this thread's last write of a store failed, naming the file; empty
// when it did not fail on its file.
thread_local std::string tWriteFailure;
// The last write failure was a refusal that trying again at once does not
// mend: something other than a plain file at a store's or its lock's name,
// a link another user may swap, or the lock held past its wait.
thread_local bool tWriteRefused = false;

// Notes reason as the last write failure (kept empty when memory runs out).
void NoteWriteFailure(const std::string& reason) {
  tWriteRefused = false;
  try {
    tWriteFailure = reason;
  } catch (const std::bad_alloc&) {
    tWriteFailure.clear();
  }
}

// Notes "<what>: <the system's reason for errno>".
void NoteSystemFailure(const std::string& what, int error) {
  try {
    NoteWriteFailure(what + ": " + std::strerror(error));
  } catch (const std::bad_alloc&) {
    tWriteFailure.clear();
  }
}

// Notes reason as the last write failure, one that trying again at once
// does not mend.
void NoteRefusal(const std::string& reason) {
  NoteWriteFailure(reason);
  tWriteRefused = true;
}

// Closes a descriptor at the end of its scope.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
};

// What a file of that mode is, as a refusal names it, when it is not a
// plain file ("a symbolic link", "a pipe"...); null for a plain file.
const char* KindOf(mode_t mode) {
  return S_ISLNK(mode)    ? "a symbolic link"
         : S_ISDIR(mode)  ? "a folder"
         : S_ISFIFO(mode) ? "a pipe"
         : S_ISSOCK(mode) ? "a socket"
         : S_ISREG(mode)  ? nullptr
                          : "a device";
}

// What stands at name in the folder open at folder when it is not a plain
// file; null for a plain file or nothing.
const char* NotPlainKind(int folder, const char* name) {
  struct stat named {};
  return fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 ? KindOf(named.st_mode) : nullptr;
}

// What a read of a store's file found at its name: a plain file (read, or
// not), nothing, or something else.
struct FoundFile {
  bool exists = false;          // a plain file stood there
  struct stat st {};            // its owner, group and mode bits
  const char* kind = nullptr;   // what stood there instead of a plain file
  int error = 0;                // else why it could not be read; 0 for one too large
};

// Reads the file name in the folder open at folder (AT_FDCWD: name is a
// path) whole into *text. Only a plain file is read: it is opened without
// following a link and without waiting on a pipe, and anything else at
// the name is refused. True when it was read, or is missing (found tells
// which); false when it cannot be read or holds more than kMaxStoreBytes.
// Throws std::bad_alloc when memory runs out.
bool ReadWholeFile(int folder, const std::string& name, std::string* text, FoundFile* found) {
  text->clear();
  *found = FoundFile{};
  int fd;
  do {
    fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    found->error = errno;
    found->kind = NotPlainKind(folder, name.c_str());
    return false;
  }
  FdCloser closer{fd};
  if (fstat(fd, &found->st) != 0) {
    found->error = errno;
    return false;
  }
  found->kind = KindOf(found->st.st_mode);
  if (found->kind) return false;
  found->exists = true;
  // Read straight into the text, sized by the file (one byte more shows
  // the end); a file that grows meanwhile is read on up to the cap.
  size_t room = found->st.st_size >= 0 ? static_cast<size_t>(found->st.st_size) + 1 : 8192;
  room = std::min(room, kMaxStoreBytes + 1);
  for (;;) {
    const size_t done = text->size();
    if (done > kMaxStoreBytes) break;
    text->resize(std::min(std::max(done + room, 2 * done), kMaxStoreBytes + 1));
    const ssize_t n = read(fd, text->data() + done, text->size() - done);
    text->resize(done + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    if (n == 0) return true;
    if (n < 0 && errno != EINTR) {
      found->error = errno;
      break;
    }
    room = 8192;
  }
  text->clear();
  return false;
}

// Reads the file of the store of id whole into *text, without its lock,
// as ReadWholeFile does. Root opens the registry folder part by part and
// never through a link another user could swap (see MakeFolderTree);
// anyone else opens the file by its path. A store without a file, or whose
// folder is missing, is missing. Throws std::bad_alloc when memory runs out.
bool ReadStoreFile(StoreId id, std::string* text, FoundFile* found) {
  text->clear();
  *found = FoundFile{};
  std::string path;
  if (!StoreFile(id, &path)) return true;
  if (!MayChangeOthersFiles()) return ReadWholeFile(AT_FDCWD, path, text, found);
  const size_t slash = path.find_last_of('/');
  FdCloser folder{MakeFolderTree(path.substr(0, slash), nullptr, false)};
  if (folder.fd < 0) {
    if (errno == ENOENT) return true;
    found->error = errno;
    return false;
  }
  return ReadWholeFile(folder.fd, path.substr(slash + 1), text, found);
}

// Parses the store of id from text, its file's bytes, into *store: a file
// that could not be read (read false) makes it damaged. Throws
// std::bad_alloc when memory runs out (the callers refuse then).
void Build(StoreId id, const std::string& text, bool read, Store* store) {
  store->id = id;
  store->keys.clear();
  Reindex(*store);
  store->damaged = !read;
  if (read) Parse(text, store);
  if (id == StoreId::Machine) AddBuiltins(*store);
}

// Notes why the store's file at path could not be read: what stands at its
// name instead of a plain file, or the system's reason. A file too large
// is damage, noted as such by nobody.
void NoteUnreadable(const std::string& path, const FoundFile& found) {
  try {
    if (found.kind)
      NoteRefusal(path + " is " + found.kind + ", not a plain file");
    else if (found.error != 0)
      NoteSystemFailure("cannot read " + path, found.error);
  } catch (const std::bad_alloc&) {
    tWriteFailure.clear();
  }
}

// The last text each store's file was parsed from, with the store it
// gave. A read that finds the same text takes that store instead of
// parsing again: a file is read far more often than it changes, and it
// costs far more to parse than to read. The whole text is compared, so a
// change is always seen, whoever made it and however fast. Keeps at most
// one file of kMaxStoreBytes per store.
struct ParsedStore {
  std::string text;
  std::shared_ptr<const Store> store;
};
std::mutex gParsedMutex;
ParsedStore gParsed[2];  // the user's and the machine's

// The store of id as its file is now; memory running out is not caught.
std::shared_ptr<const Store> ReadStore(StoreId id) {
  std::string text;
  FoundFile found;
  const bool read = ReadStoreFile(id, &text, &found);
  if (id == StoreId::None || !read) {
    auto store = std::make_shared<Store>();
    Build(id, text, read, store.get());
    return store;
  }
  ParsedStore& parsed = gParsed[id == StoreId::User ? 0 : 1];
  {
    std::lock_guard<std::mutex> lock(gParsedMutex);
    if (parsed.store && parsed.text == text) return parsed.store;
  }
  auto store = std::make_shared<Store>();
  store->id = id;
  Parse(text, store.get());
  if (id == StoreId::Machine) AddBuiltins(*store);
  std::lock_guard<std::mutex> lock(gParsedMutex);
  parsed.text = std::move(text);
  parsed.store = store;
  return store;
}

// The store of id as its file is now, for reading only; an empty store
// that reads as damaged when memory runs out while it is read. Any thread.
std::shared_ptr<const Store> LoadForReading(StoreId id) {
  // Made at the first read, so that handing one out later takes no memory.
  static const std::shared_ptr<const Store> kRefused[3] = {
      [] {
        auto store = std::make_shared<Store>();
        store->damaged = true;
        return store;
      }(),
      [] {
        auto store = std::make_shared<Store>();
        store->id = StoreId::User;
        store->damaged = true;
        return store;
      }(),
      [] {
        auto store = std::make_shared<Store>();
        store->id = StoreId::Machine;
        store->damaged = true;
        return store;
      }()};
  try {
    return ReadStore(id);
  } catch (const std::bad_alloc&) {
    return kRefused[static_cast<int>(id)];
  }
}

// Temporaries of writes that never finished ("hkcu.reg.XXXXXX" and
// "hklm.reg.XXXXXX") in the folder open at folder are removed once older
// than a day: no write takes that long, so nobody is still writing them.
void RemoveStaleTemporaries(int folder) {
  const int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return;
  DIR* dir = fdopendir(listed);
  if (!dir) {
    close(listed);
    return;
  }
  const time_t now = time(nullptr);
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.size() != 15 || (name.compare(0, 9, "hkcu.reg.") != 0 && name.compare(0, 9, "hklm.reg.") != 0)) continue;
    bool temporary = true;
    for (size_t i = 9; i < name.size(); ++i)
      if (!std::isalnum(static_cast<unsigned char>(name[i]))) temporary = false;
    if (!temporary) continue;
    struct stat st {};
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        now - st.st_mtime > kStaleTemporarySeconds)
      unlinkat(folder, name.c_str(), 0);
  }
  closedir(dir);
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Takes the exclusive flock of the file open at fd without waiting for
// ever: while another holds it, it is tried again every few milliseconds
// as long as no stop is requested, for at most kLockWait. 0 when it is
// taken; while another still holds it, ECANCELED when the stop came and
// EWOULDBLOCK when the time ran out; else the errno of the failure.
int LockWithin(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  long pauseNs = 1000 * 1000;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    const int error = errno;
    if (error != EWOULDBLOCK && error != EINTR) return error;
    if (StopRequested()) return ECANCELED;
    if (std::chrono::steady_clock::now() >= deadline) return EWOULDBLOCK;
    if (error == EINTR) continue;
    const timespec pause{0, pauseNs};
    nanosleep(&pause, nullptr);
    pauseNs = std::min(2 * pauseNs, 20 * 1000 * 1000L);
  }
}

// The store's lock: an exclusive flock of "<file>.lock", held while its
// file is read and replaced. Holds the registry folder open, and every
// file of the store is named from that descriptor: the lock, the store's
// file and its temporaries are in the one folder the lock was taken in,
// whatever its path leads to meanwhile. The lock is never taken through a
// link: a link (or anything but a plain file) at its name is refused, and
// nothing is made where it leads. A lock another program holds is waited
// for a few seconds at most, and no longer once a stop is requested. A
// lock file this process makes in a folder another user owns (root
// writing a user's registry) is given to that user, who could no longer
// lock their own store otherwise.
class StoreLock {
public:
  explicit StoreLock(StoreId id) {
    if (!RegistryFolder(&mFolder) || !StoreFile(id, &mFile)) return;
    mName = mFile.substr(mFolder.size());
    const std::string bare = mFolder.substr(0, mFolder.size() - 1);
    std::string link;
    mFolderFd = MakeFolderTree(bare, &link);
    if (mFolderFd < 0) {
      if (!link.empty())
        NoteRefusal(link + " is a symbolic link in a folder another user owns");
      else
        NoteSystemFailure("the registry folder " + bare + " cannot be made", errno);
      return;
    }
    const std::string lockName = mName + ".lock";
    const std::string lockPath = mFolder + lockName;
    int fd;
    do {
      // O_NONBLOCK keeps a pipe at the name from holding the open.
      fd = openat(mFolderFd, lockName.c_str(), O_CREAT | O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC,
                  0600);
    } while (fd < 0 && errno == EINTR);
    const int error = errno;
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      if (fd >= 0) close(fd);
      if (const char* kind = NotPlainKind(mFolderFd, lockName.c_str()))
        NoteRefusal(lockPath + " is " + kind + ", not a plain file");
      else
        NoteSystemFailure("cannot open the lock " + lockPath, fd < 0 ? error : EINVAL);
      return;
    }
    struct stat folder {};
    if (st.st_uid == 0 && MayChangeOthersFiles() && fstat(mFolderFd, &folder) == 0 && folder.st_uid != 0 &&
        fchown(fd, folder.st_uid, folder.st_gid) != 0) {
      NoteSystemFailure("cannot give the lock " + lockPath + " to the registry folder's owner", errno);
      close(fd);
      return;
    }
    const int locked = LockWithin(fd);
    if (locked != 0) {
      if (locked == EWOULDBLOCK)
        NoteRefusal(lockPath + " is held by another program");
      else if (locked == ECANCELED)
        NoteWriteFailure(lockPath + " is held by another program");  // the wait was stopped
      else
        NoteSystemFailure("cannot lock " + lockPath, locked);
      close(fd);
      return;
    }
    mFd = fd;
  }
  ~StoreLock() {
    if (mFd >= 0) close(mFd);
    if (mFolderFd >= 0) close(mFolderFd);
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

  bool Held() const { return mFd >= 0; }
  const std::string& StorePath() const { return mFile; }
  // The store's file name in Folder().
  const std::string& StoreName() const { return mName; }
  // The registry folder, open.
  int Folder() const { return mFolderFd; }

private:
  std::string mFolder;
  std::string mFile;
  std::string mName;
  int mFolderFd = -1;
  int mFd = -1;
};

// Makes a new temporary "<store>.XXXXXX" (six letters or digits) beside
// the store's file, mode 0600, never through a link. Its descriptor with
// *name, or -1 with errno set.
int MakeTemporary(const StoreLock& lock, std::string* name) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device device;
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = lock.StoreName() + ".";
    for (int i = 0; i < 6; ++i) *name += kLetters[device() % (sizeof(kLetters) - 1)];
    int fd;
    do {
      fd = openat(lock.Folder(), name->c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Gives the temporary open at fd the owner, group and mode bits of the
// store's file it replaces, as the read under the lock found it (old); a
// new file gets the registry folder's owner and group when this process
// may give them (root writing a user's registry), mode 0600. False, with
// the reason noted, when the file's owner cannot be kept: a store is never
// taken from its owner.
bool KeepOwnerAndMode(const StoreLock& lock, int fd, const FoundFile& old) {
  const uid_t self = geteuid();
  const gid_t selfGroup = getegid();
  uid_t owner = self;
  gid_t group = selfGroup;
  mode_t mode = 0600;
  struct stat folder {};
  if (old.exists) {
    owner = old.st.st_uid;
    group = old.st.st_gid;
    mode = old.st.st_mode & 0777;
  } else if (MayChangeOthersFiles() && fstat(lock.Folder(), &folder) == 0) {
    owner = folder.st_uid;
    group = folder.st_gid;
  }
  if (owner != self || group != selfGroup) {
    if (fchown(fd, owner, group) != 0) {
      if (owner != self) {
        NoteSystemFailure("cannot keep the owner of " + lock.StorePath(), errno);
        return false;
      }
      // The group is kept where this process is a member of it.
      (void)fchown(fd, static_cast<uid_t>(-1), group);
    }
  }
  if (fchmod(fd, mode) != 0) {
    NoteSystemFailure("cannot set the mode bits of " + lock.StorePath(), errno);
    return false;
  }
  return true;
}

// Replaces the store's file with text, under its lock: the text goes whole
// to a temporary beside it, which takes the owner and mode bits of the old
// file as the read under the lock found it (old), is synced and renamed
// over it. All of it in the folder the lock holds open, never through a
// link.
long WriteStoreFile(const StoreLock& lock, const std::string& text, const FoundFile& old) {
  RemoveStaleTemporaries(lock.Folder());
  std::string temp;
  int fd = MakeTemporary(lock, &temp);
  if (fd < 0) {
    NoteSystemFailure("cannot make a temporary file beside " + lock.StorePath(), errno);
    return ERROR_CANTWRITE;
  }
  bool ok = KeepOwnerAndMode(lock, fd, old);
  if (ok && !(WriteAll(fd, text) && fsync(fd) == 0)) {
    NoteSystemFailure("cannot write " + lock.StorePath(), errno);
    ok = false;
  }
  if (close(fd) != 0 && ok) {
    NoteSystemFailure("cannot write " + lock.StorePath(), errno);
    ok = false;
  }
  if (ok && renameat(lock.Folder(), temp.c_str(), lock.Folder(), lock.StoreName().c_str()) != 0) {
    NoteSystemFailure("cannot put " + lock.StorePath() + " in place", errno);
    ok = false;
  }
  if (!ok) {
    unlinkat(lock.Folder(), temp.c_str(), 0);
    return ERROR_CANTWRITE;
  }
  return ERROR_SUCCESS;
}

// Read-modify-write of one store under its lock file. change answers a
// registry code; the store is written only when it answers 0 and set
// *changed.
long Modify(StoreId id, const std::function<long(Store&, bool*)>& change) {
  tWriteFailure.clear();
  tWriteRefused = false;
  StoreLock lock(id);
  if (!lock.Held()) return ERROR_CANTWRITE;
  long result = ERROR_SUCCESS;
  std::string text;
  FoundFile found;
  try {
    Store store;
    {
      std::string bytes;
      const bool read = ReadWholeFile(lock.Folder(), lock.StoreName(), &bytes, &found);
      if (!read) NoteUnreadable(lock.StorePath(), found);
      Build(id, bytes, read, &store);
    }
    bool changed = false;
    if (store.damaged) {
      result = ERROR_BADDB;
    } else {
      result = change(store, &changed);
    }
    if (result == ERROR_SUCCESS && changed) text = Serialize(store);
    // A file larger than a reader takes would lose every key in it.
    if (text.size() > kMaxStoreBytes) result = ERROR_CANTWRITE;
  } catch (const std::bad_alloc&) {
    result = ERROR_OUTOFMEMORY;
  }
  if (result == ERROR_SUCCESS && !text.empty()) result = WriteStoreFile(lock, text, found);
  return result;
}

// True when a readable store of id, as its file is now, lacks what a
// deletion would remove (missing answers that for the store): the
// deletion then changes nothing and waits on no lock. It still counts as
// a write, clearing the last write failure.
template <class Missing>
bool IsMissing(StoreId id, Missing missing) {
  tWriteFailure.clear();
  tWriteRefused = false;
  const std::shared_ptr<const Store> store = LoadForReading(id);
  return !store->damaged && missing(*store);
}

// True when the stores hold the same keys and values, whatever the order
// of the keys and the case of their names: every key of one exists in the
// other (parents held through keys below them included) with the same
// values in the same order.
bool SameContents(const Store& one, const Store& other) {
  auto within = [](const Store& a, const Store& b) {
    for (const Key& key : a.keys) {
      if (!KeyExists(b, key.path)) return false;
      const Key* match = FindKey(b, key.path);
      const size_t count = match ? match->values.size() : 0;
      if (key.values.size() != count) return false;
      for (size_t i = 0; i < count; ++i) {
        const Value& mine = key.values[i];
        const Value& theirs = match->values[i];
        if (!EqualsNoCase(mine.name, theirs.name) || mine.type != theirs.type || mine.data != theirs.data)
          return false;
      }
    }
    return true;
  };
  return within(one, other) && within(other, one);
}

// ---- handles ---------------------------------------------------------------

bool IsRoot(HKEY key) {
  uint32_t v = static_cast<uint32_t>(key);
  return v >= 0x80000000u && v <= 0x80000006u;
}

// The store, path and access a handle stands for.
long ResolveHandle(HKEY key, OpenedKey* out) {
  if (IsRoot(key)) {
    out->access = KEY_ALL_ACCESS;
    out->path.clear();
    if (key == HKEY_CLASSES_ROOT) {
      out->store = StoreId::User;
      out->path = kClassesBase;
    } else if (key == HKEY_CURRENT_USER) {
      out->store = StoreId::User;
    } else if (key == HKEY_LOCAL_MACHINE) {
      out->store = StoreId::Machine;
    } else {
      out->store = StoreId::None;
    }
    return ERROR_SUCCESS;
  }
  std::lock_guard<std::mutex> lock(gHandleMutex);
  auto it = gHandles.find(static_cast<uint32_t>(key));
  if (it == gHandles.end()) return ERROR_INVALID_HANDLE;
  *out = it->second;
  return ERROR_SUCCESS;
}

HKEY NewHandle(const OpenedKey& key) {
  std::lock_guard<std::mutex> lock(gHandleMutex);
  uint32_t id;
  do {
    id = gNextHandle++;
    if (gNextHandle >= 0x80000000u) gNextHandle = 1;
  } while (id == 0 || gHandles.count(id));
  gHandles.emplace(id, key);
  return HKEY(id);
}

long ResolveSub(HKEY key, const char* subKey, OpenedKey* out) {
  OpenedKey base;
  long result = ResolveHandle(key, &base);
  if (result != ERROR_SUCCESS) return result;
  *out = base;
  if (!JoinPath(base.path, subKey, &out->path)) return ERROR_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}

bool HasAccess(const OpenedKey& key, uint32_t wanted) { return (key.access & wanted) == wanted; }

// The store whose file holds the root's keys.
StoreId StoreOfRoot(HKEY root) {
  if (root == HKEY_LOCAL_MACHINE) return StoreId::Machine;
  return root == HKEY_CURRENT_USER || root == HKEY_CLASSES_ROOT ? StoreId::User : StoreId::None;
}

}  // namespace

long RegOpenKeyEx(HKEY parent, const char* subKey, uint32_t options, uint32_t access, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = HKEY{};
  OpenedKey key;
  long code = ResolveSub(parent, subKey, &key);
  if (code != ERROR_SUCCESS) return code;
  if (key.store == StoreId::None) return ERROR_FILE_NOT_FOUND;
  if (!KeyExists(*LoadForReading(key.store), key.path)) return ERROR_FILE_NOT_FOUND;
  key.access = access & ~KEY_WOW64_64KEY;
  *result = NewHandle(key);
  return ERROR_SUCCESS;
}

long RegOpenKey(HKEY parent, const char* subKey, HKEY* result) {
  return RegOpenKeyEx(parent, subKey, 0, KEY_ALL_ACCESS, result);
}

long RegCreateKeyEx(HKEY parent, const char* subKey, uint32_t options, uint32_t access, HKEY* result,
                    uint32_t* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = HKEY{};
  OpenedKey base;
  long code = ResolveHandle(parent, &base);
  if (code != ERROR_SUCCESS) return code;
  OpenedKey key = base;
  if (!JoinPath(base.path, subKey, &key.path)) return ERROR_INVALID_PARAMETER;
  if (key.store == StoreId::None) return ERROR_ACCESS_DENIED;
  bool created = false;
  if (!KeyExists(*LoadForReading(key.store), key.path)) {
    if (!HasAccess(base, KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    code = Modify(key.store, [&](Store& s, bool* changed) {
      if (!KeyExists(s, key.path)) {
        MaterializeKey(s, key.path);
        *changed = true;
        created = true;
      }
      return ERROR_SUCCESS;
    });
    if (code != ERROR_SUCCESS) return code;
  }
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  key.access = access & ~KEY_WOW64_64KEY;
  *result = NewHandle(key);
  return ERROR_SUCCESS;
}

long RegCreateKey(HKEY parent, const char* subKey, HKEY* result) {
  return RegCreateKeyEx(parent, subKey, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, result, nullptr);
}

long RegCloseKey(HKEY key) {
  if (IsRoot(key)) return ERROR_SUCCESS;
  std::lock_guard<std::mutex> lock(gHandleMutex);
  return gHandles.erase(static_cast<uint32_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

long RegQueryInfoKey(HKEY handle, uint32_t* valueCount, uint32_t* maxValueNameLength,
                     uint32_t* maxValueDataLength) {
  OpenedKey key;
  long code = ResolveHandle(handle, &key);
  if (code != ERROR_SUCCESS) return code;
  if (!HasAccess(key, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  uint32_t count = 0, maxName = 0, maxData = 0;
  if (key.store != StoreId::None) {
    const std::shared_ptr<const Store> store = LoadForReading(key.store);
    if (!KeyExists(*store, key.path)) return ERROR_FILE_NOT_FOUND;
    if (const Key* found = FindKey(*store, key.path)) {
      for (const Value& value : found->values) {
        ++count;
        if (value.name.size() > maxName) maxName = static_cast<uint32_t>(value.name.size());
        uint32_t size = static_cast<uint32_t>(OutgoingData(value).size());
        if (size > maxData) maxData = size;
      }
    }
  }
  if (valueCount) *valueCount = count;
  if (maxValueNameLength) *maxValueNameLength = maxName;
  if (maxValueDataLength) *maxValueDataLength = maxData;
  return ERROR_SUCCESS;
}

long RegEnumValue(HKEY handle, uint32_t index, char* name, uint32_t* nameSize, uint32_t* type,
                  unsigned char* data, uint32_t* dataSize) {
  if (!name || !nameSize || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
  OpenedKey key;
  long code = ResolveHandle(handle, &key);
  if (code != ERROR_SUCCESS) return code;
  if (!HasAccess(key, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  if (key.store == StoreId::None) return ERROR_NO_MORE_ITEMS;
  const std::shared_ptr<const Store> store = LoadForReading(key.store);
  if (!KeyExists(*store, key.path)) return ERROR_FILE_NOT_FOUND;
  const Key* found = FindKey(*store, key.path);
  if (!found || index >= found->values.size()) return ERROR_NO_MORE_ITEMS;
  const Value& value = found->values[index];
  std::string bytes = OutgoingData(value);
  bool shortBuffer = false;
  if (value.name.size() + 1 > *nameSize) {
    shortBuffer = true;
  } else {
    std::memcpy(name, value.name.c_str(), value.name.size() + 1);
    *nameSize = static_cast<uint32_t>(value.name.size());
  }
  if (type) *type = value.type;
  if (dataSize) {
    if (data && bytes.size() > *dataSize)
      shortBuffer = true;
    else if (data && !bytes.empty())
      std::memcpy(data, bytes.data(), bytes.size());
    *dataSize = static_cast<uint32_t>(bytes.size());
  }
  return shortBuffer ? ERROR_MORE_DATA : ERROR_SUCCESS;
}

long RegQueryValueEx(HKEY handle, const char* name, uint32_t* type, unsigned char* data, uint32_t* dataSize) {
  if (data && !dataSize) return ERROR_INVALID_PARAMETER;
  OpenedKey key;
  long code = ResolveHandle(handle, &key);
  if (code != ERROR_SUCCESS) return code;
  if (!HasAccess(key, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  if (key.store == StoreId::None) return ERROR_FILE_NOT_FOUND;
  const std::shared_ptr<const Store> store = LoadForReading(key.store);
  const Value* value = FindValue(FindKey(*store, key.path), name ? name : "");
  if (!value) return ERROR_FILE_NOT_FOUND;
  std::string bytes = OutgoingData(*value);
  if (type) *type = value->type;
  if (!dataSize) return ERROR_SUCCESS;
  bool fits = bytes.size() <= *dataSize;
  if (data && fits && !bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  *dataSize = static_cast<uint32_t>(bytes.size());
  return data && !fits ? ERROR_MORE_DATA : ERROR_SUCCESS;
}

long RegSetValueEx(HKEY handle, const char* name, uint32_t type, const unsigned char* data, uint32_t dataSize) {
  if ((!data && dataSize > 0) || dataSize > kMaxValueBytes) return ERROR_INVALID_PARAMETER;
  std::string valueName = name ? name : "";
  if (valueName.size() > kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
  OpenedKey key;
  long code = ResolveHandle(handle, &key);
  if (code != ERROR_SUCCESS) return code;
  if (!HasAccess(key, KEY_SET_VALUE) || key.store == StoreId::None) return ERROR_ACCESS_DENIED;
  std::string bytes(reinterpret_cast<const char*>(data ? data : reinterpret_cast<const unsigned char*>("")),
                    dataSize);
  if (type == REG_SZ) {
    size_t zero = bytes.find('\0');
    if (zero != std::string::npos) bytes.resize(zero);
  }
  return Modify(key.store, [&](Store& store, bool* changed) {
    if (!KeyExists(store, key.path)) return ERROR_FILE_NOT_FOUND;
    Key* target = MaterializeKey(store, key.path);
    if (Value* existing = FindValue(target, valueName)) {
      if (existing->builtin) return ERROR_ACCESS_DENIED;
      existing->type = type;
      existing->data = bytes;
    } else {
      AddValue(target, Value{valueName, type, bytes, false});
    }
    *changed = true;
    return ERROR_SUCCESS;
  });
}

long RegQueryValue(HKEY handle, const char* subKey, char* data, int32_t* dataSize) {
  if (data && !dataSize) return ERROR_INVALID_PARAMETER;
  OpenedKey key;
  long code = ResolveSub(handle, subKey, &key);
  if (code != ERROR_SUCCESS) return code;
  if (key.store == StoreId::None) return ERROR_FILE_NOT_FOUND;
  const std::shared_ptr<const Store> store = LoadForReading(key.store);
  if (!KeyExists(*store, key.path)) return ERROR_FILE_NOT_FOUND;
  const Value* value = FindValue(FindKey(*store, key.path), "");
  if (!value || value->type != REG_SZ) return ERROR_FILE_NOT_FOUND;
  std::string bytes = OutgoingData(*value);
  if (!dataSize) return ERROR_SUCCESS;
  bool fits = *dataSize >= 0 && bytes.size() <= static_cast<size_t>(*dataSize);
  if (data && fits) std::memcpy(data, bytes.data(), bytes.size());
  *dataSize = static_cast<int32_t>(bytes.size());
  return data && !fits ? ERROR_MORE_DATA : ERROR_SUCCESS;
}

long RegSetValue(HKEY handle, const char* subKey, uint32_t type, const char* data, uint32_t dataSize) {
  if (type != REG_SZ || !data) return ERROR_INVALID_PARAMETER;
  std::string text = data;
  if (text.size() > kMaxValueBytes) return ERROR_INVALID_PARAMETER;
  OpenedKey base;
  long code = ResolveHandle(handle, &base);
  if (code != ERROR_SUCCESS) return code;
  OpenedKey key = base;
  if (!JoinPath(base.path, subKey, &key.path)) return ERROR_INVALID_PARAMETER;
  if (key.store == StoreId::None) return ERROR_ACCESS_DENIED;
  bool sameKey = key.path.size() == base.path.size();
  if (!HasAccess(base, sameKey ? KEY_SET_VALUE : KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
  return Modify(key.store, [&](Store& store, bool* changed) {
    if (!KeyExists(store, base.path)) return ERROR_FILE_NOT_FOUND;
    Key* target = MaterializeKey(store, key.path);
    if (Value* existing = FindValue(target, "")) {
      if (existing->builtin) return ERROR_ACCESS_DENIED;
      existing->type = REG_SZ;
      existing->data = text;
    } else {
      AddValue(target, Value{"", REG_SZ, text, false});
    }
    *changed = true;
    return ERROR_SUCCESS;
  });
}

long RegDeleteKey(HKEY handle, const char* subKey) {
  if (!subKey || !*subKey) return ERROR_INVALID_PARAMETER;
  OpenedKey key;
  long code = ResolveSub(handle, subKey, &key);
  if (code != ERROR_SUCCESS) return code;
  if (key.store == StoreId::None) return ERROR_FILE_NOT_FOUND;
  // A key that is not there needs no lock to stay away.
  if (IsMissing(key.store, [&](const Store& store) { return !KeyExists(store, key.path); }))
    return ERROR_FILE_NOT_FOUND;
  return Modify(key.store, [&](Store& store, bool* changed) {
    if (!KeyExists(store, key.path)) return ERROR_FILE_NOT_FOUND;
    if (HasSubKeys(store, key.path)) return ERROR_ACCESS_DENIED;
    if (Key* doomed = FindKey(store, key.path)) {
      Value* builtin = FindValue(doomed, kBuiltinName);
      if (doomed->builtin || (builtin && builtin->builtin)) return ERROR_ACCESS_DENIED;
      // Its parents stay, also those the file held only through it.
      MaterializeHeld(store, key.path, false);
      doomed = FindKey(store, key.path);
      store.keys.erase(store.keys.begin() + (doomed - store.keys.data()));
      Reindex(store);
      *changed = true;
    }
    return ERROR_SUCCESS;
  });
}

long RegDeleteValue(HKEY handle, const char* name) {
  OpenedKey key;
  long code = ResolveHandle(handle, &key);
  if (code != ERROR_SUCCESS) return code;
  if (!HasAccess(key, KEY_SET_VALUE) || key.store == StoreId::None) return ERROR_ACCESS_DENIED;
  std::string valueName = name ? name : "";
  if (IsMissing(key.store, [&](const Store& store) { return !FindValue(FindKey(store, key.path), valueName); }))
    return ERROR_FILE_NOT_FOUND;
  return Modify(key.store, [&](Store& store, bool* changed) {
    Key* target = FindKey(store, key.path);
    if (!target) return ERROR_FILE_NOT_FOUND;
    Value* doomed = FindValue(target, valueName);
    if (!doomed) return ERROR_FILE_NOT_FOUND;
    if (doomed->builtin) return ERROR_ACCESS_DENIED;
    RemoveValue(target, static_cast<size_t>(doomed - target->values.data()));
    *changed = true;
    return ERROR_SUCCESS;
  });
}

long RegEnumKeyEx(HKEY handle, uint32_t index, char* name, uint32_t* nameSize) {
  if (!name || !nameSize) return ERROR_INVALID_PARAMETER;
  OpenedKey key;
  long code = ResolveHandle(handle, &key);
  if (code != ERROR_SUCCESS) return code;
  if (!HasAccess(key, KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  if (key.store == StoreId::None) return ERROR_NO_MORE_ITEMS;
  const std::shared_ptr<const Store> store = LoadForReading(key.store);
  if (!KeyExists(*store, key.path)) return ERROR_FILE_NOT_FOUND;
  // The direct children, each once, in the order their first key appears.
  std::vector<std::string> children;
  std::unordered_set<std::string> seen;
  const size_t skip = key.path.empty() ? 0 : key.path.size() + 1;
  for (const Key& stored : store->keys) {
    if (!IsBelow(stored.path, key.path)) continue;
    std::string child = stored.path.substr(skip, stored.path.find('\\', skip) - skip);
    if (seen.insert(Lower(child)).second) children.push_back(child);
  }
  if (index >= children.size()) return ERROR_NO_MORE_ITEMS;
  const std::string& child = children[index];
  if (child.size() + 1 > *nameSize) return ERROR_MORE_DATA;
  std::memcpy(name, child.c_str(), child.size() + 1);
  *nameSize = static_cast<uint32_t>(child.size());
  return ERROR_SUCCESS;
}

long RegDeleteTree(HKEY handle, const char* subKey) {
  OpenedKey key;
  long code = ResolveSub(handle, subKey, &key);
  if (code != ERROR_SUCCESS) return code;
  if (key.store == StoreId::None) return ERROR_FILE_NOT_FOUND;
  const bool keepTop = !subKey || !*subKey;
  return Modify(key.store, [&](Store& store, bool* changed) {
    if (!KeyExists(store, key.path)) return ERROR_FILE_NOT_FOUND;
    auto doomed = [&](const Key& stored) {
      return IsBelow(stored.path, key.path) || (!keepTop && EqualsNoCase(stored.path, key.path));
    };
    for (const Key& stored : store.keys) {
      if (!doomed(stored)) continue;
      if (stored.builtin) return ERROR_ACCESS_DENIED;
      for (const Value& value : stored.values)
        if (value.builtin) return ERROR_ACCESS_DENIED;
    }
    // The parents stay, and the key itself when it is kept, also those the
    // file held only through the keys that go.
    MaterializeHeld(store, key.path, keepTop);
    const size_t before = store.keys.size();
    std::erase_if(store.keys, doomed);
    Reindex(store);
    if (keepTop) {
      if (Key* top = FindKey(store, key.path)) {
        if (!top->values.empty()) *changed = true;
        top->values.clear();
        top->valueIndex.clear();
      }
    }
    if (store.keys.size() != before) *changed = true;
    return ERROR_SUCCESS;
  });
}

RegistryFileState GetRegistryFileState(HKEY root) {
  const StoreId id = StoreOfRoot(root);
  std::string path;
  if (!StoreFile(id, &path)) return RegistryFileState::Missing;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? RegistryFileState::Missing : RegistryFileState::Damaged;
  return LoadForReading(id)->damaged ? RegistryFileState::Damaged : RegistryFileState::Readable;
}

bool GetRegistryFile(HKEY root, std::string* path) { return StoreFile(StoreOfRoot(root), path); }

const std::string& RegistryWriteFailure() { return tWriteFailure; }

bool RegistryWriteRefused() { return tWriteRefused; }

bool CopyRegistryFile(HKEY root, RegistryFileCopy* copy) {
  *copy = RegistryFileCopy{};
  std::string path;
  if (!GetRegistryFile(root, &path)) return false;
  try {
    FoundFile found;
    copy->taken = ReadStoreFile(StoreOfRoot(root), &copy->bytes, &found);
    copy->existed = found.exists;
  } catch (const std::bad_alloc&) {
    copy->taken = false;
  }
  if (!copy->taken) *copy = RegistryFileCopy{};
  return copy->taken;
}

long RestoreRegistryFile(HKEY root, const RegistryFileCopy& copy) {
  const StoreId id = StoreOfRoot(root);
  std::string path;
  if (!copy.taken || !StoreFile(id, &path)) return ERROR_INVALID_PARAMETER;
  try {
    std::string now;
    FoundFile found;
    // A file as it was is left alone, without making the folder or the lock.
    tWriteFailure.clear();
    tWriteRefused = false;
    if (!ReadStoreFile(id, &now, &found)) {
      NoteUnreadable(path, found);
      return ERROR_BADDB;
    }
    if (found.exists == copy.existed && now == copy.bytes) return ERROR_SUCCESS;
    StoreLock lock(id);
    if (!lock.Held()) return ERROR_CANTWRITE;
    if (!ReadWholeFile(lock.Folder(), lock.StoreName(), &now, &found)) {
      NoteUnreadable(path, found);
      return ERROR_BADDB;
    }
    if (found.exists == copy.existed && now == copy.bytes) return ERROR_SUCCESS;
    Store before, after;
    before.id = after.id = id;
    Parse(copy.bytes, &before);
    Parse(now, &after);
    if (before.damaged || after.damaged) return ERROR_BADDB;
    if (!SameContents(before, after)) return ERROR_ACCESS_DENIED;
    if (copy.existed) return WriteStoreFile(lock, copy.bytes, found);
    if (unlinkat(lock.Folder(), lock.StoreName().c_str(), 0) == 0 || errno == ENOENT) return ERROR_SUCCESS;
    NoteSystemFailure("cannot remove " + path, errno);
    return ERROR_CANTWRITE;
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
}

}  // namespace Platform
