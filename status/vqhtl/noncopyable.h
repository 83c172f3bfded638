// The empty base of classes whose objects are never copied (nor moved): a
// class that derives from it has no copy operations unless it writes them,
// and one that can be duplicated says so with an explicit clone. The
// parameter only tells two such bases apart where one class would otherwise
// hold both at the same address.
#pragma once

namespace vqhtl {

template <typename Tag>
class NonCopyableT {
 public:
  NonCopyableT(const NonCopyableT&) = delete;
  NonCopyableT& operator=(const NonCopyableT&) = delete;

 protected:
  constexpr NonCopyableT() noexcept = default;
  ~NonCopyableT() = default;
};

}  // namespace vqhtl
