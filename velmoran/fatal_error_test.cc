/*
 * Tests the text of a run-time error report and the error numbers derived from file statuses. The
 * first test checks the report string by itself. The second drives one TaglineFile through a
 * missing input, an injected open failure, a second open and a good read, and maps the status
 * after each step to a number. Its steps share the file and the fault injector, so their order
 * matters.
 */
#include "velmoran/fatal_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/faulty_file_system_testutil.h"
#include "velmoran/sort/sort_testutil.h"
#include "velmoran/taglines/error_number.h"
#include "velmoran/taglines/status_text_testutil.h"

namespace velmoran {
namespace {

TEST(FatalErrorTest, Report) {
  // The number is padded with zeros to three digits: 13 gives 013 and 1 gives 001.
  EXPECT_EQ(FatalErrorReport(13), "\r\nRun time error number: 013 \r\n");
  EXPECT_EQ(FatalErrorReport(223), "\r\nRun time error number: 223 \r\n");
  EXPECT_EQ(FatalErrorReport(1), "\r\nRun time error number: 001 \r\n");
}

// Statuses made by real operations: a missing input ("35"), a directory
// as output ("9" and code 65), a refused second open ("41").
TEST(FatalErrorTest, NumbersFromStatuses) {
  testing::ScopedTempDir dir;
  char name[kNameLength], area[kRecordSize];
  std::memset(name, ' ', kNameLength);
  // Copies eight characters without a terminating NUL; the blanks set before pad the rest of the
  // name.
  std::memcpy(name, "NONE.TXT", 8);
  platform::FaultyFileSystem fs(platform::RealFileSystem());
  TaglineFile f("TAGLINE-FILE-IN", name, area, &fs);
  f.OpenInput();
  ASSERT_EQ(StatusText(f), "35");
  EXPECT_EQ(FileOperationErrorNumber(f), 13);
  EXPECT_EQ(OutputErrorNumber(f), 13);

  testing::WriteFile("NONE.TXT", "x\r\n");
  // The file now exists, so only the injected EACCES makes this open fail. The next OpenInput()
  // succeeds.
  fs.FailOp(platform::FsOp::kOpen, "NONE", 0, EACCES);
  f.OpenInput();
  ASSERT_EQ(StatusText(f)[0], '9');
  EXPECT_EQ(FileOperationErrorNumber(f), 65);

  f.OpenInput();
  ASSERT_TRUE(f.ok());
  f.OpenInput();  // already open
  EXPECT_EQ(StatusText(f)[0], '4');
  // Status "41" would give 100 + 1 + 40 = 141.
  EXPECT_EQ(FileOperationErrorNumber(f), 100 + (StatusText(f)[1] - '0') + 40);
  EXPECT_EQ(OutputErrorNumber(f), FileOperationErrorNumber(f));

  f.Read();
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(OutputErrorNumber(f), 223);  // a status that is no failure
  f.Close();
}

}  // namespace
}  // namespace velmoran
