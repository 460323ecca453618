/*
 * Keeps the registered blocks in a fixed table of eight slots that all three calls search through
 * Find. A slot with a null name is free, so removing a block makes room for another.
 */
#include "setup/Resources.h"

#include <strings.h>

namespace MRV2::Setup {

namespace {

struct ResourceEntry {
  const char* name = nullptr;
  const char* type = nullptr;
  const void* data = nullptr;
  size_t size = 0;
};

constexpr int kMaxResources = 8;
ResourceEntry gResources[kMaxResources];

ResourceEntry* Find(const char* name, const char* type) {
  if (!name || !type) return nullptr;
  // Both name and type must match, so one name can be registered under several types.
  for (ResourceEntry& entry : gResources)
    if (entry.name && strcasecmp(entry.name, name) == 0 && strcasecmp(entry.type, type) == 0) return &entry;
  return nullptr;
}

}  // namespace

bool RegisterResource(const char* name, const char* type, const void* data, size_t size) {
  if (!name || !type) return false;
  // An existing entry is reused before a free slot is sought, so replacing works even in a full
  // table.
  ResourceEntry* entry = Find(name, type);
  for (int i = 0; !entry && i < kMaxResources; ++i)
    if (!gResources[i].name) entry = &gResources[i];
  if (!entry) return false;
  *entry = ResourceEntry{name, type, data, size};
  return true;
}

bool RemoveResource(const char* name, const char* type) {
  ResourceEntry* entry = Find(name, type);
  if (!entry) return false;
  *entry = ResourceEntry{};
  return true;
}

bool FindResource(const char* name, const char* type, const void** data, size_t* size) {
  ResourceEntry* entry = Find(name, type);
  // A block registered with null data counts as missing, and the outputs stay untouched.
  if (!entry || !entry->data) return false;
  *data = entry->data;
  *size = entry->size;
  return true;
}

}  // namespace MRV2::Setup
