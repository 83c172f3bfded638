// Error raising and small shared helpers of the FPGA-access kit.
//
// Every failure of the kit travels as a vqerr::Exception whose status holds
// only its code (no elaboration, no location); the kit's boundaries turn it
// back into a status code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vqfpx {

// Kit status codes raised by the bitfile, host-memory and descriptor code.
inline constexpr int32_t kErrorBitfileInvalid = -61070;         // malformed or incomplete bitfile
inline constexpr int32_t kErrorBitfileUnsupported = -63107;     // valid XML, but a value this kit cannot serve
inline constexpr int32_t kErrorBitfileReadFailed = -63101;      // the bitfile file could not be read
inline constexpr int32_t kErrorStringBufferTooSmall = -63080;   // copyStringToBuffer
inline constexpr int32_t kErrorHmbNotConfigured = -61499;       // host memory window state does not allow it
inline constexpr int32_t kErrorResourceLimit = -63198;          // a use count at its limit
inline constexpr int32_t kErrorRegionMissing = -63100;          // release of a region that is not held
inline constexpr int32_t kErrorRequestRefused = -63045;         // host memory request refused by the open attribute
inline constexpr int32_t kErrorUnknownRequest = -63193;         // request kind not served

// Throws a vqerr::Exception carrying only code.
[[noreturn]] void throwErrorCode(int64_t code);
// The same for a 32-bit code.
[[noreturn]] void throwError(int32_t code);

// A block of size bytes to be released with free; null when there is no
// memory. Blocks of several megabytes ask for huge pages over the 2 MiB
// stretches they cover; where the system has none, they are ordinary blocks
// all the same.
void* allocateLarge(size_t size) noexcept;

// A file opened for reading as readWholeFile opens it (mode "rbe"), with its
// size at the open: its end position. A failed open or size query throws
// errorCode; so does a folder, whose end position is no size to read.
class ReadOnlyFile {
 public:
  ReadOnlyFile(const char* path, int32_t errorCode);
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  size_t size() const noexcept { return length; }
  // Reads count bytes from offset into bytes; fewer throws the error code.
  void readAt(size_t offset, char* bytes, size_t count) const;

 private:
  FILE* file = nullptr;
  size_t length = 0;
  int32_t errorCode;
};

// With isPath false returns pathOrContents unchanged. Otherwise reads the
// named file whole into a new NUL-terminated buffer that replaces (and frees)
// *buffer and belongs to the caller (release with free); any failure of the
// open, the size query or the read throws errorCode, a failed allocation
// -52000. *size (when given) receives the number of bytes read, without the
// terminator.
const char* readWholeFile(bool isPath, const char* pathOrContents, char** buffer, int32_t errorCode,
                          uint64_t* size = nullptr);

// Stores text's length in *lengthOut (when given); with a buffer, copies the
// text and its terminator when they fit in bufferSize bytes, else throws -63080.
void copyStringToBuffer(const std::string& text, char* buffer, uint32_t bufferSize, int32_t* lengthOut);

}  // namespace vqfpx
