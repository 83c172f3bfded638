// A tree of components: each node a key and its numbered children.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/Uid.h"
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// The tree is stored flat: nodes is a list, and each child holds only a number and a Uid rather
// than a nested Node.
struct RelatedComponentsTree : TopLevelRecord<RelatedComponentsTree> {
  static constexpr const char* kClassName = "RelatedComponentsTree";
  static constexpr Versions kVersions = onlyVersion(1);

  // Element order is the int32 number first, then the Uid.
  struct Child {
    int32_t number = 0;
    Uid uid;

    static constexpr auto describe() noexcept { return fields(&Child::number, &Child::uid); }
  };

  // A node with no children keeps an empty children vector.
  struct Node {
    Uid uid;
    std::vector<Child> children;

    static constexpr auto describe() noexcept { return fields(&Node::uid, &Node::children); }
  };

  std::vector<Node> nodes;

  static constexpr auto describe() noexcept { return fields(&RelatedComponentsTree::nodes); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::RelatedComponentsTree)
