/*
 * Defines the argument errors shared by the configuration wrappers; each one throws a status
 * exception carrying a fixed code and the name of the constant that describes it.
 */
#include "rfconfig/common/ConfigRecords.h"

#include "status/errors/codes.h"

namespace vqconfig {

namespace {

// The library's shared parameter-check site, as the handle converters report it.
constexpr vqerr::ErrorLocation kParameterSite{"HALUtilities/ErrorHandling", 134, VQ_COMPONENT_NAME,
                                              "vqapalerr_invalidParameter"};

}  // namespace

// Unlike the others, this one reports against the fixed shared site above rather than where it is
// called.
void refuseParameter() { vqerr::throwCode(vqerr::vqapalerr_invalidParameter, &kParameterSite); }

void refuseNullForCApi() { VQERR_THROW_CODE(vqmxl::kErrorNULLPtrForC_Api, "vqmxl::kErrorNULLPtrForC_Api"); }

void refuseKernelParameter() {
  VQERR_THROW_CODE(vqerr::vqapalerr_invalidParameter, "nVQAPALS100_tStatus_kInvalidParameter");
}

void refuseTimedOut() {
  VQERR_THROW_CODE(vqerr::vqapalerr_operationTimedOut, "nVQAPALS100_tStatus_kOperationTimedOut");
}

}  // namespace vqconfig
