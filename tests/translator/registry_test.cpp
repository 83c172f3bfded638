// The translator lists filled at load and the export that creates a
// translator by name.
#include "translator/vqxlator/Registry.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "support.h"
#include "translator/vqxlatorlua/LuaTranslator.h"
#include "vq8217hal_xlator.h"

namespace {

// The registration info of the built-in translator: the script name, plus settings whose folders
// use path variables.
constexpr char kBuiltInJson[] =
    R"({"vqxlatorlua_xlator":"mxlator","vqxlatorlua_settings":{"driverName":"vq8217HAL",)"
    R"("vqSharedErrorsDir":"$_vqShared32Dir/errors","MIErrorsDir":"$_vqShared32Dir/mierrors"}})";

// The host's view of the export.
vqxlator::Translator* create(const char* name, const char* registrationInfo, vqerr::Status& status) {
  // The export takes the C status type, so the vqerr::Status is passed by reinterpret_cast and the
  // result is cast back to the library's record.
  return reinterpret_cast<vqxlator::Translator*>(
      vqxlator_exported_create(name, registrationInfo, reinterpret_cast<vq8217hal_Status*>(&status)));
}

// The C record a host sees is the library's record.
static_assert(sizeof(vqxlator_Translator) == 32);
// Matching offsets mean that a host calling through the C record reaches the library's function
// pointers.
static_assert(offsetof(vqxlator_Translator, destroy) == offsetof(vqxlator::Translator, destroy));
static_assert(offsetof(vqxlator_Translator, getStaticDesc) == offsetof(vqxlator::Translator, getStaticDesc));
static_assert(offsetof(vqxlator_Translator, getDynamicDesc) == offsetof(vqxlator::Translator, getDynamicDesc));

// factoryList is a circular, doubly linked list, with the list object itself as the sentinel where
// the walk ends. Checking next->previous on each node tests that both directions are linked.
TEST(TranslatorRegistry, BuiltInEntriesInLoadOrder) {
  std::vector<std::string> factories;
  for (auto* node = vqxlator::factoryList.next; node != &vqxlator::factoryList; node = node->next) {
    factories.push_back(node->name);
    EXPECT_EQ(node->factory, &vqxlator::LuaTranslator::create);
    EXPECT_EQ(node->next->previous, node);
  }
  EXPECT_EQ(factories, std::vector<std::string>{"mxlator_vq8217HAL"});

  // registrationList holds the built-in entry and then the default entry, and the last node points
  // back to the sentinel.
  const vqxlator::TranslatorRegistrationInfo* first = vqxlator::registrationList.next;
  ASSERT_NE(first, &vqxlator::registrationList);
  EXPECT_STREQ(first->name, "mxlator_vq8217HAL");
  EXPECT_STREQ(first->registrationInfo, kBuiltInJson);
  EXPECT_EQ(first->factory, &vqxlator::LuaTranslator::create);
  const vqxlator::TranslatorRegistrationInfo* second = first->next;
  ASSERT_NE(second, &vqxlator::registrationList);
  EXPECT_STREQ(second->name, "vqxlator_default");
  EXPECT_STREQ(second->registrationInfo, "{}");
  EXPECT_EQ(second->factory, &vqxlator::DefaultTranslator::create);
  EXPECT_EQ(second->next, &vqxlator::registrationList);
  EXPECT_EQ(vqxlator::registrationList.previous, second);
}

TEST(TranslatorRegistry, ExportCreatesTheLuaTranslator) {
  vqerr::Status status;
  vqxlator::Translator* translator = create("mxlator_vq8217HAL", kBuiltInJson, status);
  ASSERT_NE(translator, nullptr) << status.text();
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(translator->size, 32u);
  EXPECT_EQ(translator->destroy, &vqxlator::LuaTranslator::destroy);
  EXPECT_EQ(translator->getStaticDesc, &vqxlator::LuaTranslator::getStaticDesc);
  EXPECT_EQ(translator->getDynamicDesc, &vqxlator::LuaTranslator::getDynamicDesc);
  // The translator is destroyed through its own record, as a host would do it.
  translator->destroy(translator);
}

TEST(TranslatorRegistry, UnknownNamesAreInvalidParameters) {
  // Only the factory list is searched, names are compared whole and with
  // their letter case.
  const char* names[] = {"vqxlator_default",
                         "MXLATOR_VQ8217HAL",
                         "mxlator_vq8217hal",
                         "mxlator_vq8217HAL ",
                         "mxlator_vq8217HALx",
                         "mxlator_vq8217",
                         ""};
  // Each refused name gives a null result and -52005. The elaboration echoes the name and the
  // registrationInfo, with its quotes and backslash JSON-escaped.
  for (const char* name : names) {
    vqerr::Status status;
    EXPECT_EQ(create(name, "{\"reg\": \"a\\\"b\"}", status), nullptr) << name;
    EXPECT_EQ(status.code, -52005);
    EXPECT_EQ(std::string(status.text()),
              std::string(R"({"error_constant":"vqapalerr_invalidParameter","file":"vqxlator/exported","line":45,)"
                          R"("component":"vq8217hal","vqxlator_debug":{"vqxlator_exported":"could not find xlator",)"
                          R"("name":")") +
                  name + R"(","registrationInfo":"{\"reg\": \"a\\\"b\"}"}})")
        << name;
  }
  vqerr::Status status;
  // A null name and null info are refused too. A null status pointer also makes the export return
  // null.
  EXPECT_EQ(create(nullptr, nullptr, status), nullptr);
  EXPECT_EQ(status.code, -52005);
  EXPECT_EQ(vqxlator_exported_create("mxlator_vq8217HAL", kBuiltInJson, nullptr), nullptr);
}

