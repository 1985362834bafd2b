#include "spaces/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/faulty_file_system.h"
#include "platform/file_system.h"
#include "spaces/temp_dir.h"

namespace spaces {
namespace {

using namespace std::string_literals;

struct Copy {
  std::string output;        // trimmed lines, each with CR LF
  std::vector<std::string> lines;  // as read, untrimmed
  int status = 0;            // 0, kLineTooLong or -errno
};

// Copies `input` as the trimmer does, reading in blocks of `block` bytes.
Copy CopyThrough(const std::string& input, size_t block,
                 platform::FileSystem* fs = platform::RealFileSystem()) {
  TempDir dir;
  dir.Write("in", input);
  Copy copy;
  int fd = fs->Open(dir.File("in"), O_RDONLY);
  EXPECT_GE(fd, 0);
  std::vector<char> buffer(block);
  std::vector<char> store(kMaxLineBytes);
  LineReader reader(fs, fd, buffer.data(), block, store.data());
  for (;;) {
    bool at_end = false;
    int rc = reader.AtEnd(&at_end);
    if (rc == 0) {
      bool again = false;
      rc = reader.AtEnd(&again);
      EXPECT_EQ(again, at_end) << "asking twice gives the same answer";
    }
    if (rc != 0) {
      copy.status = rc;
      break;
    }
    if (at_end) break;
    std::string_view line;
    rc = reader.ReadLine(&line);
    if (rc != 0) {
      copy.status = rc;
      break;
    }
    copy.lines.emplace_back(line);
    copy.output.append(line.substr(0, TrimmedLength(line)));
    copy.output += "\r\n";
  }
  fs->Close(fd);
  return copy;
}

TEST(LineReaderTest, LineRulesAndTrimming) {
  struct Case {
    const char* what;
    std::string input;
    std::string output;
  } cases[] = {
      {"empty file", "", ""},
      {"0x1A first", "\x1a" "AB\r\n", ""},
      {"last line without line end", "A\r\nB", "A\r\nB\r\n"},
      {"ends in CR LF: no extra line", "A\r\nB\r\n", "A\r\nB\r\n"},
      {"lone CR ends a line", "A\rB\r", "A\r\nB\r\n"},
      {"A CR CR LF B", "A\r\r\nB", "A\r\n\r\nB\r\n"},
      {"line feeds only are one line", "A\nB\n", "A\nB\n\r\n"},
      {"CR after LF is data", "A\n\rB\r\n", "A\n\rB\r\n"},
      {"LF LF CR stays data", "A\n\n\rB\r", "A\n\n\rB\r\n"},
      {"NUL after LF drops and returns to plain", "A\n\0\rB"s,
       "A\n\r\nB\r\n"},
      {"tab at the end stops trimming", "AB  \t\r\n", "AB  \t\r\n"},
      {"trailing blanks go", "AB   \r\n", "AB\r\n"},
      {"leading and inner blanks stay", "  A  B  \r\n", "  A  B\r\n"},
      {"blanks only", "     \r\n", "\r\n"},
      {"LF at the end is kept", "AB \n", "AB \n\r\n"},
      {"CR LF after a line feed is data then a line feed",
       "AB \n\r\nC", "AB \n\r\nC\r\n"},
      {"NUL bytes are dropped", "A\0B\0\0C\r\n\0"s, "ABC\r\n\r\n"},
      {"NUL-only line is an empty line", "\0\0\r\nX"s, "\r\nX\r\n"},
      {"bytes after 0x1A never copied", "A\r\nB\x1a" "C\r\nD\r\n",
       "A\r\nB\r\n"},
      {"0x1A after CR", "A\r\x1a" "B", "A\r\n"},
      {"0x1A after CR LF", "A\r\n\x1a\r\n", "A\r\n"},
      {"0x1A after LF", "A\n\x1a", "A\n\r\n"},
      {"high and control bytes kept", "\x82\xff\x01\x1b\x7f \r\n",
       "\x82\xff\x01\x1b\x7f\r\n"},
      {"only a CR", "\r", "\r\n"},
      {"LF after CR LF starts a line", "A\r\n\nB\r\n", "A\r\n\nB\r\n"},
  };
  for (const Case& c : cases) {
    for (size_t block : {1, 2, 3, 5, 16, 17, 262144}) {
      Copy copy = CopyThrough(c.input, block);
      EXPECT_EQ(copy.status, 0) << c.what << " block " << block;
      EXPECT_EQ(copy.output, c.output) << c.what << " block " << block;
    }
  }
}

TEST(LineReaderTest, LongestLineIsCopiedOneMoreStops) {
  const std::string longest(kMaxLineBytes, 'x');
  for (size_t block : {7, 4096, 262144}) {
    Copy ok = CopyThrough("a\r\n" + longest + "\r\nb", block);
    EXPECT_EQ(ok.status, 0);
    ASSERT_EQ(ok.lines.size(), 3u);
    EXPECT_EQ(ok.lines[1], longest);

    Copy at_end = CopyThrough(longest, block);
    EXPECT_EQ(at_end.status, 0);
    EXPECT_EQ(at_end.output, longest + "\r\n");

    Copy too_long = CopyThrough("a\r\n" + longest + "y\r\nb\r\n", block);
    EXPECT_EQ(too_long.status, LineReader::kLineTooLong) << block;
    EXPECT_EQ(too_long.lines.size(), 1u);

    // A line feed counts as a byte of the line; a dropped NUL does not.
    Copy with_lf = CopyThrough(longest + "\n\r\n", block);
    EXPECT_EQ(with_lf.status, LineReader::kLineTooLong) << block;
    Copy with_nul = CopyThrough(longest + "\0\r\n"s, block);
    EXPECT_EQ(with_nul.status, 0) << block;
  }
}

TEST(LineReaderTest, ReadFailureIsReported) {
  platform::FaultyFileSystem fs(platform::RealFileSystem());
  fs.FailOp(platform::FsOp::kRead, "in", 1, EIO);
  Copy copy = CopyThrough("AB\r\nCD\r\n", 4, &fs);
  EXPECT_EQ(copy.status, -EIO);
  EXPECT_EQ(copy.lines, std::vector<std::string>{"AB"});
}

TEST(TrimmedLengthTest, OnlyBlanksAtTheEnd) {
  EXPECT_EQ(TrimmedLength(""), 0u);
  EXPECT_EQ(TrimmedLength("   "), 0u);
  EXPECT_EQ(TrimmedLength(" a "), 2u);
  EXPECT_EQ(TrimmedLength("a\t "), 2u);
  EXPECT_EQ(TrimmedLength("a \xa0"), 3u);
}

}  // namespace
}  // namespace spaces
