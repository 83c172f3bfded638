// vqxlator_exported_create: a host creates a translator by its name.
#include <cstddef>

#include "status/errors/codes.h"
#include "translator/vqxlator/Registry.h"
#include "translator/vqxlator/Translator.h"
#include "translator/vqxlator/elaboration.h"
#include "vq8217hal_xlator.h"

// statusOf reinterprets the host's status as vqerr::Status, so the two types must have the same
// size.
static_assert(sizeof(vq8217hal_Status) == sizeof(vqerr::Status));

namespace {

constexpr vqerr::ErrorLocation kNotFound{"vqxlator/exported", 45, vqxlator::kComponent, "vqapalerr_invalidParameter"};

vqxlator::Translator* create(const char* name, const char* registrationInfo, vqerr::Status& status) noexcept {
  if (status.isError()) {
    return nullptr;
  }
  // A null name skips the search and is reported as not found, and the writer records it as "".
  const vqxlator::TranslatorRegistration* node = name != nullptr ? vqxlator::findFactory(name) : nullptr;
  if (node != nullptr) {
    // The factory receives the registered node's name together with the caller's registration
    // information.
    return node->factory(node->name, registrationInfo, &status);
  }
  // The debug object is added only when the status accepts the code. null is returned either way.
  if (status.setCodeToElaborate(vqerr::vqapalerr_invalidParameter, &kNotFound)) {
    vqxlator::ObjectWriter(status, "vqxlator_debug")
        .add("vqxlator_exported", "could not find xlator")
        .add("name", name)
        .add("registrationInfo", registrationInfo);
  }
  return nullptr;
}

}  // namespace

extern "C" VQXLATOR_API vqxlator_Translator* vqxlator_exported_create(const char* name, const char* registrationInfo,
                                                                      vq8217hal_Status* status) {
  // With no status there is nowhere to report a failure, so null is returned without an error.
  if (status == nullptr) {
    return nullptr;
  }
  return create(name, registrationInfo, *vqxlator::statusOf(status));
}
