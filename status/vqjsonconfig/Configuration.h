// One read-merge-write transaction on a JSON configuration file.
//
// Construction locks the file (against the threads of this process and
// against other processes), reads it, merges the devices present now into
// the image and writes the file when the image differs from what was read.
// Between construction and destruction the image may be changed and
// committed again; destruction unlocks the file. Changes not committed are
// lost.
//
// Writes rewrite the file in place under its lock (LockableFile::writeAll),
// so that a user who may write the shared file but not create files in its
// folder can change it. A failed write is thrown with the file's old content
// put back whole.
#pragma once
#include <string>

#include "status/vqjsonconfig/ConfigurationData.h"
#include "status/vqjsonconfig/ConfigurationInterfaces.h"
#include "status/vqjsonconfig/LockableFile.h"
#include "status/vqjsonlh/jsonlh.h"

namespace vqjsonconfig {

class Configuration {
 public:
  // The iterator (devices present now), provider and listener are borrowed
  // and may be null. Every failure is traced ("Fatal configuration error!")
  // and thrown with the file unlocked again.
  Configuration(LockableFile& file, DeviceIteratorInterface* iterator, AttributeProviderInterface* provider,
                UpdateableInterface* listener);
  virtual ~Configuration();
  Configuration(const Configuration&) = delete;
  Configuration& operator=(const Configuration&) = delete;

  // Writes the image when it differs from what was last read or written,
  // then keeps a copy of what it wrote and tells the listener. Memory that
  // runs out before the write leaves the file untouched; the copy failing
  // after it is thrown (std::bad_alloc) with the file holding the image.
  void commit();
  ConfigurationData& getData() noexcept { return data_; }

 private:
  void load(DeviceIteratorInterface* iterator, AttributeProviderInterface* provider);
  void mergeDevices(const cJSON* root, DeviceIteratorInterface* iterator, AttributeProviderInterface* provider);

  ConfigurationData data_;
  LockableFile* file_;
  LockableFile* lockHolder_ = nullptr;
  vqjsonlh::JsonItemPtr lastWritten_;
  UpdateableInterface* listener_;
};

}  // namespace vqjsonconfig
