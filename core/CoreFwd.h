// Forward declarations of the base library's classes, for headers that only
// pass pointers around.
#pragma once

namespace MRV2 {
class Element;
class Core;
class CoreImp;
class Name;
class Crunch;
class IO;
class Stream;
class String;
class Integer;
class Buffer;
class StringUtil;
class StringSpliter;
class SystemTime;
class IntegerDayTime;
class Case;
class CriticalSection;
class ScopedLock;
class MemoryStream;
class Host;
class SceneGraph;
struct Vector3;
struct Color4;
struct Matrix4x4;
struct Quat;
struct Plane4;
}  // namespace MRV2
