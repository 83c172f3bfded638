/*
 * Builds at compile time a table from errno values 0 to 130 to status codes. Errno 0 stays 0, each
 * listed errno takes its group's code, and every other errno gets the operating-system fault code.
 */
#include "status/vqapal/ErrnoStatus.h"

#include <cerrno>
#include <cstddef>

#include "status/errors/codes.h"

namespace sdihal::nVQAPAL000 {

namespace {

struct tErrnoGroup {
  int32_t code;
  std::array<int, 5> errors;  // 0 ends a shorter list (errno 0 is set apart)
};

// Every errno not listed here is an operating-system fault.
constexpr tErrnoGroup kGroups[] = {
    {vqerr::vqapalerr_memoryFull, {ENOMEM, ENFILE, EMFILE}},
    {vqerr::vqapalerr_featureUnsupported, {ENOTTY, EOPNOTSUPP}},
    {vqerr::vqapalerr_invalidParameter, {EINVAL}},
    {vqerr::vqapalerr_resourceNotFound, {ENOENT, ESRCH, ENXIO, EBADF, ENODEV}},
    {vqerr::vqapalerr_operationTimedOut, {ETIMEDOUT}},
    {-52011, {EALREADY, EINPROGRESS}},
    {-52012, {ENOSPC, EOVERFLOW}},
    {vqerr::vqapalerr_objectNameCollision, {EEXIST, EADDRINUSE}},
    {-52014, {EOWNERDEAD}},
    {-52015, {EDEADLK, ENOLCK}},
    {vqerr::vqapalerr_bufferTooSmall, {ENOBUFS}},
    {-52020, {EIDRM}},
    {-52023, {ECONNABORTED}},
    {-52024, {EIO, EPIPE, EBADMSG}},
    {-52025, {EINTR, ECONNRESET}},
    {-52026, {EPERM, EACCES, EROFS}},
    {vqerr::vqapalerr_resourceBusy, {EBUSY}},
};

constexpr std::array<int32_t, kErrnoTableSize> buildTable() {
  std::array<int32_t, kErrnoTableSize> table{};
  for (auto& entry : table) {
    entry = vqerr::vqapalerr_osFault;
  }
  table[0] = 0;
  for (const auto& group : kGroups) {
    for (int error : group.errors) {
      // The zero-filled slots of a short list are skipped here, as is any errno too large for the
      // table.
      if (error > 0 && error < kErrnoTableSize) {
        table[static_cast<size_t>(error)] = group.code;
      }
    }
  }
  return table;
}

}  // namespace

constexpr std::array<int32_t, kErrnoTableSize> errnoStatusTable = buildTable();

int32_t statusFromErrno(int error) noexcept {
  // For example, ENOENT maps to the not-found code, an unlisted errno such as EAGAIN maps to the
  // fault code, and so does a negative value.
  if (error < 0 || error >= kErrnoTableSize) {
    return vqerr::vqapalerr_osFault;
  }
  return errnoStatusTable[static_cast<size_t>(error)];
}

}  // namespace sdihal::nVQAPAL000
