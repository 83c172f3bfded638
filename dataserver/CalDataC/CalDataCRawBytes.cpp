/*
 * Gives RawBytesBase read and write bodies that only refuse: each throws a software-fault error
 * through one shared helper, so no raw-bytes record passes through a reader or writer.
 */
#include "dataserver/CalDataC/CalDataCRawBytes.h"

#include "dataserver/DataServer/DataServerErrors.h"

namespace CalDataC {

namespace {
[[noreturn]] void refuse(const vqerr::ErrorLocation* location) {
  vqerr::throwWithItems(vqmxl::kErrorSoftwareFault, location, [](vqerr::ElaborationWriter writer) {
    writer.addElaboration("this function should not be called");
  });
}
}  // namespace

void RawBytesBase::read(sdiSerialization::tDataReader&) { refuse(SDI_LOCATION(vqmxl::kErrorSoftwareFault)); }

void RawBytesBase::write(sdiSerialization::tDataWriter&) const { refuse(SDI_LOCATION(vqmxl::kErrorSoftwareFault)); }

}  // namespace CalDataC
