/*
 * Stores device aliases in the JSON configuration, where each device entry, found by its token,
 * holds a string "alias" member in its persisted section. AliasStorageJsonconfig hands out two
 * kinds of data: a read-only copy of the synchronized snapshot for lookups, and, through a
 * committer, a writable wrapper over a locked transaction's image. Writes go only through the
 * committer: setAlias changes that image in place and commit() writes it.
 */
#include "fpga/atomicfpxddk/user/aliases/AliasStorageJsonconfig.h"

#include <cstring>
#include <new>

#include "status/errors/Exception.h"
#include "status/vqjsonconfig/AliasAttributeProvider.h"
#include "status/vqjsonlh/jsonlh.h"

namespace vqfpx {
namespace {

using vqjsonconfig::kAliasMember;
using vqjsonconfig::kPersistedSection;

// A string item named like the member it replaces.
cJSON* namedString(const char* name, const std::string& text) {
  // The item stays owned here until release, so a failed name allocation frees the new string item
  // too.
  vqjsonlh::JsonItemPtr item(vqjsonlh::createStringFromString(text));
  const size_t length = std::strlen(name) + 1;
  // The name is allocated with cJSON's allocator so that cJSON_Delete can free it with the item.
  // It must be a copy because the replaced member, which owns the original name, is deleted by the
  // replace.
  auto* copy = static_cast<char*>(cJSON_malloc(length));
  if (copy == nullptr) {
    throw std::bad_alloc();
  }
  std::memcpy(copy, name, length);
  item.get()->string = copy;
  return item.release();
}

}  // namespace

// Only 'A' to 'Z' are folded, so "Dev-1" equals "dEV-1", while any other byte must match exactly.
bool equalsIgnoringAsciiCase(const std::string& a, const std::string& b) noexcept {
  // Different lengths can never match, which also keeps the loop inside both strings.
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) {
      return false;
    }
  }
  return true;
}

// ------------------------------------------------------------------ the data

AliasStorageDataJsonconfig::AliasStorageDataJsonconfig(std::unique_ptr<vqjsonconfig::ConfigurationData> image)
    : owned_(std::move(image)), image_(owned_.get()), writableImage_(nullptr) {}

// owned_ stays empty: the transaction keeps this image, and the non-null writableImage_ marks the
// data as writable.
AliasStorageDataJsonconfig::AliasStorageDataJsonconfig(vqjsonconfig::ConfigurationData& writableImage)
    : image_(&writableImage), writableImage_(&writableImage) {}

std::string AliasStorageDataJsonconfig::getAlias(const std::string& token) const {
  const auto entry = image_->find(token);
  // An unknown token reads as having no alias.
  if (entry == nullptr) {
    return std::string();
  }
  const cJSON* alias = cJSON_GetObjectItem(entry->getSection(kPersistedSection), kAliasMember);
  return alias != nullptr ? vqjsonlh::getString(alias) : std::string();
}

std::string AliasStorageDataJsonconfig::getToken(const std::string& alias) const {
  // This is a linear search in device order: the first entry whose alias matches without regard to
  // ASCII case wins.
  for (const auto& [token, entry] : image_->getDevices()) {
    const cJSON* stored = vqjsonlh::getObjectItem(entry->getSection(kPersistedSection), kAliasMember);
    if (equalsIgnoringAsciiCase(vqjsonlh::getString(stored), alias)) {
      return token;
    }
  }
  return std::string();
}

void AliasStorageDataJsonconfig::setAlias(const std::string& token, const std::string& alias) {
  // Read-only copies have no writable image, so a write to them throws.
  if (writableImage_ == nullptr) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  const auto entry = writableImage_->getDevice(token);
  cJSON* persisted = entry->getSection(kPersistedSection);
  cJSON* member = vqjsonlh::getObjectItem(persisted, kAliasMember);
  cJSON* replacement = namedString(member->string, alias);
  // Keeps the member's place and name.
  if (!cJSON_ReplaceItemViaPointer(persisted, member, replacement)) {
    cJSON_Delete(replacement);
    throw std::bad_alloc();
  }
}

std::shared_ptr<IAliasStorageData> AliasStorageDataJsonconfig::clone() const {
  // The copy is always read-only, even when cloned from a transaction's writable image.
  return std::make_shared<AliasStorageDataJsonconfig>(image_->clone());
}

// ------------------------------------------------------------- the committer

AutoLockingAliasStorageDataCommitterJsonconfig::AutoLockingAliasStorageDataCommitterJsonconfig(
    vqjsonconfig::LockableFile& file, vqjsonconfig::DeviceIteratorInterface* iterator,
    vqjsonconfig::AttributeProviderInterface* provider, vqjsonconfig::UpdateableInterface* listener)
    : transaction_(file, iterator, provider, listener),
      data_(std::make_shared<AliasStorageDataJsonconfig>(transaction_.getData())) {}

// The wrapper is dropped first because it points into the image that transaction_ owns.
AutoLockingAliasStorageDataCommitterJsonconfig::~AutoLockingAliasStorageDataCommitterJsonconfig() { data_.reset(); }

// --------------------------------------------------------------- the storage

std::shared_ptr<IAliasStorageData> AliasStorageJsonconfig::getData() {
  // Each call copies the snapshot, so data already handed out is not changed by later refreshes.
  return std::make_shared<AliasStorageDataJsonconfig>(configuration_.getSnapshot());
}

std::shared_ptr<IAutoLockingAliasStorageDataCommitter> AliasStorageJsonconfig::getCommitter() {
  const std::unique_ptr<vqjsonconfig::DeviceIteratorInterface> iterator = iteratorFactory_.createIterator();
  // No listener: the snapshot learns of a commit as of any other write, when
  // the poller sees the file change and the watcher reads it again.
  return std::make_shared<AutoLockingAliasStorageDataCommitterJsonconfig>(file_, iterator.get(), &provider_,
                                                                          nullptr);
}

}  // namespace vqfpx
