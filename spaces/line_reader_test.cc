/*
 * Runs LineReader over real temporary files and checks the lines, the trimmed output and the
 * status that ended the copy. CopyThrough is the shared driver: it alternates AtEnd and ReadLine
 * until the end or a failure, and the tests vary the input, the block size and the file system
 * beneath it.
 */
#include "spaces/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/faulty_file_system_testutil.h"
#include "platform/file_system.h"
#include "platform/temp_dir_testutil.h"
#include "spaces/line_rule_cases_testutil.h"

namespace spaces {
namespace {

using namespace std::string_literals;

struct Copy {
  std::string output;              // trimmed lines, each with CR LF
  std::vector<std::string> lines;  // as read, untrimmed
  platform::Status status;         // of the call that stopped the copy
};

// Copies `input` as the trimmer does, reading in blocks of `block` bytes.
Copy CopyThrough(const std::string& input, size_t block,
                 platform::FileSystem* fs = platform::RealFileSystem()) {
  platform::TempDir dir;
  dir.Write("in", input);
  Copy copy;
  platform::Result<int> opened = fs->Open(dir.File("in"), O_RDONLY);
  EXPECT_TRUE(opened.ok());
  const int fd = *opened;
  std::vector<char> buffer(block);
  std::vector<char> store(kMaxLineBytes);
  LineReader reader(fs, fd, buffer.data(), block, store.data());
  for (;;) {
    bool at_end = false;
    platform::Status rc = reader.AtEnd(&at_end);
    if (rc.ok()) {
      // The second call must neither consume a byte nor change the answer.
      bool again = false;
      rc = reader.AtEnd(&again);
      EXPECT_EQ(again, at_end) << "asking twice gives the same answer";
    }
    if (!rc.ok()) {
      copy.status = rc;
      break;
    }
    if (at_end) break;
    std::string_view line;
    rc = reader.ReadLine(&line);
    if (!rc.ok()) {
      copy.status = rc;
      break;
    }
    // Copied at once, because the view is only valid until the reader's next call.
    copy.lines.emplace_back(line);
    copy.output.append(line.substr(0, TrimmedLength(line)));
    copy.output += "\r\n";
  }
  EXPECT_TRUE(fs->Close(fd).ok());
  return copy;
}

TEST(LineReaderTest, LineRulesAndTrimming) {
  for (const LineRuleCase& c : LineRuleCases()) {
    // Blocks of 1 to 5 bytes put line ends and dropped bytes across block borders; 16 and 17 sit
    // at the width of a vector step and one past it; the largest holds a whole case in one block.
    for (size_t block : {1, 2, 3, 5, 16, 17, 262144}) {
      Copy copy = CopyThrough(c.input, block);
      EXPECT_TRUE(copy.status.ok()) << c.what << " block " << block;
      EXPECT_EQ(copy.output, c.output) << c.what << " block " << block;
    }
  }
}

TEST(LineReaderTest, LongestLineIsCopiedOneMoreStops) {
  const std::string longest(kMaxLineBytes, 'x');
  for (size_t block : {7, 4096, 262144}) {
    Copy ok = CopyThrough("a\r\n" + longest + "\r\nb", block);
    EXPECT_TRUE(ok.status.ok());
    ASSERT_EQ(ok.lines.size(), 3u);
    EXPECT_EQ(ok.lines[1], longest);

    // The longest line must also pass when the end of the data, not a carriage return, ends it.
    Copy at_end = CopyThrough(longest, block);
    EXPECT_TRUE(at_end.status.ok());
    EXPECT_EQ(at_end.output, longest + "\r\n");

    Copy too_long = CopyThrough("a\r\n" + longest + "y\r\nb\r\n", block);
    EXPECT_EQ(too_long.status.number(), kLineTooLong) << block;
    // Only the line "a" was read before the failure; no part of the overlong line is handed out.
    EXPECT_EQ(too_long.lines.size(), 1u);

    // A line feed counts as a byte of the line; a dropped NUL does not.
    Copy with_lf = CopyThrough(longest + "\n\r\n", block);
    EXPECT_EQ(with_lf.status.number(), kLineTooLong) << block;
    Copy with_nul = CopyThrough(longest + "\0\r\n"s, block);
    EXPECT_TRUE(with_nul.status.ok()) << block;
  }
}

TEST(LineReaderTest, ReadFailureIsReported) {
  platform::FaultyFileSystem fs(platform::RealFileSystem());
  fs.FailOp(platform::FsOp::kRead, "in", 1, EIO);
  // The first block of 4 bytes holds AB and its line end, so that line is complete before the next
  // read fails.
  Copy copy = CopyThrough("AB\r\nCD\r\n", 4, &fs);
  EXPECT_TRUE(copy.status.Is(EIO));
  EXPECT_EQ(copy.lines, std::vector<std::string>{"AB"});
}

TEST(TrimmedLengthTest, OnlyBlanksAtTheEnd) {
  EXPECT_EQ(TrimmedLength(""), 0u);
  EXPECT_EQ(TrimmedLength("   "), 0u);
  EXPECT_EQ(TrimmedLength(" a "), 2u);
  // Without the tabs argument a tab counts as data, so only the space after it goes.
  EXPECT_EQ(TrimmedLength("a\t "), 2u);
  // The byte 0xA0 is not a blank here, and it protects the space before it.
  EXPECT_EQ(TrimmedLength("a \xa0"), 3u);
}

}  // namespace
}  // namespace spaces
