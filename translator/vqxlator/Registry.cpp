// The built-in translators, linked into their lists while the library loads
// and unlinked while it unloads. The objects of this unit are made in the
// order they are defined, so the lists are filled in that order.
#include "translator/vqxlator/Registry.h"

#include <cstring>

#include "status/vqhtl/string.h"
#include "translator/vqxlatorlua/LuaTranslator.h"

namespace vqxlator {

TranslatorRegistration factoryList{&factoryList, &factoryList, nullptr, nullptr};
TranslatorRegistrationInfo registrationList{&registrationList, &registrationList, nullptr, nullptr, nullptr};

const TranslatorRegistration* findFactory(const char* name) noexcept {
  for (const TranslatorRegistration* node = factoryList.next; node != &factoryList; node = node->next) {
    if (std::strcmp(node->name, name) == 0) {
      return node;
    }
  }
  return nullptr;
}

namespace {

// A static node: in its list from load to unload.
template <class Node>
class Registered {
 public:
  template <class... Fields>
  explicit Registered(Node& head, Fields... fields) noexcept : node_{nullptr, nullptr, fields...} {
    appendNode(head, node_);
  }
  ~Registered() { unlinkNode(node_); }
  Registered(const Registered&) = delete;
  Registered& operator=(const Registered&) = delete;

 private:
  Node node_;
};

constexpr char kLuaTranslatorName[] = "mxlator_vq8217HAL";
constexpr char kLuaTranslatorPrefix[] = "mxlator_";

// The registration JSON of the built-in Lua translator; its driver name is
// the translator name without the prefix. Kept, with the status it was built
// under, until the library unloads.
vqerr::Status registrationTextStatus;
vqhtl::basic_string<char> registrationText;

const char* buildRegistrationText() noexcept {
  static constexpr char kBegin[] = R"({"vqxlatorlua_xlator":"mxlator","vqxlatorlua_settings":{"driverName":")";
  static constexpr char kRest[] =
      R"(","vqSharedErrorsDir":"$_vqShared32Dir/errors","MIErrorsDir":"$_vqShared32Dir/mierrors"}})";
  const char* driver = kLuaTranslatorName + std::strlen(kLuaTranslatorPrefix);
  registrationText.append(kBegin, kBegin + std::strlen(kBegin), registrationTextStatus);
  registrationText.append(driver, driver + std::strlen(driver), registrationTextStatus);
  // Short of memory the text stays as far as it got; the translator's set-up
  // then fails on it and says so.
  registrationText.append(kRest, kRest + std::strlen(kRest), registrationTextStatus);
  return registrationText.c_str();
}

Registered<TranslatorRegistration> luaFactory(factoryList, kLuaTranslatorName, &LuaTranslator::create);
Registered<TranslatorRegistrationInfo> luaRegistration(registrationList, kLuaTranslatorName, buildRegistrationText(),
                                                       &LuaTranslator::create);
Registered<TranslatorRegistrationInfo> defaultRegistration(registrationList, "vqxlator_default", "{}",
                                                           &DefaultTranslator::create);

}  // namespace

}  // namespace vqxlator
