#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

#include "platform/fake/failures.h"
#include "platform/fake/fake_platform.h"

namespace quillet {
namespace {

TEST(FailureScript, PlansOnlyTheStepsItsFakeLists) {
  FailureScript script{"Open", "Read"};
  script.FailNth("Read", 2, 38);
  std::uint32_t code = 0;
  EXPECT_FALSE(script.Fails("Read", code));
  EXPECT_TRUE(script.Fails("Read", code));
  EXPECT_EQ(code, 38u);
  EXPECT_EQ(script.Calls("Read"), 2);
  EXPECT_EQ(script.Calls("Open"), 0);

  // A slip in a step's name would plan a failure that never comes, or count calls that never happen.
  EXPECT_THROW(script.FailNth("read", 1, 5), std::invalid_argument);
  EXPECT_THROW(script.FailAlways("Opem", 5), std::invalid_argument);
  EXPECT_THROW(script.Calls("Close"), std::invalid_argument);

  fake::FakePlatform fp;
  EXPECT_THROW(fp.http.failures.FailNth("Write", 1, 5), std::invalid_argument);  // the files' step
  EXPECT_THROW(fp.files.failures.FailNth("WriteData", 1, 5), std::invalid_argument);  // the HTTP client's
}

TEST(FailureScriptDeathTest, AFakeCountingAnUnlistedStepStopsTheTests) {
  FailureScript script{"Open"};
  std::uint32_t code = 0;
  EXPECT_DEATH(script.Fails("Close", code), "\"Close\", which its failure script does not list");
}

}  // namespace
}  // namespace quillet
