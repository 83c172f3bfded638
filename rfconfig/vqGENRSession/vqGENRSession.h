// One open session of the generator driver on the 8257 LO module: typed
// operations over the entry table that raise status exceptions. Every
// driver status other than 0 (errors and warnings alike) clears the
// driver's error state and is thrown; in an acquisition device session four
// driver codes are turned into the analyzer's codes first.
//
// t57ProxyPolicy is the session a device session really builds: it holds
// the output enable back until the next commit while the module is not
// initiated, passes commit and initiate on only while it is not initiated,
// re-applies the default attributes after reset and self-calibration, and
// records the adaptors' settings per list step while a list-mode session
// compiles a list, replaying them into one driver configuration list.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "rfconfig/vqGENRSession/vqGENR_API.h"

namespace vqGENRi {

class vqGENRInterface {
 public:
  virtual ~vqGENRInterface() = default;

  virtual uint32_t getViSession() const noexcept = 0;
  virtual void commit() = 0;
  virtual void initiate() = 0;
  virtual void abort() = 0;
  virtual bool checkGenerationStatus() = 0;
  virtual void reset() = 0;
  virtual void resetWithOption(int64_t option) = 0;
  virtual void resetDevice() = 0;
  virtual void selfCal() = 0;
  virtual void waitUntilSettled(int32_t timeLimitMs) = 0;
  virtual int32_t getAttributeViInt32(const std::string& channel, uint32_t attribute) = 0;
  virtual int64_t getAttributeViInt64(const std::string& channel, uint32_t attribute) = 0;
  virtual double getAttributeViReal64(const std::string& channel, uint32_t attribute) = 0;
  virtual std::string getAttributeViString(const std::string& channel, uint32_t attribute) = 0;
  virtual bool getAttributeViBoolean(const std::string& channel, uint32_t attribute) = 0;
  virtual void setAttributeViInt32(const std::string& channel, uint32_t attribute, int32_t value) = 0;
  virtual void setAttributeViInt64(const std::string& channel, uint32_t attribute, int64_t value) = 0;
  virtual void setAttributeViReal64(const std::string& channel, uint32_t attribute, double value) = 0;
  virtual void setAttributeViString(const std::string& channel, uint32_t attribute, const std::string& value) = 0;
  virtual void setAttributeViBoolean(const std::string& channel, uint32_t attribute, bool value) = 0;

 protected:
  vqGENRInterface() = default;
  vqGENRInterface(const vqGENRInterface&) = default;
  vqGENRInterface& operator=(const vqGENRInterface&) = default;
};

class vqGENRSession : public vqGENRInterface {
 public:
  // Opens the driver session on the resource (option text may be null)
  // over a table the loader filled. -52006 when the table lacks
  // vqGENR_init, vqGENR_close or vqGENR_ClearError; a failed open is thrown
  // and closes nothing.
  vqGENRSession(const vqgenrdynlib::vqGENR_APIInterface* table, const char* resourceName, const char* options,
                bool convertErrorsToAnalyzer);
  vqGENRSession(const vqGENRSession&) = delete;
  vqGENRSession& operator=(const vqGENRSession&) = delete;
  // Closes the driver session; its result is ignored.
  ~vqGENRSession() override;

  uint32_t getViSession() const noexcept override { return vi_; }
  void commit() override;
  void initiate() override;
  void abort() override;
  bool checkGenerationStatus() override;
  void reset() override;
  void resetWithOption(int64_t option) override;
  void resetDevice() override;
  void selfCal() override;
  void waitUntilSettled(int32_t timeLimitMs) override;
  int32_t getAttributeViInt32(const std::string& channel, uint32_t attribute) override;
  int64_t getAttributeViInt64(const std::string& channel, uint32_t attribute) override;
  double getAttributeViReal64(const std::string& channel, uint32_t attribute) override;
  std::string getAttributeViString(const std::string& channel, uint32_t attribute) override;
  bool getAttributeViBoolean(const std::string& channel, uint32_t attribute) override;
  void setAttributeViInt32(const std::string& channel, uint32_t attribute, int32_t value) override;
  void setAttributeViInt64(const std::string& channel, uint32_t attribute, int64_t value) override;
  void setAttributeViReal64(const std::string& channel, uint32_t attribute, double value) override;
  void setAttributeViString(const std::string& channel, uint32_t attribute, const std::string& value) override;
  void setAttributeViBoolean(const std::string& channel, uint32_t attribute, bool value) override;