// A factory of the test that counts its calls.
int factoryCalls = 0;
// Ignores the name and info it is given and returns DefaultTranslator's record.
vqxlator::Translator* countingFactory(const char*, const char*, vqerr::Status* status) {
  ++factoryCalls;
  return vqxlator::DefaultTranslator::create(nullptr, nullptr, status);
}

TEST(TranslatorRegistry, FirstNodeWinsAndAnErrorStatusRunsNoFactory) {
  // Two nodes on the stack share one name and are appended after the built-in entry. shadowed has
  // no factory, so the single counted call shows that added was the one chosen.
  vqxlator::TranslatorRegistration added{nullptr, nullptr, "test_xlator", &countingFactory};
  vqxlator::TranslatorRegistration shadowed{nullptr, nullptr, "test_xlator", nullptr};
  vqxlator::appendNode(vqxlator::factoryList, added);
  vqxlator::appendNode(vqxlator::factoryList, shadowed);
  factoryCalls = 0;

  vqerr::Status status;
  EXPECT_EQ(create("test_xlator", "{}", status), &vqxlator::DefaultTranslator::record);
  EXPECT_EQ(factoryCalls, 1);

  vqerr::Status failed;
  // With a status that already holds a negative code, the export returns null without calling any
  // factory and leaves the code and JSON as they were.
  failed.setCode(-1);
  failed.setJson("{\"kept\":1}");
  EXPECT_EQ(create("test_xlator", "{}", failed), nullptr);
  EXPECT_EQ(create("no such name", "{}", failed), nullptr);
  EXPECT_EQ(factoryCalls, 1);
  EXPECT_EQ(failed.code, -1);
  EXPECT_STREQ(failed.text(), "{\"kept\":1}");

  // A warning does not stop the export.
  vqerr::Status warning;
  // A positive code is treated as a warning, so the factory still runs.
  warning.setCode(5);
  EXPECT_NE(create("test_xlator", "{}", warning), nullptr);
  EXPECT_EQ(factoryCalls, 2);

  // The stack nodes must leave the global list before they go out of scope. An unlinked node links
  // to itself, and unlinking it again changes nothing.
  vqxlator::unlinkNode(shadowed);
  vqxlator::unlinkNode(added);
  vqxlator::unlinkNode(added);  // no longer linked: left alone
  EXPECT_EQ(added.next, &added);
  // Only the built-in node is left in the list, so test_xlator is unknown again.
  EXPECT_EQ(vqxlator::factoryList.next->next, &vqxlator::factoryList);
  vqerr::Status after;
  EXPECT_EQ(create("test_xlator", "{}", after), nullptr);
  EXPECT_EQ(after.code, -52005);
}

}  // namespace
