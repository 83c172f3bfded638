// Device interface enumeration over the simulated driver's /proc tree.
#include <glob.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "status/vqapal/DeviceInterfaceProxy.h"
#include "status/vqapal/containers.h"
#include "status/vqapal/enumeration.h"
#include "tests/sim/SimFixture.h"

namespace {

using nVQAPALS100::tStatus;
using sdihal::nVQAPAL000::tBasicString;
using sdihal::nVQAPAL000::tDeviceInterfaceIterator;
using sdihal::nVQAPAL000::tInterfacePath;

using vqtest::kTransceiver;
constexpr const char* kKit = "vq8217k_atomicfpxddktrx";
constexpr const char* kInterfacePathFile = "deviceInterfaces/vq8217k_vq8217k\\0/interfacePath";
constexpr int64_t kNotFound = -52006;
constexpr int64_t kTooSmall = -52019;
constexpr int64_t kSoftwareFault = -52003;
constexpr int64_t kReadFault = -52024;

class DeviceEnumeration : public vqtest::SimFixture {
 protected:
  std::string nodePath(const std::string& device) const {
    return std::string(vqsim_rootDir()) + "/dev/vq/" + device + "\\" + kTransceiver + "\\0";
  }

  void writeDeviceFile(const char* relative, const std::string& bytes) {
    ASSERT_EQ(vqsim_writeDeviceFile(resourceName.c_str(), relative, bytes.data(), bytes.size()), 0);
  }
};

TEST_F(DeviceEnumeration, ListsEveryDeviceWithItsPathNameAndProperties) {
  ASSERT_EQ(vqsim_addDevice("vqsim1", 7), 0);
  tDeviceInterfaceIterator iterator;
  tStatus status;
  iterator.find(kTransceiver, status);
  ASSERT_EQ(status.code, 0);

  struct Expected {
    std::string device;
    uint32_t bus;
  };
  const std::vector<Expected> expected = {{"vqsim0", VQSIM_DEFAULT_PCI_BUS}, {"vqsim1", 7}};
  for (const Expected& device : expected) {
    SCOPED_TRACE(device.device);
    ASSERT_FALSE(iterator.atEnd());
    tBasicString name;
    iterator.getDeviceName(name, status);
    EXPECT_STREQ(name.c_str(), device.device.c_str());

    tInterfacePath path{};
    iterator.readInterfacePath(path, status);
    EXPECT_STREQ(path.path, nodePath(device.device).c_str());
    EXPECT_EQ(path.length, nodePath(device.device).size() + 1);

    uint32_t bus = 0;
    uint64_t count = 0;
    iterator.readBusProperties("pciBusNumber", &bus, sizeof bus, &count, status);
    EXPECT_EQ(bus, device.bus);
    EXPECT_EQ(count, 4u);

    // A text property in the callers' two steps: its size, then its bytes.
    tStatus sizing;
    uint64_t size = 0;
    iterator.readDeviceProperties("serialNumber", nullptr, 0, &size, sizing);
    EXPECT_EQ(sizing.code, kTooSmall);
    std::string serial(size, '\0');
    iterator.readDeviceProperties("serialNumber", serial.data(), serial.size(), nullptr, status);
    // Texts end with a NUL, as the driver writes them.
    EXPECT_EQ(serial, "VQSIM-" + device.device + '\0');

    // The path is the device file a proxy opens.
    sdihal::nVQAPAL000::tDeviceInterfaceProxy proxy;
    proxy.open(path.path, status);
    EXPECT_TRUE(proxy.isOpen());
    ASSERT_EQ(status.code, 0);
    iterator.next();
  }
  EXPECT_TRUE(iterator.atEnd());
  iterator.next();
  EXPECT_TRUE(iterator.atEnd());
}

// Each device also publishes the FPGA kit's interface, with its own node that
// reaches the same device memory, and the bus property "pciRevision".
TEST_F(DeviceEnumeration, ListsTheKitInterfaceOfEveryDevice) {
  ASSERT_EQ(vqsim_addDevice("vqsim1", 7), 0);
  const std::string transceiverNode = nodePath("vqsim0");
  const uint32_t pattern = 0x5A17C0DE;
  ASSERT_EQ(vqsim_writeDeviceMemory(transceiverNode.c_str(), 64, &pattern, sizeof pattern), 0);

  tDeviceInterfaceIterator iterator;
  tStatus status;
  iterator.find(kKit, status);
  ASSERT_EQ(status.code, 0);
  for (const std::string device : {"vqsim0", "vqsim1"}) {
    SCOPED_TRACE(device);
    ASSERT_FALSE(iterator.atEnd());
    tBasicString name;
    iterator.getDeviceName(name, status);
    EXPECT_STREQ(name.c_str(), device.c_str());
    tInterfacePath path{};
    iterator.readInterfacePath(path, status);
    const std::string kitNode = std::string(vqsim_rootDir()) + "/dev/vq/" + device + "\\" + kKit + "\\0";
    EXPECT_STREQ(path.path, kitNode.c_str());
    EXPECT_TRUE(std::filesystem::exists(kitNode));

    uint32_t revision = 99;
    uint64_t count = 0;
    iterator.readBusProperties("pciRevision", &revision, sizeof revision, &count, status);
    EXPECT_EQ(revision, 0u);
    EXPECT_EQ(count, 4u);
    if (device == "vqsim0") {
      uint32_t seen = 0;
      EXPECT_EQ(vqsim_readDeviceMemory(kitNode.c_str(), 64, &seen, sizeof seen), 0);
      EXPECT_EQ(seen, pattern);
    }
    iterator.next();
  }
  EXPECT_TRUE(iterator.atEnd());
  EXPECT_EQ(status.code, 0);
}

TEST_F(DeviceEnumeration, ListingIsASnapshot) {
  ASSERT_EQ(vqsim_addDevice("vqsim1", 7), 0);
  tDeviceInterfaceIterator before;
  tStatus status;
  before.find(kTransceiver, status);
  before.next();
  ASSERT_FALSE(before.atEnd());

  ASSERT_EQ(vqsim_removeDevice("vqsim1"), 0);
  // The entry is still listed, but its files are gone.
  tInterfacePath path{};
  path.length = 77;
  before.readInterfacePath(path, status);
  EXPECT_EQ(status.code, kNotFound);
  EXPECT_EQ(path.length, 77u);

  tDeviceInterfaceIterator after;
  tStatus fresh;
  after.find(kTransceiver, fresh);
  ASSERT_FALSE(after.atEnd());
  after.next();
  EXPECT_TRUE(after.atEnd());
  EXPECT_EQ(fresh.code, 0);
}

TEST_F(DeviceEnumeration, NoMatchIsAnEmptyListingAndReadersNeedAnEntry) {
  tDeviceInterfaceIterator iterator;
  tStatus status;
  iterator.find("vq8217k_nosuchinterface", status);
  EXPECT_EQ(status.code, 0);
  EXPECT_TRUE(iterator.atEnd());

  tInterfacePath path{};
  tStatus pathStatus;
  iterator.readInterfacePath(path, pathStatus);
  EXPECT_EQ(pathStatus.code, kNotFound);
  uint64_t count = 99;
  tStatus propertyStatus;
  iterator.readBusProperties("pciBusNumber", nullptr, 0, &count, propertyStatus);
  EXPECT_EQ(propertyStatus.code, kNotFound);
  EXPECT_EQ(count, 99u);
  tBasicString name;
  tStatus nameStatus;
  iterator.getDeviceName(name, nameStatus);
  EXPECT_EQ(nameStatus.code, kNotFound);

  // A name made only of the prefix of a real one matches nothing either.
  iterator.find("vq8217k", status);
  EXPECT_TRUE(iterator.atEnd());
}

TEST_F(DeviceEnumeration, FindRunsWithAFailedStatus) {
  ASSERT_EQ(vqsim_addDevice("vqsim1", 7), 0);
  tDeviceInterfaceIterator iterator;
  tStatus failed;
  failed.code = -1;
  iterator.find(kTransceiver, failed);
  EXPECT_FALSE(iterator.atEnd());
  EXPECT_EQ(failed.code, -1);
  iterator.next();
  EXPECT_FALSE(iterator.atEnd());
  iterator.next();
  EXPECT_TRUE(iterator.atEnd());
}

// The listing takes no error callback: a folder that cannot be read is left
// out, the devices that can be read are still listed, and a driver folder
// that cannot be read at all lists nothing without an error. A folder that
// cannot be opened for want of memory is no unreadable folder: the listing
// would look complete without it, so that is -52003, and the iterator has
// no current entry (as glob's result, emptied before it is filled).
TEST_F(DeviceEnumeration, AnUnreadableFolderIsLeftOutWithoutAnError) {
  struct Case {
    int error;
    int64_t code;
  };
  for (const Case& c : {Case{EIO, 0}, Case{EACCES, 0}, Case{ENOENT, 0}, Case{ENOMEM, kSoftwareFault}}) {
    SCOPED_TRACE(c.error);
    tDeviceInterfaceIterator iterator;
    tStatus listed;
    iterator.find(kTransceiver, listed);
    ASSERT_FALSE(iterator.atEnd());

    ASSERT_EQ(vqsim_injectEnumerationErrno(c.error), 0);
    tStatus status;
    iterator.find(kTransceiver, status);
    ASSERT_EQ(vqsim_injectEnumerationErrno(0), 0);
    EXPECT_EQ(status.code, c.code);
    EXPECT_TRUE(iterator.atEnd());
  }

  if (::geteuid() == 0) {
    GTEST_SKIP() << "folder permissions do not bind the superuser";
  }
  ASSERT_EQ(vqsim_addDevice("vqsim1", 7), 0);
  const std::filesystem::path hidden = std::string(vqsim_rootDir()) + "/proc/driver/vq/vqsim0/deviceInterfaces";
  std::filesystem::permissions(hidden, std::filesystem::perms::none);
  tDeviceInterfaceIterator iterator;
  tStatus status;
  iterator.find(kTransceiver, status);
  std::filesystem::permissions(hidden, std::filesystem::perms::owner_all);
  EXPECT_EQ(status.code, 0);
  ASSERT_FALSE(iterator.atEnd());
  tBasicString name;
  iterator.getDeviceName(name, status);
  EXPECT_STREQ(name.c_str(), "vqsim1");
  iterator.next();
  EXPECT_TRUE(iterator.atEnd());
}

// The listing is what glob(3) gives for the driver's pattern with
// GLOB_ONLYDIR, on a tree with every kind of entry: several devices with
// several interfaces, device folder names holding glob's metacharacters,
// entries that are no folders (files, links to files, dangling links), links
// to folders (a device and an interface), a hidden device, a device without
// interfaces, names that only begin like the interface's, and a file where a
// device folder would be. Same paths, same order.
TEST_F(DeviceEnumeration, ListsWhatGlobListsOnAMixedTree) {
  namespace fs = std::filesystem;
  ASSERT_EQ(vqsim_addDevice("vqsim1", 7), 0);
  const fs::path driver = fs::path(vqsim_rootDir()) / "proc/driver/vq";
  const std::string name = kTransceiver;
  const auto interfaceFolder = [&](const std::string& device, const std::string& entry) {
    return driver / device / "deviceInterfaces" / entry;
  };
  std::vector<fs::path> added;
  const auto folder = [&](const fs::path& path) {
    fs::create_directories(path);
    added.push_back(path);
  };
  const auto file = [&](const fs::path& path) {
    std::ofstream(path).put('x');
    added.push_back(path);
  };
  const auto link = [&](const fs::path& target, const fs::path& path) {
    fs::create_symlink(target, path);
    added.push_back(path);
  };
  for (const std::string device : {"d[1]*?", "b\\dev", "Z9"}) {
    for (const std::string instance : {"1", "0", "B", "a", ".dot", "x y"}) {
      folder(interfaceFolder(device, name + "\\" + instance));
    }
  }
  folder(interfaceFolder("d[1]*?", name + "X\\0"));
  folder(interfaceFolder("d[1]*?", kKit + std::string("\\0")));
  folder(interfaceFolder("d[1]*?", ".hidden\\0"));
  file(interfaceFolder("vqsim0", name + "\\file"));
  link(name + "\\0", interfaceFolder("vqsim0", name + "\\toFolder"));
  link(name + "\\file", interfaceFolder("vqsim0", name + "\\toFile"));
  link("nowhere", interfaceFolder("vqsim0", name + "\\dangling"));
  folder(interfaceFolder(".hidden", name + "\\0"));
  folder(driver / "noInterfaces");
  file(driver / "aFile");
  link("vqsim1", driver / "linkedDevice");

  std::string pattern;
  for (const char c : driver.string()) {
    if (std::strchr("*?[]\\", c) != nullptr) pattern += '\\';
    pattern += c;
  }
  pattern += "/*/deviceInterfaces/" + name + "\\\\*";
  glob_t expected{};
  ASSERT_EQ(::glob(pattern.c_str(), GLOB_ONLYDIR, nullptr, &expected), 0);
  const std::vector<std::string> globbed(expected.gl_pathv, expected.gl_pathv + expected.gl_pathc);
  ::globfree(&expected);

  tDeviceInterfaceIterator iterator;
  tStatus status;
  iterator.find(kTransceiver, status);
  std::vector<std::string> listed;
  for (; !iterator.atEnd(); iterator.next()) {
    tBasicString device;
    iterator.getDeviceName(device, status);
    listed.push_back((driver / device.c_str() / "deviceInterfaces" / iterator.getInterfaceName()).string());
  }
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(listed, globbed);
  // The fixture has what it should: links to folders in, files out.
  const auto has = [&](const fs::path& path) {
    return std::find(listed.begin(), listed.end(), path.string()) != listed.end();
  };
  EXPECT_TRUE(has(interfaceFolder("vqsim0", name + "\\toFolder")));
  EXPECT_TRUE(has(interfaceFolder("linkedDevice", name + "\\0")));
  EXPECT_TRUE(has(interfaceFolder("d[1]*?", name + "\\.dot")));
  EXPECT_FALSE(has(interfaceFolder("vqsim0", name + "\\toFile")));
  EXPECT_FALSE(has(interfaceFolder("vqsim0", name + "\\file")));

  std::error_code ignored;
  for (auto path = added.rbegin(); path != added.rend(); ++path) fs::remove_all(*path, ignored);
  for (const char* device : {"d[1]*?", "b\\dev", "Z9", ".hidden"}) fs::remove_all(driver / device, ignored);
}

// Opening the interface path or a property file is tried 10 times in a row:
// 9 failed opens are ridden out, 10 are -52006 with nothing written; a file
// that is opened but cannot be read (a folder in its place) is -52024 with
// nothing written.
TEST_F(DeviceEnumeration, ReadersTryTenOpensAndReportAReadError) {
  const std::string pathText = nodePath("vqsim0");
  struct Case {
    const char* what;
    uint32_t failedOpens;
    bool folderInPlace;
    int64_t code;
  };
  const Case cases[] = {
      {"opened at once", 0, false, 0},
      {"opened at the 10th attempt", 9, false, 0},
      {"10 attempts fail", 10, false, kNotFound},
      {"opened, but not readable", 0, true, kReadFault},
  };
  const std::string folder = std::string(vqsim_rootDir()) + "/proc/driver/vq/vqsim0/";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool property : {false, true}) {
      SCOPED_TRACE(property ? "property" : "interface path");
      const std::string file = folder + (property ? "busProperties/pciBusNumber" : kInterfacePathFile);
      if (c.folderInPlace) {
        std::filesystem::remove(file);
        std::filesystem::create_directory(file);
      }
      tDeviceInterfaceIterator iterator;
      tStatus status;
      iterator.find(kTransceiver, status);
      ASSERT_EQ(vqsim_injectDriverFileOpenErrno(c.failedOpens, EAGAIN), 0);
      tInterfacePath path;
      std::memset(&path, 0x5A, sizeof path);
      uint32_t bus = 0xA5A5A5A5;
      uint64_t count = 77;
      if (property) {
        iterator.readBusProperties("pciBusNumber", &bus, sizeof bus, &count, status);
      } else {
        iterator.readInterfacePath(path, status);
      }
      ASSERT_EQ(vqsim_injectDriverFileOpenErrno(0, 0), 0);
      EXPECT_EQ(status.code, c.code);
      if (c.code == 0 && property) {
        EXPECT_EQ(bus, VQSIM_DEFAULT_PCI_BUS);
        EXPECT_EQ(count, 4u);
      } else if (c.code == 0) {
        EXPECT_STREQ(path.path, pathText.c_str());
        EXPECT_EQ(path.length, pathText.size() + 1);
      } else {
        EXPECT_EQ(path.length, 0x5A5A5A5A5A5A5A5Au);
        EXPECT_EQ(bus, 0xA5A5A5A5u);
        EXPECT_EQ(count, 77u);
      }
      if (c.folderInPlace) {
        std::filesystem::remove(file);
        const uint32_t busNumber = VQSIM_DEFAULT_PCI_BUS;
        if (property) {
          writeDeviceFile("busProperties/pciBusNumber", std::string(reinterpret_cast<const char*>(&busNumber), 4));
        } else {
          writeDeviceFile(kInterfacePathFile, pathText);
        }
      }
    }
  }

  // Each read makes exactly 10 attempts: of 11 failures, the 11th is met by
  // the next read, whose second attempt opens the file.
  tDeviceInterfaceIterator iterator;
  tStatus listed;
  iterator.find(kTransceiver, listed);
  ASSERT_EQ(vqsim_injectDriverFileOpenErrno(11, EAGAIN), 0);
  tInterfacePath path{};
  tStatus first;
  iterator.readInterfacePath(path, first);
  EXPECT_EQ(first.code, kNotFound);
  tStatus second;
  iterator.readInterfacePath(path, second);
  EXPECT_EQ(second.code, 0);
  EXPECT_STREQ(path.path, pathText.c_str());
  ASSERT_EQ(vqsim_injectDriverFileOpenErrno(0, 0), 0);
}

