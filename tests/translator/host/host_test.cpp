// A host of the shared library: it loads the simulated platform and then
// libvq8217hal.so.1 with dlopen, creates the built-in translator through the
// export and has the library's own errors described in its own buffers.
#include <cjson/cJSON.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/HalLibraryPath.h"
#include "tests/support/HostStatus.h"
#include "vq8217hal_xlator.h"

namespace {

using CreateFunction = vqxlator_Translator* (*)(const char*, const char*, vq8217hal_Status*);

// Registration of the built-in translator. The error folders written in SetUpTestSuite sit under
// share/errors and share/mierrors/vq8217HAL, which matches the "errors", "mierrors" and driverName
// values here.
constexpr char kBuiltInJson[] =
    R"({"vqxlatorlua_xlator":"mxlator","vqxlatorlua_settings":{"driverName":"vq8217HAL",)"
    R"("vqSharedErrorsDir":"$_vqShared32Dir/errors","MIErrorsDir":"$_vqShared32Dir/mierrors"}})";

using vqtest::HostStatus;

// Descriptions come in malloc'd buffers that the host frees.
void* hostAllocate(void*, size_t n, void* context, vq8217hal_Status*) {
  // The context is an int counter, so each request for a buffer adds one. Tests compare the count
  // with the number of texts they got, which shows whether a failing call asked for memory. The
  // status argument is never touched.
  ++*static_cast<int*>(context);
  return std::malloc(n);
}

// Takes ownership of a description buffer and frees it. A null result becomes "<null>", so a
// missing text shows up as a failed comparison rather than a crash.
std::string take(char* text) {
  std::string result = text != nullptr ? text : "<null>";
  std::free(text);
  return result;
}

// A member of a JSON object by name ("" when missing or not a string).
std::string member(const std::string& json, const char* object, const char* name) {
  // Invalid JSON gives a null root. cJSON's lookups and cJSON_IsString accept null, so the result
  // is then "" rather than a crash.
  cJSON* root = cJSON_Parse(json.c_str());
  // A null object name reads the member straight from the root.
  const cJSON* item = object != nullptr ? cJSON_GetObjectItemCaseSensitive(root, object) : root;
  item = cJSON_GetObjectItemCaseSensitive(item, name);
  std::string result = cJSON_IsString(item) ? item->valuestring : "";
  cJSON_Delete(root);
  return result;
}

// The "value" of the debug item with the key.
std::string debugValue(const std::string& description, const char* key) {
  cJSON* root = cJSON_Parse(description.c_str());
  std::string result = "<missing>";
  const cJSON* item = nullptr;
  // With no "debug" array the loop runs zero times and "<missing>" is returned. There is no break,
  // so the last item with a matching key wins.
  cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(root, "debug")) {
    const cJSON* itemKey = cJSON_GetObjectItemCaseSensitive(item, "key");
    const cJSON* value = cJSON_GetObjectItemCaseSensitive(item, "value");
    if (cJSON_IsString(itemKey) && std::strcmp(itemKey->valuestring, key) == 0 && cJSON_IsString(value)) {
      result = value->valuestring;
    }
  }
  cJSON_Delete(root);
  return result;
}

