#include "fpga/HALUtilities/AutoFpgaSession.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

#include "fpga/vqisl/VqFpgaApi.h"
#include "status/errors/Exception.h"
#include "status/vqapal/trace.h"
#include "status/vqdynlib/vqdynlib.h"
#include "status/vqhtl/utf8.h"

namespace {

constexpr int32_t kTextNotConvertible = -52027;
constexpr int32_t kFeatureUnsupported = vqerr::vqapalerr_featureUnsupported;
constexpr int32_t kMemoryFull = vqerr::vqapalerr_memoryFull;
constexpr const char* kEnvironmentLibrary = "libVqFpgaTb.so";
// The level of the failure traces of a library-based open.
constexpr int32_t kOpenFailureTraceLevel = 4096;

// The raising sites: text conversion, then the scoped session's own.
constexpr const char* kComponent = "internal_sdi_hal24u";
constexpr const char* kAutoFpgaSessionFile = "HALUtilities/AutoFpgaSession";
constexpr vqerr::ErrorLocation kConversionSite{"vqsstutf8/mbsToUtf8", 99, kComponent, ""};
constexpr vqerr::ErrorLocation kOpenPathSite{kAutoFpgaSessionFile, 113, kComponent, ""};
constexpr vqerr::ErrorLocation kLoadSite{kAutoFpgaSessionFile, 177, kComponent, ""};
constexpr vqerr::ErrorLocation kSymbolSite{kAutoFpgaSessionFile, 189, kComponent, ""};
constexpr vqerr::ErrorLocation kNoContentsSite{kAutoFpgaSessionFile, 201, kComponent, ""};
constexpr vqerr::ErrorLocation kOpenContentsSite{kAutoFpgaSessionFile, 210, kComponent, ""};

// Converts for the open call; a failure is thrown with its code.
std::string converted(const char* text) {
  std::string output;
  const int32_t code = utf8ToMbs(text, false, output);
  if (code < 0) {
    vqerr::throwCode(code, &kConversionSite);
  }
  if (output.empty() && text != nullptr) {
    output = text;  // an empty text converts to itself
  }
  return output;
}

}  // namespace

const FpgaOpenCloseSelector& FpgaOpenCloseSelector::get() {
  static const FpgaOpenCloseSelector selector = [] {
    FpgaOpenCloseSelector chosen{&VqFpgaDll_Open, &VqFpgaDll_Close};
    // The outcome of loading is kept here and never reported: without the
    // environment's library its sessions use the interface library.
    static vqerr::Status loading;
    void* library = vqdynlib_load(kEnvironmentLibrary, RTLD_NOW | RTLD_GLOBAL, &loading);
    void* open = vqdynlib_getSymbol(library, "VqFpgaTb_Open", &loading);
    void* close = vqdynlib_getSymbol(library, "VqFpgaTb_Close", &loading);
    if (!loading.isError() && open != nullptr && close != nullptr) {
      chosen.open = reinterpret_cast<FpgaOpenFunction>(open);
      chosen.close = reinterpret_cast<FpgaCloseFunction>(close);
    }
    return chosen;
  }();
  return selector;
}

int32_t utf8ToMbs(const char* text, bool asciiOnly, std::string& output) {
  if (text == nullptr || *text == '\0') {
    return 0;
  }
  const size_t length = std::strlen(text);
  const char* const end = text + length;
  bool ascii = true;
  for (const char* byte = text; byte != end; ++byte) {
    ascii = ascii && static_cast<unsigned char>(*byte) < 0x80;
  }
  if (ascii) {
    try {
      output.assign(text, length);
    } catch (const std::bad_alloc&) {
      return kMemoryFull;
    }
    return 0;
  }
  // The whole text is validated before anything is allocated for it.
  for (const char* cursor = text; cursor != end;) {
    uint32_t codePoint = 0;
    if (vqhtl::decodeUtf8Checked(&cursor, end, &codePoint) != vqhtl::kUtf8Ok) {
      return kTextNotConvertible;
    }
  }
  if (asciiOnly) {
    return kFeatureUnsupported;
  }
  try {
    std::vector<wchar_t> wide;
    wide.reserve(length + 1);
    for (const char* cursor = text; cursor != end;) {
      wide.push_back(static_cast<wchar_t>(vqhtl::decodeUtf8(&cursor, end)));
    }
    wide.push_back(L'\0');
    const size_t needed = std::wcstombs(nullptr, wide.data(), 0);
    if (needed == static_cast<size_t>(-1)) {
      return kTextNotConvertible;
    }
    std::string bytes(needed + 1, '\0');
    std::wcstombs(bytes.data(), wide.data(), needed + 1);
    bytes.resize(needed);
    output = std::move(bytes);
  } catch (const std::bad_alloc&) {
    return kMemoryFull;
  }
  return 0;
}

