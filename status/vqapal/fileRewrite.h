// Rewriting a stored file in place without losing it to a failed write.
//
// The file stays the same file (its owner, mode and other names stay; a
// successful rewrite is seen through every name): the new content goes over
// the old from the start and the file is then cut to its length. Before
// that, the old content is read and held; a file whose content cannot be read
// whole is not written at all. A write, cut or forcing to storage
// that fails puts the old bytes and length back and tells which step failed
// with which errno; a write that failed before its first byte changed no
// byte. A caller whose own step after the rewrite fails (the sequence number
// that goes with a partition) puts the old content back with restore().
//
// Putting back is a best effort: a file that refuses the old bytes as well
// (an I/O error that persists) is left as far as it let itself be written.
//
// Reads, writes, cuts and forcing to storage go through the platform port,
// where a simulated platform makes them fail.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace sdihal::nVQAPAL000 {

class tFileRewrite {
 public:
  enum class tStep : uint8_t { kNone, kWrite, kTruncate, kSync };

  struct tOptions {
    // Cut the file to the new length once the bytes are written.
    bool truncate = true;
    // Force the file to storage once it is cut.
    bool sync = false;
    // The most bytes one write may take (0: no limit): a buffered stream
    // hands its buffer over a block at a time.
    uint64_t block = 0;
    // Write even when the old content could not be held whole: content
    // its owner already found unreadable and replaces, as a reset does.
    // Nothing is put back then.
    bool overUnreadable = false;
  };

  // Reads and holds the content of fd from its start, when fd is an open
  // regular file that can be read. Any other file (write-only, a device, a
  // pipe) holds nothing: its rewrite has nothing to put back. A regular file
  // whose content cannot be read whole (a read fails, or the reads end
  // before the length the file has) holds nothing either and is not
  // rewritten: holdError() tells why, and replace() refuses it. Throws
  // std::bad_alloc when the copy does not fit in memory; the file is then
  // untouched.
  explicit tFileRewrite(int fd);
  ~tFileRewrite();
  tFileRewrite(const tFileRewrite&) = delete;
  tFileRewrite& operator=(const tFileRewrite&) = delete;

  // Writes size bytes from the file's start, then cuts and forces it as the
  // options say. True when every step succeeded; otherwise the old content
  // is back (restore()) and failedStep(), error() and written() tell what
  // happened. With a holdError() it writes nothing and fails as a write
  // (kWrite, that errno, nothing written).
  bool replace(const void* data, uint64_t size, const tOptions& options);

  // Puts the held content and length back, once; nothing when no byte and
  // no length was changed, or nothing is held. Never throws.
  void restore() noexcept;

  bool holdsContent() const noexcept { return held_; }
  // Why the content of a regular file could not be held whole: the errno of
  // the read that failed, EIO for reads that ended early; 0 otherwise.
  int holdError() const noexcept { return holdError_; }
  tStep failedStep() const noexcept { return failedStep_; }
  int error() const noexcept { return error_; }
  // Bytes of the new content written before the failure.
  uint64_t written() const noexcept { return written_; }

 private:
  bool fail(tStep step, int error);
  // Writes the old bytes [from, to) back in place; false when there are none.
  bool putBack(uint64_t from, uint64_t to) noexcept;

  int fd_;
  bool held_ = false;
  int holdError_ = 0;
  bool cut_ = false;
  bool restored_ = false;
  bool sync_ = false;
  off_t oldLength_ = 0;
  std::string old_;
  tStep failedStep_ = tStep::kNone;
  int error_ = 0;
  uint64_t written_ = 0;
};

}  // namespace sdihal::nVQAPAL000