// A suite-level fixture: both libraries are opened once for every test and never closed. The
// static pointers below carry them from set-up into each test.
class Host : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The simulator first, so that the library takes its platform.
    simulator = dlopen(VQ_SIM_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(simulator, nullptr) << dlerror();
    // RTLD_LOCAL keeps the library's symbols out of the global scope, so its export is reached
    // only through dlsym on this handle.
    library = dlopen(vqtest::halLibraryPath(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    create = reinterpret_cast<CreateFunction>(dlsym(library, "vqxlator_exported_create"));
    ASSERT_NE(create, nullptr) << dlerror();
    // The simulator's root folder, under which the simulated system's share.dir file is written.
    const auto rootDir = reinterpret_cast<const char* (*)()>(dlsym(simulator, "vqsim_rootDir"));
    ASSERT_NE(rootDir, nullptr);

    // The shared folder lies in a temporary folder that the simulated
    // system's share.dir names.
    char pattern[] = "/tmp/vqxlator-host-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so pattern then holds the created folder. Because
    // "share" is a child of it, TearDownTestSuite removes the whole temporary folder through
    // parent_path.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    shared = std::filesystem::path(pattern) / "share";
    write(std::filesystem::path(rootDir()) / "etc/veltrac/share/share.dir", shared.string() + "\n");
    // Only English explanation files exist. The first test still expects this English text for a
    // French request.
    write(shared / "errors/English/vq.txt",
          "<?xml version=\"1.0\"?>\n<vqdocument>\n<vqerror code=\"-52005\">\nAn invalid parameter was "
          "given.\n</vqerror>\n</vqdocument>\n");
    write(shared / "mierrors/vq8217HAL/English/driver.err",
          "<?xml version=\"1.0\"?>\n<vqdocument>\n<vqerror code=\"-52003\">\nA software fault occurred in "
          "the driver.\n</vqerror>\n</vqdocument>\n");
  }

  static void TearDownTestSuite() {
    std::error_code ignored;
    // The error_code overload makes a failed removal silent instead of throwing at the end of the
    // suite.
    std::filesystem::remove_all(shared.parent_path(), ignored);
  }

  static void write(const std::filesystem::path& file, const std::string& content) {
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before any test runs.
    std::ofstream(file) << content;
  }

  static inline void* simulator = nullptr;
  static inline void* library = nullptr;
  static inline CreateFunction create = nullptr;
  static inline std::filesystem::path shared;
};

TEST_F(Host, StaticDescriptionsFromTheExplanationFiles) {
  HostStatus created;
  // Each test creates its own translator from the same export and destroys it at its end.
  vqxlator_Translator* translator = create("mxlator_vq8217HAL", kBuiltInJson, &created.record);
  ASSERT_NE(translator, nullptr) << created.text();
  EXPECT_EQ(translator->size, 32u);
  ASSERT_NE(translator->getDynamicDesc, nullptr);

  // Three descriptions give three allocations, including the "Error description not found" text
  // for code -1. So even the fallback text comes in a host buffer.
  int allocations = 0;
  HostStatus status;
  EXPECT_EQ(take(translator->getStaticDesc(translator, -52005, VQXLATOR_LANGUAGE_FRENCH, &hostAllocate, &allocations,
                                           &status.record)),
            "An invalid parameter was given.");
  EXPECT_EQ(take(translator->getStaticDesc(translator, -52003, VQXLATOR_LANGUAGE_ENGLISH, &hostAllocate, &allocations,
                                           &status.record)),
            "A software fault occurred in the driver.");
  EXPECT_EQ(take(translator->getStaticDesc(translator, -1, VQXLATOR_LANGUAGE_ENGLISH, &hostAllocate, &allocations,
                                           &status.record)),
            "Error description not found");
  // One status record is shared by all three calls and must still be 0 after the last one.
  EXPECT_EQ(status.record.code, 0) << status.text();
  EXPECT_EQ(allocations, 3);
  translator->destroy(translator);
}

TEST_F(Host, TheLibrarysOwnErrorDescribedInEnglish) {
  // A real error of the library: an exported function given a name that no
  // translator has.
  HostStatus raised;
  // "vq8217hal" differs in case from the registered "mxlator_vq8217HAL", so no translator matches.
  // The status raised here is described below with the library's own translator.
  EXPECT_EQ(create("mxlator_vq8217hal", "{}", &raised.record), nullptr);
  ASSERT_EQ(raised.record.code, VQ8217HAL_ERROR_INVALID_PARAMETER);

  HostStatus created;
  vqxlator_Translator* translator = create("mxlator_vq8217HAL", kBuiltInJson, &created.record);
  ASSERT_NE(translator, nullptr) << created.text();
  int allocations = 0;
  HostStatus status;
  EXPECT_EQ(take(translator->getStaticDesc(translator, raised.record.code, VQXLATOR_LANGUAGE_ENGLISH, &hostAllocate,
                                           &allocations, &status.record)),
            "An invalid parameter was given.");
  // The "json1" format gives a JSON object whose "debug" array holds key/value items. The
  // "rest_of_input_json" item is itself a JSON string, which is why member parses it again.
  const std::string dynamic = take(translator->getDynamicDesc(translator, raised.record.json, VQXLATOR_LANGUAGE_ENGLISH,
                                                              "json1", &hostAllocate, &allocations, &status.record));
  ASSERT_EQ(status.record.code, 0) << status.text();
  EXPECT_EQ(debugValue(dynamic, "Component"), "vq8217hal") << dynamic;
  EXPECT_EQ(debugValue(dynamic, "File"), "vqxlator/exported");
  EXPECT_EQ(debugValue(dynamic, "Line"), "45");
  const std::string rest = debugValue(dynamic, "rest_of_input_json");
  EXPECT_EQ(member(rest, nullptr, "error_constant"), "vqapalerr_invalidParameter") << rest;
  EXPECT_EQ(member(rest, "vqxlator_debug", "vqxlator_exported"), "could not find xlator");
  EXPECT_EQ(member(rest, "vqxlator_debug", "name"), "mxlator_vq8217hal");

  // The translator's own error, with its items, described in turn.
  HostStatus unsupported;
  // "xml" is refused with -52029 and gives null without asking for a buffer.
  EXPECT_EQ(translator->getDynamicDesc(translator, raised.record.json, VQXLATOR_LANGUAGE_ENGLISH, "xml", &hostAllocate,
                                       &allocations, &unsupported.record),
            nullptr);
  EXPECT_EQ(unsupported.record.code, -52029);
  // The status from the refused format is itself an error document that the translator can
  // describe.
  const std::string second =
      take(translator->getDynamicDesc(translator, unsupported.record.json, VQXLATOR_LANGUAGE_ENGLISH, "json1",
                                      &hostAllocate, &allocations, &status.record));
  EXPECT_EQ(debugValue(second, "File"), "vqxlatorlua/vqxlatorlua");
  EXPECT_EQ(debugValue(second, "Line"), "516");
  EXPECT_EQ(member(debugValue(second, "rest_of_input_json"), "vqxlatorlua_debug", "debug"),
            "failed to get dynamic desc");
  // Three buffers come from the static text and the two "json1" descriptions. The "xml" failure
  // adds none.
  EXPECT_EQ(allocations, 3);
  translator->destroy(translator);
}

TEST_F(Host, ElaborationTermsInEachLanguage) {
  HostStatus created;
  vqxlator_Translator* translator = create("mxlator_vq8217HAL", kBuiltInJson, &created.record);
  ASSERT_NE(translator, nullptr) << created.text();
  // Two usage items. Each item's usage constant is replaced in the output key by a term in the
  // requested language.
  const char* elaboration =
      R"({"translator":"mxlator_vq8217HAL","translator_info":{"ordered_data":[)"
      R"({"type":"usage","usage":"kUsageTypeChannelName","value":"ch0"},)"
      R"({"type":"usage","usage":"kUsageTypeToken","value":"t"}]}})";
  // English translates both terms. The other languages translate only the channel name and keep
  // the token's constant name as its key. The non-English terms are UTF-8 bytes.
  struct {
    uint32_t language;
    const char* channelName;
    const char* token;
  } cases[] = {
      {VQXLATOR_LANGUAGE_ENGLISH, "Channel Name", "Token"},
      {VQXLATOR_LANGUAGE_FRENCH, "Nom de voie", "kUsageTypeToken"},
      {VQXLATOR_LANGUAGE_GERMAN, "Kanalname", "kUsageTypeToken"},
      {VQXLATOR_LANGUAGE_JAPANESE, "\xE3\x83\x81\xE3\x83\xA3\xE3\x83\xB3\xE3\x83\x8D\xE3\x83\xAB\xE5\x90\x8D",
       "kUsageTypeToken"},
      {VQXLATOR_LANGUAGE_KOREAN, "\xEC\xB1\x84\xEB\x84\x90 \xEC\x9D\xB4\xEB\xA6\x84", "kUsageTypeToken"},
      {VQXLATOR_LANGUAGE_CHINESE_SIMPLIFIED, "\xE9\x80\x9A\xE9\x81\x93\xE5\x90\x8D\xE7\xA7\xB0", "kUsageTypeToken"},
  };
  int allocations = 0;
  for (const auto& c : cases) {
    HostStatus status;
    const std::string dynamic = take(translator->getDynamicDesc(translator, elaboration, c.language, "json1",
                                                                &hostAllocate, &allocations, &status.record));
    ASSERT_EQ(status.record.code, 0) << status.text();
    // The "dynamic" array keeps the order of ordered_data, so item 0 is the channel name and item
    // 1 is the token.
    cJSON* root = cJSON_Parse(dynamic.c_str());
    const cJSON* items = cJSON_GetObjectItemCaseSensitive(root, "dynamic");
    ASSERT_EQ(cJSON_GetArraySize(items), 2) << dynamic;
    EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(cJSON_GetArrayItem(items, 0), "key")->valuestring, c.channelName)
        << c.language;
    EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(cJSON_GetArrayItem(items, 1), "key")->valuestring, c.token)
        << c.language;
    cJSON_Delete(root);
  }
  translator->destroy(translator);
}

