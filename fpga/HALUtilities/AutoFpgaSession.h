// The device's FPGA session, opened with a bitfile and closed when the
// object goes: from a bitfile path, from bitfile contents in memory, or from
// the contents that a bitfile library hands out ("getBitfileContents").
//
// Sessions open through the FPGA interface library (VqFpgaDll_Open and
// VqFpgaDll_Close), or, when the session is opened on the graphical
// environment's behalf, through that environment's FPGA library
// ("libVqFpgaTb.so"), which is loaded once per process; without it the
// interface library serves those sessions too.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

// The environment-library flavour of VqFpgaDll_Open and VqFpgaDll_Close.
using FpgaOpenFunction = int32_t (*)(const char* bitfile, const char* signature, const char* resource,
                                     uint32_t attribute, uint32_t* session);
using FpgaCloseFunction = int32_t (*)(uint32_t session, uint32_t attribute);

// The open and close functions that environment sessions use, chosen once.
struct FpgaOpenCloseSelector {
  FpgaOpenFunction open;
  FpgaCloseFunction close;

  static const FpgaOpenCloseSelector& get();
};

// Text from UTF-8 into the locale's multibyte encoding. 0 on success (a null
// or empty text leaves the output alone), -52027 for text that is not UTF-8,
// -52002 for non-ASCII text when asciiOnly is set, -52000 without memory.
int32_t utf8ToMbs(const char* text, bool asciiOnly, std::string& output);

class AutoFpgaSession {
 public:
  // Attributes of the open call: the first argument is a path, or (with
  // kContentsAttribute) the bitfile text itself.
  static constexpr uint32_t kPathAttribute = 0x98000000u;
  static constexpr uint32_t kContentsAttribute = 0xD8000000u;
  // Code of a bitfile library that handed out no contents.
  static constexpr int32_t kNoBitfileContents = -380119;

  AutoFpgaSession(const AutoFpgaSession&) = delete;
  AutoFpgaSession& operator=(const AutoFpgaSession&) = delete;
  // Closes the session (its close result is not looked at), then unloads
  // the bitfile library. Never throws. An object whose open failed closes
  // nothing; it only unloads what it loaded.
  ~AutoFpgaSession();

  // Opens the bitfile at path on the resource; any non-zero result of the
  // open call (warnings too) is thrown. A warning that came with a session
  // handle closes that session first.
  static std::unique_ptr<AutoFpgaSession> openFromPath(const char* resource, const char* path,
                                                       bool useEnvironmentLibrary);
  // Loads the bitfile library at libraryPath, asks it for the resource's
  // bitfile contents and opens them. Failures are traced and thrown, with
  // the library unloaded again (after closing the session of an open that
  // warned with a handle).
  static std::unique_ptr<AutoFpgaSession> openFromLibrary(const char* resource, const char* libraryPath,
                                                          bool useEnvironmentLibrary);

  // Opens bitfile contents in memory; the open call's status, not thrown.
  int32_t openFromContents(const char* resource, const char* contents);

  uint32_t getSession() const noexcept { return session_; }
  uint32_t getHandle() const noexcept { return session_; }
  bool usesEnvironmentLibrary() const noexcept { return useEnvironmentLibrary_; }

 private:
  explicit AutoFpgaSession(bool useEnvironmentLibrary) noexcept;
  void openPath(const char* resource, const char* path);
  FpgaOpenFunction openFunction() const;
  void unloadLibrary() noexcept;
  void closeSession() noexcept;
  void closeWarnedSession(int32_t result) noexcept;

  uint32_t session_ = 0;
  bool useEnvironmentLibrary_ = false;
  void* library_ = nullptr;
  // Set once an open has succeeded and the object is handed out.
  bool opened_ = false;
};
