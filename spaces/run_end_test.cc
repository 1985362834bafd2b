#include "spaces/run_end.h"

#include <gtest/gtest.h>

#include <string>

namespace spaces {
namespace {

// Records every action in order, in one text.
struct Recorder {
  std::string log;
  EndActions Actions() {
    EndActions a;
    a.hide_keys = [this] { log += "<hide>"; };
    a.close_terminal = [this] { log += "<close>"; };
    a.write_output = [this](std::string_view s) { log += s; };
    a.pause = [this] { log += "<pause>"; };
    a.wait_for_key = [this] { log += "<key>"; };
    return a;
  }
};

TEST(EndRunTest, Table) {
  const std::string report =
      "\r\nDisk full in module SPACES   at address 1C4E:01A0\r\n";
  struct Case {
    RunEnd end;
    bool ask;
    int status;
    std::string log;
  } cases[] = {
      {RunEnd::kDone, true, 0, "<close>"},
      {RunEnd::kDone, false, 0, "<close>"},
      {RunEnd::kFailed, false, 1, "<close>" + report},
      {RunEnd::kFailed, true, 1,
       "<hide><close>" + report +
           "\r\nHit any key to return to system<pause><key>\r\n"},
      {RunEnd::kBreak, true, 1,
       "<hide><close>\r\nHit any key to return to system<pause><key>\r\n"},
      {RunEnd::kBreak, false, 1, "<close>"},
  };
  for (const Case& c : cases) {
    RunResult result;
    result.end = c.end;
    if (c.end == RunEnd::kFailed) result.report = report;
    Recorder recorder;
    EXPECT_EQ(EndRun(result, c.ask, recorder.Actions()), c.status);
    EXPECT_EQ(recorder.log, c.log);
  }
}

}  // namespace
}  // namespace spaces
