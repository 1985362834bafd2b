/*
 * Runs WithRoomForFiles on calls that count their own runs and a file system that counts the asks
 * for room, so that a second run, or the lack of one, shows in numbers. One test takes a Result
 * through a table of errors; the other takes a Status that fails twice, with different errors.
 */
#include "platform/room_for_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/memory_file_system_testutil.h"

namespace platform {
namespace {

// Counts the asks for room, and grants them or not.
class LimitedFileSystem : public MemoryFileSystem {
 public:
  explicit LimitedFileSystem(bool grant) : grant_(grant) {}
  Status RaiseFileLimit() override {
    ++asked_;
    // A default Status is a success, which is what lets the second run happen.
    return grant_ ? Status()
                  : Status::SystemError(FsOp::kRaiseFileLimit, EPERM);
  }
  int asked() const { return asked_; }

 private:
  bool grant_;
  int asked_ = 0;
};

TEST(RoomForFilesTest, TooManyFilesIsTriedOnceMoreWhenRoomIsMade) {
  struct Case {
    int first_error;  // 0: the first run succeeds
    bool grant;
    int runs;
    int asked;
    bool ok;
  } cases[] = {
      {0, true, 1, 0, true},       {EMFILE, true, 2, 1, true},
      {ENFILE, true, 2, 1, true},  {EMFILE, false, 1, 1, false},
      {ENOENT, true, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_error);
    LimitedFileSystem fs(c.grant);
    int runs = 0;
    Result<int> fd = WithRoomForFiles(&fs, [&]() -> Result<int> {
      // The first run alone fails: EMFILE with room granted gives 2 runs and the descriptor 3,
      // while ENOENT ends after 1 run without an ask.
      if (runs++ == 0 && c.first_error != 0) {
        return Status::SystemError(FsOp::kOpen, c.first_error);
      }
      return 3;
    });
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(fs.asked(), c.asked);
    EXPECT_EQ(fd.ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(fd.status().error(), c.first_error);
    }
  }
}

TEST(RoomForFilesTest, ACallReturningAStatusIsTriedAgainToo) {
  LimitedFileSystem fs(true);
  std::vector<Status> answers = {Status::SystemError(FsOp::kListDir, EMFILE),
                                 Status::SystemError(FsOp::kListDir, EIO)};
  size_t runs = 0;
  // A third run would read past the two elements of `answers`.
  Status rc = WithRoomForFiles(&fs, [&] { return answers[runs++]; });
  EXPECT_EQ(runs, 2u);
  EXPECT_TRUE(rc.Is(EIO));  // the second run's answer, not tried a third time
}

}  // namespace
}  // namespace platform
