// Waveform scripts: any text compiles, with and without injected markers,
// against a small waveform table and has its instructions built, or fails
// with a status exception whose elaboration is valid JSON in UTF-8; every
// script error names its line and position first.
#include <cjson/cJSON.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/wgen/ScriptCompilerFixture.h"
#include "wgen/vqWfmScriptCompiler/ScriptCompilerErrors.h"
#include "wgen/vqwgen/script/ScriptProcessor.h"

namespace {

// Traps rather than returning, so any broken expectation stops the fuzzer and is reported as a
// crash.
void check(bool condition) {
  if (!condition) __builtin_trap();
}

// Walks the string by lead byte and checks only that the counted continuation bytes follow, each
// of the form 10xxxxxx; a NUL met where a continuation byte is expected fails that test, so the
// walk never passes the terminator.
bool isUtf8(const char* text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  while (*s != 0) {
    const unsigned char lead = *s++;
    // Example: lead 0xE2 gives (0xE2 & 0xF0) == 0xE0, so two continuation bytes must follow; a
    // lead of the form 10xxxxxx or 11111xxx gives -1.
    int more = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
    if (more < 0) return false;
    for (; more > 0; --more) {
      if ((*s++ & 0xC0) != 0x80) return false;
    }
  }
  return true;
}

// The elaboration parses, and script errors start with the line and position items.
void checkFailure(const vqerr::ExceptionBase& error) {
  check(error.status.code < 0);
  const char* text = error.status.text();
  check(isUtf8(text));
  cJSON* root = cJSON_Parse(text);
  check(root != nullptr);
  const int32_t code = error.status.code;
  // Script errors are the codes from kErrorKeywordExpectedInScript up to, but not including,
  // kErrorMarkerIdentifierNotSupported.
  const bool scriptError = code >= vqwfmscriptcompiler_errors::kErrorKeywordExpectedInScript &&
                           code < vqwfmscriptcompiler_errors::kErrorMarkerIdentifierNotSupported;
  // cJSON returns NULL for a NULL object, so a missing translator_info also yields a NULL data and
  // skips the check below.
  const cJSON* data =
      cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(root, "translator_info"), "ordered_data");
  if (scriptError && data != nullptr) {
    const cJSON* line = cJSON_GetArrayItem(data, 0);
    const cJSON* position = cJSON_GetArrayItem(data, 1);
    check(line != nullptr && position != nullptr);
    check(std::strcmp(cJSON_GetObjectItemCaseSensitive(line, "usage")->valuestring, "kUsageTypeLineNumber") == 0);
    check(std::strcmp(cJSON_GetObjectItemCaseSensitive(position, "usage")->valuestring, "kUsageTypePositionInLine") ==
          0);
  }
  cJSON_Delete(root);
}

struct Compiler : scripttest::ScriptCompilerFixture {
  Compiler() {
    for (const char* name : {"A", "B", "wfmA", "end"}) addWaveform(name);
  }
};

void build(Compiler& compiler, std::vector<vqwgen::SequenceDescription>& descriptions) {
  for (auto& description : descriptions) {
    vqwgen::ScriptEntry entry;
    try {
      compiler.processor.buildInstructions(description, compiler.waveforms, entry);
      // Every built entry has at least two instructions, and its script length is either all ones
      // or equal to its length in quanta.
      check(entry.instructions.size() >= 2);
      check(entry.scriptLength == 0xFFFFFFFFu || entry.scriptLength == entry.lengthInQuanta);
    } catch (const vqerr::ExceptionBase& error) {
      checkFailure(error);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, so the fixture and its waveform table are built once and shared by every input.
  static Compiler compiler;
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Pass 0 compiles the text as given; pass 1 compiles it again with the fixed markers added.
  for (int injected = 0; injected < 2; ++injected) {
    std::vector<vqwgen::SequenceDescription> descriptions;
    try {
      if (injected == 0) {
        compiler.processor.compile(text, descriptions);
      } else {
        compiler.processor.compileAndAddMarkers(text, {"A", "wfmA"}, {"marker1", "MARKER7"}, {{0, 64}, {128}},
                                                descriptions);
      }
    } catch (const vqerr::ExceptionBase& error) {
      checkFailure(error);
      // A failed compile skips building for this pass only; the other pass still runs.
      continue;
    }
    check(!descriptions.empty());
    build(compiler, descriptions);
  }
  return 0;
}
