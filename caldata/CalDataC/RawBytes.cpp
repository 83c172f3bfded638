/*
 * Makes the stored form of RawBytesBase records unreachable: both read and write throw a software
 * fault naming their own location and leave the reader or writer untouched.
 */
#include "caldata/CalDataC/RawBytes.h"

#include "status/errors/Exception.h"

namespace CalDataC {

namespace {
// The locations every reader of these codes knows them by.
constexpr vqerr::ErrorLocation kReadLocation{"CalDataC/CalDataCRawBytes", 24, "internal_sdi_hal24u",
                                             "vqmxl::kErrorSoftwareFault"};
// The two locations differ only in their second value, which tells a refused write apart from a
// refused read.
constexpr vqerr::ErrorLocation kWriteLocation{"CalDataC/CalDataCRawBytes", 37, "internal_sdi_hal24u",
                                              "vqmxl::kErrorSoftwareFault"};

[[noreturn]] void refuse(const vqerr::ErrorLocation* location) {
  vqerr::throwWithItems(vqmxl::kErrorSoftwareFault, location, [](vqerr::ElaborationWriter writer) {
    writer.addElaboration("this function should not be called");
  });
}
}  // namespace

void RawBytesBase::read(tDataReader&) { refuse(&kReadLocation); }

void RawBytesBase::write(tDataWriter&) const { refuse(&kWriteLocation); }

}  // namespace CalDataC