TEST_F(DeviceEnumeration, InterfacePathHoldsAtMost255Bytes) {
  struct Case {
    size_t size;
    int64_t code;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{255, 0}, Case{256, kTooSmall}, Case{5000, kTooSmall}}) {
    SCOPED_TRACE(c.size);
    const std::string bytes(c.size, 'p');
    writeDeviceFile(kInterfacePathFile, bytes);
    tDeviceInterfaceIterator iterator;
    tStatus status;
    iterator.find(kTransceiver, status);
    tInterfacePath path;
    std::memset(&path, 0x5A, sizeof path);
    iterator.readInterfacePath(path, status);
    EXPECT_EQ(status.code, c.code);
    if (c.code == 0) {
      EXPECT_EQ(path.length, c.size + 1);
      EXPECT_EQ(std::string(path.path), bytes);
    } else {
      EXPECT_EQ(path.path[0], 0x5A);  // untouched
      EXPECT_EQ(path.length, 0x5A5A5A5A5A5A5A5Au);
    }
  }

  // The bytes are taken as they are, a trailing newline included.
  writeDeviceFile(kInterfacePathFile, "/dev/vq/x\n");
  tDeviceInterfaceIterator iterator;
  tStatus status;
  iterator.find(kTransceiver, status);
  tInterfacePath path{};
  iterator.readInterfacePath(path, status);
  EXPECT_STREQ(path.path, "/dev/vq/x\n");
  EXPECT_EQ(path.length, 11u);

  // Nothing is read under a status that already failed.
  tStatus failed;
  failed.code = -7;
  tInterfacePath untouched{};
  iterator.readInterfacePath(untouched, failed);
  EXPECT_EQ(untouched.length, 0u);
  EXPECT_EQ(failed.code, -7);
}

