// Partitions as files in one folder: for partition 26 the data file
// "0000001a.bin" (the bytes, nothing else) and the sequence file
// "seq_0000001a" (the sequence number as "%.10u" and a NUL, 11 bytes).
//
// Stored partitions are calibration data that cannot be made again: every
// read, write and delete holds the exclusive lock of the partition's sequence
// file (between threads and processes). A write rewrites the data file in
// place (same file, owner, mode and other names), once the new content is
// known to fit the process's file-size limit. The old bytes are held until
// the new ones and the next sequence number are stored: a write, cut or
// sequence update that fails puts the old partition back (a data file the
// write created goes again), so a failed write never changes the partition.
// The data file is not forced to storage; the sequence file is. A write is
// accepted only with the current sequence number.
#pragma once
#include <functional>
#include <string>

#include "platform/DataAccessHALImpl/DataAccessInterfaces.h"

namespace dataaccesshal {

class FileDataAccessor : public DataAccessorInterface {
 public:
  // Touches nothing on disk: folders and files appear on first use.
  FileDataAccessor(std::string directory, std::string name);
  ~FileDataAccessor() override;

  void getDescriptor(AccessorDescriptor& descriptor) override;
  // The identifiers of the regular "*.bin" files, in folder order.
  void getPartitionList(uint32_t* ids, uint64_t* count) override;
  // The data file's path (the folder for partition 0).
  void getPartitionPath(uint32_t partition, char* path, uint64_t* length) override;
  // A size query (null buffer, size 0) of a new partition creates its
  // sequence file and hands out sequence number 1 for the first write.
  void readPartition(uint32_t partition, void* buffer, uint64_t* size, uint32_t* sequence) override;
  // Hard copies only; the sequence number must be the current one and
  // becomes the next one.
  void writePartition(uint32_t partition, bool hardCopy, const void* data, uint64_t size,
                      uint32_t* sequence) override;
  // Not supported.
  void flushPartition(uint32_t partition) override;
  // Removes the data file (as remove() does: a file, or an empty folder)
  // and advances the sequence number; a partition without data changes
  // nothing. A data file is held aside until the new number is stored and
  // comes back when it cannot be; an empty folder, which holds no bytes, is
  // removed first.
  void deletePartition(uint32_t partition, uint32_t* sequence) override;

  std::string dataFilePath(uint32_t partition) const;
  std::string sequenceFilePath(uint32_t partition) const;

 private:
  std::string pathOf(const char* prefix, uint32_t partition, const char* suffix) const;
  void readFile(const std::string& path, void* buffer, uint64_t* size);
  // Writes the data file, then runs afterwards; when either fails, the data
  // file is put back as it was.
  void writeFile(const std::string& path, const void* data, uint64_t size, const std::function<void()>& afterwards);

  std::string directory_;
  std::string name_;
};

}  // namespace dataaccesshal
