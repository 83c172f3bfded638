/*
 * Implements the revision header's three version checks and its update before writing, and
 * instantiates the header's reader and writer.
 */
#include "caldata/CalDataC/iCalData.h"

#include <algorithm>

#include "caldata/CalDataC/RecordCodec.h"

namespace CalDataC {

using sdiSerialization::kComponent;

void RevisionInfo::checkVersionSupported(uint8_t oldestRead, const char* source, uint64_t line,
                                         tStatus& status) const noexcept {
  // Only ever sets an error. For example, with oldestRead 2, a stored version 1 gives
  // kErrorVersionNotSupported while version 2 passes.
  if (version < oldestRead) {
    status.setCode(sdiSerialization::kErrorVersionNotSupported, kComponent, source, line);
  }
}

void RevisionInfo::checkReadable(uint8_t classVersion, const char* source, uint64_t line,
                                 tStatus& status) const noexcept {
  // The comparison is strict, so a stored minimum read version equal to the class version is
  // accepted.
  if (minReadVersion > classVersion) {
    status.setCode(sdiSerialization::kErrorVersionTooNew, kComponent, source, line);
  }
}

void RevisionInfo::checkWritable(uint8_t classVersion, const char* source, uint64_t line,
                                 tStatus& status) const noexcept {
  if (minWriteVersion > classVersion) {
    status.setCode(sdiSerialization::kErrorVersionTooNew, kComponent, source, line);
  }
}

void RevisionInfo::updateForWrite(uint8_t v, uint8_t r, uint8_t w) noexcept {
  // Neither version nor minWriteVersion ever drops, but minReadVersion is replaced outright: {4,
  // 3, 3} updated with (3, 2, 2) becomes {4, 2, 3}.
  version = std::max(version, v);
  minReadVersion = r;
  minWriteVersion = std::max(minWriteVersion, w);
}

}  // namespace CalDataC

CALDATA_DEFINE_RECORD(CalDataC::RevisionInfo)
