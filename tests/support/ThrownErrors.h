// What a test sees of the status exceptions that an exported call raises
// inside and turns into a code: while a ThrownErrors lives, the elaboration
// of every status exception thrown on its thread is kept, in order. The test
// executable is linked with -Wl,--wrap=__cxa_throw, which routes every throw
// of the statically linked library code through the recorder.
#pragma once
#include <string>
#include <vector>

namespace vqtest {

class ThrownErrors {
 public:
  ThrownErrors();
  ~ThrownErrors();
  ThrownErrors(const ThrownErrors&) = delete;
  ThrownErrors& operator=(const ThrownErrors&) = delete;

  const std::vector<std::string>& texts() const { return texts_; }
  // A top-level member of the first text, as text ("" when missing).
  std::string first(const char* member) const;

 private:
  std::vector<std::string> texts_;
  ThrownErrors* outer_;
};

}  // namespace vqtest