  void configureDigitalEdgeConfigurationListStepTrigger(const std::string& source, int32_t edge);
  void createConfigurationList(const std::string& listName, uint32_t attributeCount, const uint32_t* attributes,
                               bool setAsActive);
  void createConfigurationListStep(bool setAsActive);
  void deleteConfigurationList(const std::string& listName);

  // The four driver codes that an acquisition session reports as the
  // analyzer's; every other code unchanged.
  static int32_t convertToAnalyzerErrorCode(int32_t code) noexcept;

 private:
  void checkError(int32_t code) const;
  const vqgenrdynlib::vqGENR_APIInterface* table_;
  uint32_t vi_ = 0;
  bool convertErrorsToAnalyzer_;
};

class t57ProxyPolicy final : public vqGENRSession {
 public:
  // Attribute identifiers the policy knows.
  static constexpr uint32_t kFrequency = 1250001;       // 64-bit float, a list attribute
  static constexpr uint32_t kOutputEnabled = 1250004;   // bool
  static constexpr uint32_t kSettlingValue = 1150083;   // 64-bit float, a list attribute
  static constexpr uint32_t kListTrigger = 1150129;     // text
  static constexpr uint32_t kListsEnabled = 1100007;    // bool
  static constexpr uint32_t kDefaultFlag = 1100016;     // bool
  static constexpr uint32_t kDefaultMode = 1150118;     // 32-bit
  static constexpr uint32_t kInitialValue = 1100118;    // 32-bit
  static constexpr const char* kListName = "InternalListForAssociatedDevice";

  // List-mode events of handleListModeEvent.
  enum Event : uint32_t { kStartRecording = 0, kNextStep = 1, kEndRecording = 2, kCommitPending = 3, kRemove = 4 };

  t57ProxyPolicy(const vqgenrdynlib::vqGENR_APIInterface* table, const char* resourceName, const char* options,
                 bool convertErrorsToAnalyzer, uint32_t initialValue);
  ~t57ProxyPolicy() override = default;

  void commit() override;
  void initiate() override;
  void abort() override;
  void reset() override;
  void selfCal() override;
  void setAttributeViInt32(const std::string& channel, uint32_t attribute, int32_t value) override;
  void setAttributeViInt64(const std::string& channel, uint32_t attribute, int64_t value) override;
  void setAttributeViReal64(const std::string& channel, uint32_t attribute, double value) override;
  void setAttributeViString(const std::string& channel, uint32_t attribute, const std::string& value) override;
  void setAttributeViBoolean(const std::string& channel, uint32_t attribute, bool value) override;

  // Events 0 to 4 from a composite list-mode session; others do nothing.
  void handleListModeEvent(uint32_t event);

  bool initiated() const noexcept { return initiated_; }
  bool recording() const noexcept { return recording_; }
  bool listCreated() const noexcept { return listCreated_; }

 private:
  enum class Type : uint32_t { kBoolean = 0, kInt32 = 1, kInt64 = 2, kReal64 = 3 };
  struct Setting {
    std::string channel;
    uint32_t attribute;
    Type type;
    uint64_t value;
  };
  using Step = std::vector<Setting>;

  void applyDefaults();
  void record(const std::string& channel, uint32_t attribute, Type type, uint64_t value);
  void completeLastStep();
  void endRecording();
  void replay(const Step& step);

  bool initiated_ = false;
  bool requestedOutputEnable_ = false;
  uint32_t initialValue_;
  std::string listName_ = kListName;
  bool commitPending_ = false;
  std::vector<Step> steps_;
  bool recording_ = false;
  bool listCreated_ = false;
  double lastFrequency_ = 0.0;
  double lastSettlingValue_ = 0.0;
};

}  // namespace vqGENRi
