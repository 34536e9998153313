// The set-up's time limit and what is left of it.
#include "transport/module/connect_limit.h"

#include <gtest/gtest.h>

#include "transport_loopback.h"

namespace {

using std::chrono::milliseconds;
using transport::module::ConnectBudget;

// The budget starts at its limit. Each spend() lowers left(), and left() stops at zero, which
// makes spent() true. limit() keeps the starting 2000 ms throughout.
TEST(ConnectLimit, StepsSpendTheBudgetDownToNothing) {
  ConnectBudget budget(milliseconds(2000));
  EXPECT_EQ(budget.left(), milliseconds(2000));
  EXPECT_FALSE(budget.spent());
  budget.spend(milliseconds(500));
  EXPECT_EQ(budget.left(), milliseconds(1500));
  // Parts of a millisecond count as a whole one.
  budget.spend(std::chrono::microseconds(1));
  // 1500 ms less 1 µs, counted as a whole millisecond, leaves 1499 ms.
  EXPECT_EQ(budget.left(), milliseconds(1499));
  budget.spend(milliseconds(1499));
  EXPECT_TRUE(budget.spent());
  budget.spend(milliseconds(10));  // never below nothing
  EXPECT_EQ(budget.left(), milliseconds(0));
  EXPECT_EQ(budget.limit(), milliseconds(2000));
}

// connectLimit() reads ML_CONNECT_TIMEOUT as seconds, so "2" gives 2000 ms. Unset, "0" and text
// that is not a number all fall back to 30000 ms.
TEST(ConnectLimit, TheEnvironmentSetsItAndARefusedValueIsTheDefault) {
  struct Case {
    const char* value;  // null: unset
    milliseconds limit;
  } cases[] = {{nullptr, milliseconds(30000)},
               {"2", milliseconds(2000)},
               {"0", milliseconds(30000)},
               {"abc", milliseconds(30000)}};
  for (const auto& c : cases) {
    // The optional lives for one pass of the loop, so each case sees only its own setting.
    std::optional<loopback::ScopedEnv> setting;
    if (c.value) {
      setting.emplace("ML_CONNECT_TIMEOUT", c.value);
    } else {
      setting.emplace("ML_CONNECT_TIMEOUT");
    }
    EXPECT_EQ(transport::module::connectLimit(), c.limit)
        << (c.value ? c.value : "unset");
  }
  EXPECT_EQ(transport::module::limitText(milliseconds(2000)), "2 s");
  // 1500 ms is also shown as "2 s": the text is given in whole seconds.
  EXPECT_EQ(transport::module::limitText(milliseconds(1500)), "2 s");
}

}  // namespace
