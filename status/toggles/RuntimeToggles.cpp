/*
 * Implements the settings store and the int32 toggles over three red-black trees: each toggles
 * object keeps its handed-out values by name, while the accessor keeps the parsed INI files by
 * path and records which object uses which file. Each toggle operation takes the accessor's mutex
 * and does nothing while the object's own status holds an error. getValue answers from the value
 * tree first. On a miss it attaches the file through attachFile, which builds the shared path on
 * first use and parses a path's file once until it is dropped. The root and the names behind the
 * path and sections are set only in initialize.
 */
#include "status/toggles/RuntimeToggles.h"

#include <climits>
#include <functional>
#include <new>

#include "status/errors/codes.h"
#include "status/vqapal/PlatformPort.h"
#include "status/vqapal/memory.h"

namespace runtime_toggles {
namespace {

namespace pal = sdihal::nVQAPAL000;
using nVQAPALS100::tStatus;

constexpr const char* kComponent = "vq8217hal";

constexpr const char* kSource = "RuntimeToggles";

#define TOGGLES_SET_CODE(status, codeValue) (status).setCode((codeValue), kComponent, kSource, __LINE__)
// The reports that hosts and tools know by their line keep it whatever the
// layout of this file.
#define TOGGLES_SET_CODE_AT(status, codeValue, line) (status).setCode((codeValue), kComponent, kSource, (line))

// Valid because links is the first member of every node type kept in these trees.
template <typename NodeT>
NodeT* nodeOf(rbtree::Node* links) noexcept {
  return reinterpret_cast<NodeT*>(links);
}

// Walks down from the top; compare(node) < 0 when the key orders before the node.
template <typename NodeT, typename Compare>
NodeT* findNode(const rbtree::Root* root, Compare compare) noexcept {
  rbtree::Node* links = root->top;
  while (links != nullptr) {
    const int order = compare(*nodeOf<NodeT>(links));
    if (order == 0) return nodeOf<NodeT>(links);
    // A key ordering before the node goes to child 0, else to child 1, so each compare must agree
    // in sign with the Less function used to insert into that tree.
    links = links->child[order < 0 ? 0 : 1];
  }
  return nullptr;
}

// Shared by nameLess and findValue so the order names are inserted in and the order they are
// searched in stay the same.
int compareNames(const char* a, const char* b) noexcept { return std::strcmp(a, b); }

bool pathLess(const rbtree::Node* a, const rbtree::Node* b, void*) {
  return std::strcmp(reinterpret_cast<const FileCacheNode*>(a)->path.text(),
                     reinterpret_cast<const FileCacheNode*>(b)->path.text()) < 0;
}
bool userLess(const rbtree::Node* a, const rbtree::Node* b, void*) {
  return std::less<const void*>()(reinterpret_cast<const FileUserNode*>(a)->user,
                                  reinterpret_cast<const FileUserNode*>(b)->user);
}
bool nameLess(const rbtree::Node* a, const rbtree::Node* b, void*) {
  return compareNames(reinterpret_cast<const ToggleValueNode*>(a)->name.text(),
                      reinterpret_cast<const ToggleValueNode*>(b)->name.text()) < 0;
}

FileCacheNode* findFile(iSystemSettingsAccessor* accessor, const char* path) noexcept {
  return findNode<FileCacheNode>(accessor->getFileCache(),
                                 [path](const FileCacheNode& node) { return std::strcmp(path, node.path.text()); });
}

FileUserNode* findUser(iSystemSettingsAccessor* accessor, const void* user) noexcept {
  return findNode<FileUserNode>(accessor->getFileUsers(), [user](const FileUserNode& node) {
    if (std::less<const void*>()(user, node.user)) return -1;
    return std::less<const void*>()(node.user, user) ? 1 : 0;
  });
}

// A null block from the platform allocator yields null with nothing constructed; nodes made here
// are released by eraseAndFree, which hands them back to pal::deallocate.
template <typename NodeT>
NodeT* allocateNode(tStatus& status) noexcept {
  void* memory = pal::allocate(sizeof(NodeT), status);
  return memory != nullptr ? new (memory) NodeT : nullptr;
}

template <typename NodeT>
void eraseAndFree(rbtree::Node* links) noexcept {
  rbtree::erase(links);
  NodeT* node = nodeOf<NodeT>(links);
  node->~NodeT();
  pal::deallocate(node);
}

// Frees every node of a tree (their contents are not released).
template <typename NodeT>
void freeAll(rbtree::Root* root) noexcept {
  while (root->top != nullptr) eraseAndFree<NodeT>(rbtree::step(root, nullptr, 1));
}

}  // namespace

// ---------------------------------------------------------------------------
// SystemSettingsAccessor

SystemSettingsAccessor::SystemSettingsAccessor(tStatus& status) noexcept {
  pal::mutexCreate(&mutex_, status);
  if (status.isError()) TOGGLES_SET_CODE_AT(status_, status.code, 307);
}

SystemSettingsAccessor::~SystemSettingsAccessor() {
  freeAll<FileUserNode>(&fileUsers_);
  freeAll<FileCacheNode>(&fileCache_);
  pal::mutexDestroy(&mutex_);
}

// ---------------------------------------------------------------------------
// RuntimeToggles<int, int, 12>

class RuntimeToggles<int, int, 12ul>::Lock {
 public:
  // Every object sharing one accessor shares this mutex, so they take turns over the file cache,
  // the user records and the path.
  explicit Lock(iSystemSettingsAccessor* accessor) noexcept : mutex_(accessor->getMutex()) { pal::mutexLock(mutex_); }
  ~Lock() { pal::mutexUnlock(mutex_); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  pal::tMutexHandle* mutex_;
};

RuntimeToggles<int, int, 12ul>::~RuntimeToggles() {
  if (status_.isNotError()) {
    Lock lock(accessor_);
    detachFile();
  }
  freeAll<ToggleValueNode>(&values_);
}

void RuntimeToggles<int, int, 12ul>::initialize(TextRef product, TextRef fileName, TextRef vendor,
                                                tStatus& status) noexcept {
  if (status_.isNotError()) root_ = "/var/local";
  pal::stringAppend(product_, product.characters, kNameCapacity);
  pal::stringAppend(fileName_, fileName.characters, kNameCapacity);
  pal::stringAppend(vendor_, vendor.characters, kNameCapacity);
  // A caller's error is copied into the object's status and disables it; an accessor error is
  // copied into both, so the caller sees it too.
  if (status.isError()) {
    TOGGLES_SET_CODE_AT(status_, status.code, 660);
  } else if (accessor_->getStatus()->isError()) {
    TOGGLES_SET_CODE_AT(status, accessor_->getStatus()->code, 662);
    TOGGLES_SET_CODE_AT(status_, accessor_->getStatus()->code, 663);
  }
}

void RuntimeToggles<int, int, 12ul>::getValue(TextRef name, int32_t defaultValue, int32_t* out,
                                              tStatus& status) noexcept {
  if (status_.isError()) return;
  *out = defaultValue;
  // From here out already holds the default, so every failure below hands it out unchanged; a
  // known name returns before the file is touched.
  Lock lock(accessor_);
  const char* toggle = name.characters;
  if (const ToggleValueNode* known = findValue(toggle)) {
    *out = known->value;
    return;
  }

  attachFile(status);
  const char* path = accessor_->getFilePath();
  const FileCacheNode* file = status.isNotError() && path[0] != '\0' ? findFile(accessor_, path) : nullptr;
  if (file != nullptr) {
    char section[kNameCapacity] = {};
    if (product_[0] == '\0' || toggle == nullptr) {
      TOGGLES_SET_CODE_AT(status, vqerr::vqapalerr_invalidParameter, 1232);
    } else if (file->handle == nullptr) {
      TOGGLES_SET_CODE_AT(status, vqerr::vqapalerr_softwareFaultAPALInternalUseOnly, 1229);
    } else {
      // The section is the product followed directly by the toggle name with no separator: product
      // "vqrf" and toggle "UpperBoundValueOfThreadsInPool" give
      // "vqrfUpperBoundValueOfThreadsInPool", cut to kNameCapacity bytes.
      pal::stringAppend(section, product_, sizeof section);
      pal::stringAppend(section, toggle, sizeof section);
      if (ini_hasKey(file->handle, section, "Value") != 1) {
        TOGGLES_SET_CODE_AT(status, vqerr::vqapalerr_resourceNotFound, 1226);
      }
    }
    if (status.isNotError()) {
      const int32_t found = ini_getInt32(file->handle, section, "Value", out);
      // A value that is not a decimal int32 leaves the default without a report.
      if (found == 0) TOGGLES_SET_CODE_AT(status, vqerr::vqapalerr_softwareFaultAPALInternalUseOnly, 1125);
    }
  }

  // Whatever happened above, the value handed out is kept, so the file is
  // consulted once per name.
  if (findValue(toggle) == nullptr) {
    // A missing key thus reports resourceNotFound on the first call only, and later calls return
    // the stored default silently; the fresh status keeps the store's outcome apart until it is
    // merged.
    tStatus local;
    addValue(toggle, *out, local);
    status.merge(local);
  }
}

void RuntimeToggles<int, int, 12ul>::setValue(TextRef name, int32_t value, tStatus& status) noexcept {
  if (status_.isError()) return;
  Lock lock(accessor_);
  if (ToggleValueNode* known = findValue(name.characters)) {
    known->value = value;
    return;
  }
  addValue(name.characters, value, status);
}

void RuntimeToggles<int, int, 12ul>::resetAndReload(tStatus& status) noexcept {
  if (status_.isError()) return;
  Lock lock(accessor_);
  // Dropping the file removes every object's record of it. The fresh status matters because
  // attachFile returns at once on an error, so reusing the caller's status could skip the re-read.
  dropValues();
  dropFile();
  tStatus fresh;
  attachFile(fresh);
  status.merge(fresh);
}

void RuntimeToggles<int, int, 12ul>::load(tStatus& status) noexcept {
  if (status_.isError()) return;
  Lock lock(accessor_);
  attachFile(status);
}

void RuntimeToggles<int, int, 12ul>::reset(tStatus&) noexcept {
  if (status_.isError()) return;
  Lock lock(accessor_);
  dropValues();
  dropFile();
}

// Appends into the accessor's empty path buffer, capped at kPathCapacity. Vendor "veltrac",
// product "vqrf" and file "features.ini" under "/var/local" give
// "/var/local/veltrac/systemsettings/vqrf_features.ini". An empty vendor drops its folder, and an
// empty product leaves "systemsettings/_features.ini".
void RuntimeToggles<int, int, 12ul>::buildFilePath(char* buffer, tStatus& status) const noexcept {
  if (buffer == nullptr || fileName_[0] == '\0') {
    TOGGLES_SET_CODE_AT(status, vqerr::vqapalerr_invalidParameter, 1501);
    return;
  }
  const auto append = [buffer](const char* text) { pal::stringAppend(buffer, text, kPathCapacity); };
  append(root_);
  if (vendor_[0] != '\0') {
    append("/");
    append(vendor_);
  }
  append("/");
  append("systemsettings");
  if (product_[0] != '\0') {
    append("/");
    append(product_);
  }
  append("_");
  append(fileName_);
}

void RuntimeToggles<int, int, 12ul>::attachFile(tStatus& status) noexcept {
  if (status.isError()) return;
  char* path = accessor_->getFilePath();
  // The path lives in the accessor, so the first object to attach fixes it for every object
  // sharing that accessor; later objects reuse it whatever their own names.
  if (path[0] == '\0') {
    buildFilePath(path, status);
    if (status.isError()) return;
  }

  FileCacheNode* file = findFile(accessor_, path);
  if (file == nullptr) {
    // A handle that could not be made is read with all the same: the reader
    // refuses it, and the node keeps the null handle for the look-ups to see.
    IniHandle* handle = ini_create(0);
    // The path names the fixed place; the platform says where it really is.
    char located[kPathCapacity + PATH_MAX];
    const int32_t readCode =
        pal::systemPath(path, located, sizeof located) >= 0 ? ini_readFile(handle, located) : kIniErrorInvalidArgument;
    // Cached even after a failed read, so the file is not read again until it is dropped; if the
    // node cannot be allocated, the handle is destroyed and nothing is cached.
    file = allocateNode<FileCacheNode>(status);
    if (file == nullptr) {
      ini_destroy(handle);
      return;
    }
    pal::stringAppend(file->path.characters, path, kPathCapacity);
    file->handle = handle;
    rbtree::insert(accessor_->getFileCache(), &file->links, &pathLess, nullptr);
    if (readCode != 0) TOGGLES_SET_CODE_AT(status, readCode, 1278);
  }

  if (findUser(accessor_, this) == nullptr) {
    // Under the caller's status: after a failed read this object is not
    // recorded, and the file goes with the detach of its last recorded user.
    FileUserNode* user = allocateNode<FileUserNode>(status);
    if (user != nullptr) {
      user->user = this;
      user->handle = file->handle;
      rbtree::insert(accessor_->getFileUsers(), &user->links, &userLess, nullptr);
    }
  }
}

// Removes this object's record, then scans every remaining record, because the user tree is
// ordered by object, not by handle. The parsed file and its cache node go only when no record
// still shares the handle.
void RuntimeToggles<int, int, 12ul>::detachFile() noexcept {
  const char* path = accessor_->getFilePath();
  FileCacheNode* file = path[0] != '\0' ? findFile(accessor_, path) : nullptr;
  if (file == nullptr) return;
  if (FileUserNode* mine = findUser(accessor_, this)) eraseAndFree<FileUserNode>(&mine->links);
  rbtree::Root* users = accessor_->getFileUsers();
  for (rbtree::Node* links = rbtree::step(users, nullptr, 1); links != nullptr; links = rbtree::step(users, links, 1)) {
    if (nodeOf<FileUserNode>(links)->handle == file->handle) return;
  }
  ini_destroy(file->handle);
  eraseAndFree<FileCacheNode>(&file->links);
}

void RuntimeToggles<int, int, 12ul>::dropFile() noexcept {
  const char* path = accessor_->getFilePath();
  FileCacheNode* file = path[0] != '\0' ? findFile(accessor_, path) : nullptr;
  if (file == nullptr) return;
  rbtree::Root* users = accessor_->getFileUsers();
  rbtree::Node* links = rbtree::step(users, nullptr, 1);
  while (links != nullptr) {
    // The next node is taken before erasing, since erasing unlinks the current one.
    rbtree::Node* next = rbtree::step(users, links, 1);
    if (nodeOf<FileUserNode>(links)->handle == file->handle) eraseAndFree<FileUserNode>(links);
    links = next;
  }
  ini_destroy(file->handle);
  eraseAndFree<FileCacheNode>(&file->links);
}

void RuntimeToggles<int, int, 12ul>::dropValues() noexcept { freeAll<ToggleValueNode>(&values_); }

ToggleValueNode* RuntimeToggles<int, int, 12ul>::findValue(const char* name) noexcept {
  // The look-up key points at the caller's text and copies nothing; without a
  // text it is its own empty inline name, the same copy a stored node keeps
  // of a missing name.
  KeyText<kNameCapacity> key;
  key.external = name;
  return findNode<ToggleValueNode>(
      &values_, [&key](const ToggleValueNode& node) { return compareNames(key.text(), node.name.text()); });
}

// The name is copied into the node's own inline text, capped at kNameCapacity, so the node does
// not depend on the caller's string. Duplicates are not checked here, so callers look the name up
// first.
ToggleValueNode* RuntimeToggles<int, int, 12ul>::addValue(const char* name, int32_t value, tStatus& status) noexcept {
  ToggleValueNode* node = allocateNode<ToggleValueNode>(status);
  if (node == nullptr) return nullptr;
  pal::stringAppend(node->name.characters, name, kNameCapacity);
  node->value = value;
  rbtree::insert(&values_, &node->links, &nameLess, nullptr);
  return node;
}

}  // namespace runtime_toggles