TEST_F(Host, FailuresReachTheHostsStatus) {
  // An unknown name fails in the exported entry with -52005. An unparsable registration and a
  // missing module both fail in the Lua set-up with -52003.
  struct {
    const char* name;
    const char* registration;
    int32_t code;
    const char* file;
    const char* debug;
  } cases[] = {
      {"vqxlator_default", "{}", -52005, "vqxlator/exported", "could not find xlator"},
      {"mxlator_vq8217HAL", "{", -52003, "vqxlatorlua/vqxlatorlua", "lua setupEnv failed"},
      {"mxlator_vq8217HAL", R"({"vqxlatorlua_xlator":"absent"})", -52003, "vqxlatorlua/vqxlatorlua",
       "lua setupEnv failed"},
  };
  for (const auto& c : cases) {
    HostStatus status;
    EXPECT_EQ(create(c.name, c.registration, &status.record), nullptr);
    EXPECT_EQ(status.record.code, c.code) << c.registration;
    EXPECT_EQ(member(status.text(), nullptr, "file"), c.file);
    // Only one of the two debug members is present in a given status, and member gives "" for the
    // other. Joining them lets one expected string cover both failure paths.
    const std::string debug = member(status.text(), "vqxlator_debug", "vqxlator_exported") +
                              member(status.text(), "vqxlatorlua_debug", "debug");
    EXPECT_EQ(debug, c.debug) << status.text();
  }

  HostStatus created;
  vqxlator_Translator* translator = create("mxlator_vq8217HAL", kBuiltInJson, &created.record);
  ASSERT_NE(translator, nullptr);
  int allocations = 0;
  HostStatus scriptError;
  // Text that is not JSON makes the translator's script raise an error, here with language 0.
  EXPECT_EQ(
      translator->getDynamicDesc(translator, "{not json", 0, "json1", &hostAllocate, &allocations, &scriptError.record),
      nullptr);
  EXPECT_EQ(scriptError.record.code, VQ8217HAL_ERROR_SOFTWARE_FAULT);
  // The script error is reported as an internal Lua error whose message carries a stack traceback.
  EXPECT_EQ(member(scriptError.text(), "internal_error", "api"), "lua");
  EXPECT_NE(member(scriptError.text(), "internal_error", "string").find("stack traceback:"), std::string::npos);
  // Zero allocations: a description whose script fails never asks the host for a buffer.
  EXPECT_EQ(allocations, 0);
  translator->destroy(translator);
}

}  // namespace
