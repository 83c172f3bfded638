// The adaptor's answers when memory runs out while they are built.
#include "tests/alloc/FailingAllocator.h"
#include "tests/routing/adaptor/AdaptorSupport.h"

namespace {

using vqtest::Answer;
using vqtest::HostStatus;
namespace alloc = vqtest::alloc;

class AdaptorMemoryTest : public vqtest::AdaptorFixture {};

// Each allocation of the constraints answer fails in turn. A run that fails
// reports -52000 and writes no answer; where the failure left room for the
// elaboration, its constant is this call's own, "vqapalerr_memoryFull",
// whether the answer's buffer or the host's ran out. The first run that
// fails nothing answers in full.
TEST_F(AdaptorMemoryTest, TheConstraintsAnswerReportsEveryWantOfMemoryUnderItsOwnConstant) {
  void* session = create();
  bool answered = false;
  int withConstant = 0;
  for (uint64_t n = 1; n < 256 && !answered; ++n) {
    HostStatus status;
    Answer answer;
    alloc::failAt(n, alloc::Scope::kThisThread);
    vqroco_ra_vq8217hal_getHandledConstraints(session, &answer, &status);
    const bool fired = alloc::fired();
    alloc::disarm();
    if (!fired) {
      EXPECT_EQ(status.code(), 0) << status.text();
      EXPECT_EQ(answer.str(), "[\"inversionNeeded\"]");
      answered = true;
      break;
    }
    EXPECT_EQ(status.code(), -52000) << "allocation " << n;
    EXPECT_EQ(answer.text, nullptr) << "allocation " << n;
    const std::string constant = status.member("error_constant");
    if (!constant.empty()) {
      EXPECT_EQ(constant, "vqapalerr_memoryFull") << "allocation " << n;
      ++withConstant;
    }
  }
  EXPECT_TRUE(answered);
  EXPECT_GT(withConstant, 0);
  // The host's reallocation refusing is reported the same way.
  HostStatus refused;
  Answer answer;
  void* bare = nullptr;
  {
    HostStatus created;
    bare = vqroco_ra_vq8217hal_createSession(devicePath.c_str(), &vqtest::refusingRealloc, &created);
    ASSERT_EQ(created.code(), 0) << created.text();
  }
  vqroco_ra_vq8217hal_getHandledConstraints(bare, &answer, &refused);
  EXPECT_EQ(refused.code(), -52000);
  EXPECT_EQ(refused.member("error_constant"), "vqapalerr_memoryFull");
  vqroco_ra_vq8217hal_destroySession(bare);
}

}  // namespace
