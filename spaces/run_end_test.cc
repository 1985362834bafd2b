#include "spaces/run_end.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/interrupt.h"
#include "terminal/console_testutil.h"

namespace spaces {
namespace {

TEST(EndRunTest, Table) {
  const std::string report =
      "\r\nDisk full in module SPACES   at address 1C4E:01A0\r\n";
  struct Case {
    RunEnd end;
    bool ask;
    int status;
    std::string log;
    // An interrupt from elsewhere than the terminal's interrupt key is
    // pending: the run ends without the key prompt.
    bool from_elsewhere = false;
  } cases[] = {
      {RunEnd::kDone, true, 0, "<leave>"},
      {RunEnd::kDone, false, 0, "<leave>"},
      {RunEnd::kFailed, false, 1, "<leave>" + report},
      {RunEnd::kFailed, true, 1,
       "<leave hidden>" + report +
           "\r\nHit any key to return to system<wait 100 ms><key>\r\n"},
      {RunEnd::kBreak, true, 1,
       "<leave hidden>\r\nHit any key to return to system<wait 100 ms><key>"
       "\r\n"},
      {RunEnd::kBreak, false, 1, "<leave>"},
      {RunEnd::kBreak, true, 1, "<leave>", true},
  };
  for (const Case& c : cases) {
    RunResult result;
    result.end = c.end;
    if (c.end == RunEnd::kFailed) result.report = report;
    // The session's calls and the output, in one text in their order.
    std::string log;
    platform::ClearInterruptPending();
    if (c.from_elsewhere) {
      platform::SetInterruptPending(platform::InterruptSource::kElsewhere);
    }
    terminal::FakeConsoleSession session(&log);
    EXPECT_EQ(EndRun(result, c.ask, &session,
                     [&log](std::string_view s) { log += s; }),
              c.status);
    EXPECT_EQ(log, c.log);
  }
  platform::ClearInterruptPending();
}

}  // namespace
}  // namespace spaces