TEST_F(DeviceEnumeration, PropertyBufferSizeRules) {
  const std::string slot = "0000:04:00.0";  // 12 bytes
  writeDeviceFile("busProperties/pciSlotPath", slot);
  tDeviceInterfaceIterator iterator;
  tStatus listed;
  iterator.find(kTransceiver, listed);
  ASSERT_FALSE(iterator.atEnd());

  struct Case {
    const char* what;
    bool withBuffer;
    uint64_t size;
    bool withCount;
    int64_t code;
  };
  const Case cases[] = {
      {"null buffer: count only", false, 0, true, kTooSmall},
      {"null buffer with a size", false, 64, true, kTooSmall},
      {"one byte short", true, 11, true, kTooSmall},
      {"exact size", true, 12, true, 0},
      {"larger buffer", true, 64, true, 0},
      {"no count pointer", true, 12, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    uint64_t count = 999;
    tStatus status;
    iterator.readBusProperties("pciSlotPath", c.withBuffer ? buffer : nullptr, c.size,
                               c.withCount ? &count : nullptr, status);
    EXPECT_EQ(status.code, c.code);
    if (c.withCount) {
      EXPECT_EQ(count, slot.size());  // reported even when the buffer is short
    }
    if (c.code == 0) {
      EXPECT_EQ(std::string(buffer, slot.size()), slot);
      EXPECT_EQ(buffer[slot.size()], '#');  // no terminator is added
    } else {
      EXPECT_EQ(buffer[0], '#');
    }
  }

  // A missing property; a property longer than the read limit is cut there.
  uint64_t count = 5;
  tStatus missing;
  iterator.readDeviceProperties("noSuchProperty", nullptr, 0, &count, missing);
  EXPECT_EQ(missing.code, kNotFound);
  EXPECT_EQ(count, 5u);
  writeDeviceFile("deviceProperties/modelName", std::string(5000, 'm'));
  tStatus longStatus;
  std::string model(4096, '\0');
  iterator.readDeviceProperties("modelName", model.data(), model.size(), &count, longStatus);
  EXPECT_EQ(longStatus.code, 0);
  EXPECT_EQ(count, 4096u);
  EXPECT_EQ(model, std::string(4096, 'm'));
}

TEST_F(DeviceEnumeration, DeviceNameFromInterfaceFolder) {
  const std::string driver = std::string(vqsim_rootDir()) + "/proc/driver/vq/";
  struct Case {
    std::string path;
    const char* name;
  };
  const Case cases[] = {
      {driver + "vqsim0/deviceInterfaces/vq8217k_vq8217k\\0", "vqsim0"},
      {driver + "dev9", "dev9"},
      {"/elsewhere/dev3/deviceInterfaces/x\\0", "/elsewhere/dev3"},
      {"/proc/driver/vq/devZ/deviceInterfaces/x\\0", "/proc/driver/vq/devZ"},  // not below the system root
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    tStatus status;
    tBasicString name("previous", status);
    sdihal::nVQAPAL000::deviceNameFromInterfaceDirectory(c.path.c_str(), name, status);
    EXPECT_EQ(status.code, 0);
    EXPECT_STREQ(name.c_str(), c.name);
  }

  // A name the string cannot take.
  sdihal::nVQAPAL000::containerAllocationGate = [](uint64_t) noexcept { return false; };
  tBasicString name;
  tStatus status;
  sdihal::nVQAPAL000::deviceNameFromInterfaceDirectory((driver + "vqsim0").c_str(), name, status);
  sdihal::nVQAPAL000::containerAllocationGate = nullptr;
  EXPECT_EQ(status.code, -52000);
}

TEST_F(DeviceEnumeration, SimulatedDriverRefusesMisuse) {
  ASSERT_EQ(vqsim_addDevice("vqsim1", 7), 0);
  const char bytes[] = "x";
  struct Case {
    const char* what;
    int32_t result;
    int32_t expected;
  };
  const Case cases[] = {
      {"name in use", vqsim_addDevice("vqsim1", 8), -EEXIST},
      {"name with a slash", vqsim_addDevice("a/b", 8), -EINVAL},
      {"name with a backslash", vqsim_addDevice("a\\b", 8), -EINVAL},
      {"empty name", vqsim_addDevice("", 8), -EINVAL},
      {"unknown device", vqsim_removeDevice("vqsim9"), -ENOENT},
      {"file of an unknown device", vqsim_writeDeviceFile("vqsim9", "busProperties/x", bytes, 1), -ENOENT},
      {"file outside the folder", vqsim_writeDeviceFile("vqsim1", "../vqsim0/busProperties/x", bytes, 1), -EINVAL},
      {"absolute file", vqsim_writeDeviceFile("vqsim1", "/etc/x", bytes, 1), -EINVAL},
      {"notification to no reader", vqsim_sendNotification(12345, 1, 0, nullptr, 0), -ENOENT},
      {"message to no socket", vqsim_sendNetlinkMessage(12345, 0, bytes, 1), -ENOENT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, c.expected) << c.what;
  }
  // Reset takes the added device away and brings a removed default one back.
  ASSERT_EQ(vqsim_removeDevice("vqsim0"), 0);
  EXPECT_EQ(vqsim_defaultDevice(nullptr, 0, nullptr, 0), -ENODEV);
  ASSERT_EQ(vqsim_reset(), 0);
  tDeviceInterfaceIterator iterator;
  tStatus status;
  iterator.find(kTransceiver, status);
  tBasicString name;
  iterator.getDeviceName(name, status);
  EXPECT_STREQ(name.c_str(), "vqsim0");
  iterator.next();
  EXPECT_TRUE(iterator.atEnd());
}

}  // namespace
