/*
 * Checks how shouldUseColors decides whether to colour output, given variables held in a
 * util::MapEnvironment and a flag that says whether output goes to a terminal. The tables set the
 * order of precedence. VORLANECLOUD_COLOR comes first, then NIMBREL_COLOR, then NO_COLOR,
 * CLICOLOR_FORCE and TERM, and the terminal flag comes last.
 */
#include "terminal/colors.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "util/env.h"

namespace {

// Each row sets both host variables, and the first one with a decision wins. In the first row,
// false beats a true NIMBREL_COLOR even on a terminal.
TEST(ColorSwitch, FirstNonEmptySettingDecides) {
  struct Case {
    std::string vorlane, nimbrel;
    bool terminal, expected;
  } cases[] = {
      {"false", "true", true, false},  // the first variable wins
      {"", "true", false, true},       // on even when redirected
      {"", "false", true, false},
      {"False", "", false, false},  // not exactly "true": terminal decides
      {"TRUE", "", true, true},
      {"", "", false, false},
      {"", "", true, true},
  };
  for (const auto& c : cases) {
    util::MapEnvironment env;
    env.set("VORLANECLOUD_COLOR", c.vorlane);
    env.set("NIMBREL_COLOR", c.nimbrel);
    // The three inputs are streamed into the failure message, so a failing row can be told apart
    // from the others.
    EXPECT_EQ(terminal::shouldUseColors(env, c.terminal), c.expected)
        << c.vorlane << "/" << c.nimbrel << "/" << c.terminal;
  }
}

// NO_COLOR turns colours off whatever its value, even over CLICOLOR_FORCE, but a host variable set
// to true overrides it. TERM=dumb turns colours off on a terminal. CLICOLOR_FORCE turns them on
// even without a terminal, unless a host variable says false.
TEST(ColorSwitch, ConventionsBelowTheHostSettings) {
  struct Case {
    std::map<std::string, std::string, std::less<>> vars;
    bool terminal, expected;
  } cases[] = {
      {{{"NO_COLOR", "1"}}, true, false},
      {{{"NO_COLOR", "1"}, {"NIMBREL_COLOR", "true"}}, false, true},
      {{{"NO_COLOR", "0"}, {"CLICOLOR_FORCE", "1"}},
       false,
       false},  // any value
      {{{"TERM", "dumb"}}, true, false},
      {{{"TERM", "dumb"}, {"VORLANECLOUD_COLOR", "true"}}, true, true},
      {{{"TERM", "dumb"}, {"CLICOLOR_FORCE", "1"}},
       false,
       true},  // a file is no terminal
      {{{"CLICOLOR_FORCE", "yes"}}, false, true},
      {{{"CLICOLOR_FORCE", "0"}}, false, false},
      {{{"CLICOLOR_FORCE", "1"}, {"NIMBREL_COLOR", "false"}}, true, false},
  };
  for (const auto& c : cases) {
    // The std::map keeps its keys sorted, so the failure message names the alphabetically first
    // variable of the case.
    util::MapEnvironment env(c.vars);
    EXPECT_EQ(terminal::shouldUseColors(env, c.terminal), c.expected)
        << c.vars.begin()->first << "=" << c.vars.begin()->second << "/"
        << c.terminal;
  }
}

}  // namespace
