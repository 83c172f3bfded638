/*
 * Stores compiled scripts by shared pointer in a map ordered by case-insensitive UTF-8 name, next
 * to the selected script name. Accessors that need a named script throw the script-not-in-memory
 * error when it is absent. Erase and clear also reset the selected name. The two name-list queries
 * report the required size, terminator included, and write the caller's buffer only when the text
 * fits, so a caller can ask once for the size and again for the text.
 */
#include "wgen/vqwgen/script/ScriptTable.h"

#include <cstring>
#include <limits>

#include "status/errors/Exception.h"
#include "status/vqcheckname/utf8compare.h"
#include "wgen/vqwgen/script/ScriptErrors.h"
#include "wgen/vqwgen/vqwgen_errors.h"

namespace vqwgen {

namespace {

[[noreturn]] void scriptNotInMemory(const std::string& name) {
  vqerr::throwWithItems(kErrorScriptNotInMem, VQERR_LOCATION_OF(vqmxl::kErrorScriptNotInMem, kEngineComponent),
                        [&](vqerr::ElaborationWriter w) { w.addUsageString("kUsageTypeScriptName", name.c_str()); });
}

[[noreturn]] void nullSizePointer(const char* parameter) {
  vqerr::throwWithItems(vqmxl::kErrorNULLPtr, VQERR_LOCATION_OF(vqmxl::kErrorNULLPtr, kEngineComponent),
                        [&](vqerr::ElaborationWriter w) { w.addUsageString("kUsageTypeParameterName", parameter); });
}

// Counts the terminating zero and saturates at INT32_MAX to fit the int32 out-parameter: a
// 5-character list gives 6.
int32_t sizeWithTerminator(size_t length) noexcept {
  return length < static_cast<size_t>(std::numeric_limits<int32_t>::max()) ? static_cast<int32_t>(length + 1)
                                                                           : std::numeric_limits<int32_t>::max();
}

// Copies text and its terminating zero when the text is shorter than the buffer.
void copyWhenItFits(const std::string& text, char* buffer, int64_t bufferSize) noexcept {
  // A buffer exactly text.size() long is left untouched, because the terminator needs one more
  // byte; null and negative-sized buffers are left untouched too.
  if (buffer != nullptr && static_cast<int64_t>(text.size()) < bufferSize) {
    std::memcpy(buffer, text.c_str(), text.size() + 1);
  }
}

// Blocks {A,B} and {C} give "A,B,C"; an empty block still adds its comma, so {A},{},{C} gives
// "A,,C".
std::string waveformNameList(const ScriptEntry& entry) {
  std::string text;
  for (size_t b = 0; b < entry.waveformGroups.size(); ++b) {
    if (b != 0) text += ',';
    const auto& fetches = entry.waveformGroups[b].fetches;
    for (size_t f = 0; f < fetches.size(); ++f) {
      if (f != 0) text += ',';
      text += fetches[f].waveformName;
    }
  }
  return text;
}

}  // namespace

// Uses exact string equality over every fetch of every script, so this test is case-sensitive
// although script names are not.
bool ScriptTable::isWaveformReferenced(const std::string& waveformName) const {
  for (const auto& [name, entry] : scripts_) {
    for (const SequenceBlock& block : entry->waveformGroups) {
      for (const SequenceFetch& fetch : block.fetches) {
        if (fetch.waveformName == waveformName) return true;
      }
    }
  }
  return false;
}

bool ScriptTable::checkWaveformsResolved(const std::string& scriptName, std::vector<std::string>* unresolved) const {
  // The list is cleared before lookup, so it is empty even when lookup throws for an absent
  // script.
  if (unresolved != nullptr) unresolved->clear();
  bool resolved = true;
  for (const SequenceBlock& block : lookup(scriptName)->waveformGroups) {
    for (const SequenceFetch& fetch : block.fetches) {
      // A weak reference that was never assigned also counts as expired. Each unresolved fetch is
      // listed, so a repeated name appears more than once.
      if (fetch.isIdle != 0 || !fetch.waveformRef.expired()) continue;
      if (unresolved != nullptr) unresolved->push_back(fetch.waveformName);
      resolved = false;
    }
  }
  return resolved;
}

std::vector<std::string> ScriptTable::getScriptNames() const {
  std::vector<std::string> names;
  names.reserve(scripts_.size());
  for (const auto& [name, entry] : scripts_) names.push_back(name);
  return names;
}

void ScriptTable::insert(const std::string& name, std::shared_ptr<ScriptEntry> entry) {
  // New and replacing entries both start as not downloaded; entry must be non-null.
  entry->downloaded = 0;
  const auto found = scripts_.find(name);
  if (found != scripts_.end()) {
    // Assigning through the iterator keeps the stored key, so the first spelling of the name
    // survives.
    found->second = std::move(entry);
  } else {
    scripts_.emplace(name, std::move(entry));
  }
}

void ScriptTable::erase(const std::string& name) {
  const auto found = scripts_.find(name);
  if (found == scripts_.end()) scriptNotInMemory(name);
  scripts_.erase(found);
  // Compared case-insensitively like the map, so erasing "Main" also deselects "MAIN".
  if (vqcheckname::compareUtf8CaseInsensitive(name.data(), name.data() + name.size(), currentScriptName_.data(),
                                              currentScriptName_.data() + currentScriptName_.size()) == 0) {
    currentScriptName_.clear();
  }
}

std::shared_ptr<ScriptEntry> ScriptTable::lookup(const std::string& name) const {
  const auto found = scripts_.find(name);
  if (found == scripts_.end()) scriptNotInMemory(name);
  return found->second;
}

void ScriptTable::clear() noexcept {
  scripts_.clear();
  currentScriptName_.clear();
}

void ScriptTable::getWaveformNamesWithScriptName(const std::string& scriptName, char* buffer, int32_t bufferSize,
                                                 int32_t* requiredSize) const {
  const auto found = scripts_.find(scriptName);
  if (found == scripts_.end()) scriptNotInMemory(scriptName);
  // An unknown script is reported before a null requiredSize.
  if (requiredSize == nullptr) nullSizePointer("actualBufferSize");
  const std::string text = waveformNameList(*found->second);
  *requiredSize = sizeWithTerminator(text.size());
  copyWhenItFits(text, buffer, bufferSize);
}

void ScriptTable::getWaveformNamesAndActiveScriptName(char* buffer, int32_t bufferSize, int32_t* requiredSize,
                                                      char* nameBuffer, uint32_t nameBufferSize,
                                                      int32_t* requiredNameSize) const {
  // With no scripts stored, no size output is written.
  if (scripts_.empty()) return;
  if (requiredSize == nullptr) nullSizePointer("actualBufferSize");
  // Takes the first entry in case-insensitive name order, whatever the selected name is.
  const auto& [name, entry] = *scripts_.begin();
  const std::string text = waveformNameList(*entry);
  *requiredSize = sizeWithTerminator(text.size());
  copyWhenItFits(text, buffer, bufferSize);
  // The name size is written without a test of its own; a missing pointer is
  // refused where it would be written, after the name list.
  if (requiredNameSize == nullptr) {
    vqerr::throwWithItems(vqerr::vqapalerr_invalidParameter,
                          VQERR_LOCATION_OF(vqerr::vqapalerr_invalidParameter, kEngineComponent),
                          [](vqerr::ElaborationWriter w) {
                            w.addUsageString("kUsageTypeParameterName", "actualScriptNameBufferSize");
                          });
  }
  *requiredNameSize = sizeWithTerminator(name.size());
  copyWhenItFits(name, nameBuffer, nameBufferSize);
}

}  // namespace vqwgen
