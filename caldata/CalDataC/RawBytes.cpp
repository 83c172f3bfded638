#include "caldata/CalDataC/RawBytes.h"

#include "status/errors/Exception.h"

namespace CalDataC {

namespace {
[[noreturn]] void refuse(const vqerr::ErrorLocation* location) {
  vqerr::throwWithItems(vqmxl::kErrorSoftwareFault, location, [](vqerr::ElaborationWriter writer) {
    writer.addElaboration("this function should not be called");
  });
}
}  // namespace

void RawBytesBase::read(tDataReader&) {
  refuse(VQERR_LOCATION_OF(vqmxl::kErrorSoftwareFault, "internal_sdi_hal24u"));
}

void RawBytesBase::write(tDataWriter&) const {
  refuse(VQERR_LOCATION_OF(vqmxl::kErrorSoftwareFault, "internal_sdi_hal24u"));
}

}  // namespace CalDataC