AutoFpgaSession::AutoFpgaSession(bool useEnvironmentLibrary) noexcept
    : useEnvironmentLibrary_(useEnvironmentLibrary) {}

AutoFpgaSession::~AutoFpgaSession() {
  // The session that the open gave is closed, whatever its handle. An
  // object whose open failed was never handed out: it closes nothing and
  // picks no close function, so it loads no environment library.
  if (opened_) {
    closeSession();
  }
  unloadLibrary();
}

void AutoFpgaSession::closeSession() noexcept {
  try {
    const FpgaCloseFunction close = useEnvironmentLibrary_ ? FpgaOpenCloseSelector::get().close : &VqFpgaDll_Close;
    (void)close(session_, 1);
  } catch (...) {
  }
}

// A warning fails the open as an error does. When the call wrote a session
// handle with it, it did open that session: it is closed before the warning
// is thrown, as the object is never handed out and nothing else would ever
// close it (every such open would leave one more). A warning that wrote no
// handle opened nothing, as an error, and closes nothing.
void AutoFpgaSession::closeWarnedSession(int32_t result) noexcept {
  if (result > 0 && session_ != 0) {
    closeSession();
  }
}

FpgaOpenFunction AutoFpgaSession::openFunction() const {
  return useEnvironmentLibrary_ ? FpgaOpenCloseSelector::get().open : &VqFpgaDll_Open;
}

void AutoFpgaSession::unloadLibrary() noexcept {
  if (library_ != nullptr) {
    (void)vqdynlib_unload(library_);
    library_ = nullptr;
  }
}

void AutoFpgaSession::openPath(const char* resource, const char* path) {
  const std::string name = converted(resource);
  const std::string file = converted(path);
  const int32_t result = openFunction()(file.c_str(), nullptr, name.c_str(), kPathAttribute, &session_);
  if (result != 0) {
    closeWarnedSession(result);
    vqerr::throwCode(result, &kOpenPathSite);
  }
}

std::unique_ptr<AutoFpgaSession> AutoFpgaSession::openFromPath(const char* resource, const char* path,
                                                              bool useEnvironmentLibrary) {
  std::unique_ptr<AutoFpgaSession> session(new AutoFpgaSession(useEnvironmentLibrary));
  session->openPath(resource, path);
  session->opened_ = true;
  return session;
}

int32_t AutoFpgaSession::openFromContents(const char* resource, const char* contents) {
  const std::string name = converted(resource);
  return openFunction()(contents, nullptr, name.c_str(), kContentsAttribute, &session_);
}

std::unique_ptr<AutoFpgaSession> AutoFpgaSession::openFromLibrary(const char* resource, const char* libraryPath,
                                                                 bool useEnvironmentLibrary) {
  std::unique_ptr<AutoFpgaSession> session(new AutoFpgaSession(useEnvironmentLibrary));
  const std::string path = converted(libraryPath);

  vqerr::Status loading;
  session->library_ = vqdynlib_load(path.c_str(), RTLD_NOW | RTLD_GLOBAL, &loading);
  if (loading.code != 0) {
    VQ_TRACE(kOpenFailureTraceLevel, "Failed to open DLL file '%s'", path.c_str());
    vqerr::throwCode(loading.code, &kLoadSite);
  }
  using GetContents = void (*)(const char* resource, const char** contents);
  auto* getContents =
      reinterpret_cast<GetContents>(vqdynlib_getSymbol(session->library_, "getBitfileContents", &loading));
  if (loading.code != 0) {
    VQ_TRACE(kOpenFailureTraceLevel,
             "Error %d : Failed to retrieve bitfile content retrieval function from the opened DLL file '%s'",
             loading.code, path.c_str());
    session->unloadLibrary();
    vqerr::throwCode(loading.code, &kSymbolSite);
  }
  const std::string name = converted(resource);
  const char* contents = nullptr;
  getContents(name.c_str(), &contents);
  if (contents == nullptr) {
    VQ_TRACE(kOpenFailureTraceLevel,
             "Error %d : Failed to retrieve bitfile content from the opened DLL file '%s'", kNoBitfileContents,
             path.c_str());
    session->unloadLibrary();
    vqerr::throwCode(kNoBitfileContents, &kNoContentsSite);
  }
  const int32_t result = session->openFromContents(resource, contents);
  if (result != 0) {
    VQ_TRACE(kOpenFailureTraceLevel,
             "Error %d : Failed to open AutoFpgaSession using bitfile contents from DLL file '%s'", result,
             path.c_str());
    session->closeWarnedSession(result);
    session->unloadLibrary();
    vqerr::throwCode(result, &kOpenContentsSite);
  }
  session->opened_ = true;
  return session;
}
