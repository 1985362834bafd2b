/*
 * Runs a StreamKeyboard on the read end of a pipe: a test writes bytes, asks for keys, and closes
 * the write end to make the stream end. Keys cut between writes are brought about this way, and
 * read errors through a FaultyFileSystem put in front of the real one. The interrupt flag outlives
 * a test, so the fixture clears it before and after each.
 */
#include "terminal/stream_keyboard.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/faulty_file_system_testutil.h"
#include "platform/interrupt.h"
#include "terminal/keys.h"

namespace terminal {
namespace {

class StreamKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(fds_), 0);
    platform::ClearInterruptPending();
  }
  void TearDown() override {
    CloseWriter();
    close(fds_[0]);
    platform::ClearInterruptPending();
  }
  void Write(const std::string& bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  void CloseWriter() {
    if (fds_[1] >= 0) close(fds_[1]);
    // The -1 lets TearDown call this again after a test has closed the writer; a second close
    // could hit a descriptor that has since reused the number.
    fds_[1] = -1;
  }
  int fds_[2] = {-1, -1};
};

TEST_F(StreamKeyboardTest, KeysThenEndOfInputForEver) {
  StreamKeyboard kb(fds_[0]);
  Write("a\t\r");
  // A pipe reads as ended only when its last writer is closed; with it open, the fourth ReadKey
  // would wait for ever.
  CloseWriter();
  EXPECT_EQ(kb.ReadKey(), 'a');
  EXPECT_EQ(kb.ReadKey(), kTab);
  EXPECT_EQ(kb.ReadKey(), kEnter);
  EXPECT_EQ(kb.ReadKey(), kEndOfInput);
  EXPECT_EQ(kb.ReadKey(), kEndOfInput);
  EXPECT_FALSE(kb.KeyWaiting());
}

TEST_F(StreamKeyboardTest, KeysSplitAcrossReads) {
  StreamKeyboard kb(fds_[0]);
  Write("a\x1b[1;");
  EXPECT_EQ(kb.ReadKey(), 'a');  // the rest of the sequence is not there yet
  EXPECT_FALSE(kb.KeyWaiting());
  Write("5D\xc3");
  EXPECT_EQ(kb.ReadKey(), kCtrlLeft);
  Write("\xa9");
  EXPECT_EQ(kb.ReadKey(), 0x82);
  Write("\x1b");
  CloseWriter();
  EXPECT_EQ(kb.ReadKey(), kEscape);  // a lone ESC at the end of the stream
  EXPECT_EQ(kb.ReadKey(), kEndOfInput);
}

TEST_F(StreamKeyboardTest, GlyphsAreDataAndControlBytesAreKeys) {
  StreamKeyboard kb(fds_[0]);
  // A note, a right arrow and Mars, then the bytes of their glyphs.
  Write("\xe2\x99\xaa\xe2\x86\x92\xe2\x99\x82\r\x1a\x0b");
  CloseWriter();
  // int{} gives the list one element type; a bare kEnter is a Key, and the loop could not deduce a
  // type from Key and int together.
  for (int key : {kGlyphBase + 0x0D, kGlyphBase + 0x1A, kGlyphBase + 0x0B,
                  int{kEnter}, 0x1A, 0x0B, int{kEndOfInput}}) {
    EXPECT_EQ(kb.ReadKey(), key);
  }
}

// Bytes written in pieces, the keys taken as they come after each piece:
// a byte that is no UTF-8 is a key of its own and holds up none after it,
// and an ESC is Escape whatever follows it but a sequence.
TEST_F(StreamKeyboardTest, KeysAsWrittenInPieces) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<int> keys;
  };
  const Case cases[] = {
      {"invalid byte then enter", {"a\xff", "\r"}, {'a', 0xFF, kEnter}},
      {"cut utf8 then tab and ctrl-c",
       {"\xe2\x94", "\t\x03"},
       {0xE2, 0x94, kTab, kCtrlC}},
      {"lead byte alone, then a character", {"\xc3", "\xc3\xa9"}, {0xC3, 0x82}},
      {"lead byte at the end", {"x\xc3"}, {'x', 0xC3}},
      {"escape then a letter later",
       {"xyz\x1b", "abd\r"},
       {'x', 'y', 'z', kEscape, 'a', 'b', 'd', kEnter}},
      {"escape then a sequence later",
       {"\x1b", "[D\x1b", "\x1bOA"},
       {kLeft, kEscape, kUp}},
  };
  for (const Case& c : cases) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    StreamKeyboard kb(fds[0]);
    std::vector<int> keys;
    // After the piece "\xc3" no key is ready; the \xc3 that starts the next piece shows that the
    // first began no character, so 0xC3 and then 0x82 come out.
    for (const std::string& piece : c.pieces) {
      ASSERT_EQ(write(fds[1], piece.data(), piece.size()),
                static_cast<ssize_t>(piece.size()));
      while (kb.KeyWaiting()) keys.push_back(kb.ReadKey());
    }
    close(fds[1]);
    for (int key = kb.ReadKey(); key != kEndOfInput; key = kb.ReadKey()) {
      keys.push_back(key);
    }
    close(fds[0]);
    EXPECT_EQ(keys, c.keys) << c.name;
  }
}

TEST_F(StreamKeyboardTest, KeyWaitingKeepsTheKey) {
  StreamKeyboard kb(fds_[0]);
  EXPECT_FALSE(kb.KeyWaiting());
  Write("xy");
  EXPECT_TRUE(kb.KeyWaiting());
  // The first call has moved both bytes into the decoder and peeked at a copy, so asking again
  // takes nothing away.
  EXPECT_TRUE(kb.KeyWaiting());
  kb.DiscardTypeAhead();  // a script is never thrown away
  EXPECT_EQ(kb.ReadKey(), 'x');
  EXPECT_EQ(kb.ReadKey(), 'y');
}

TEST_F(StreamKeyboardTest, InterruptedReadIsNotRestarted) {
  platform::FaultyFileSystem fs(platform::RealFileSystem());
  fs.FailOp(platform::FsOp::kRead, "", 0, EINTR);
  StreamKeyboard kb(fds_[0], &fs);
  Write("k");
  EXPECT_EQ(kb.ReadKey(), kInterrupted);
  EXPECT_EQ(kb.ReadKey(), 'k');
}

TEST_F(StreamKeyboardTest, PendingInterruptReadsNothing) {
  StreamKeyboard kb(fds_[0]);
  Write("k");
  platform::SetInterruptPending();
  EXPECT_EQ(kb.ReadKey(), kInterrupted);
  // ReadKey reports the flag but does not clear it; while it is set, each call would give
  // kInterrupted.
  platform::ClearInterruptPending();
  EXPECT_EQ(kb.ReadKey(), 'k');
}

TEST_F(StreamKeyboardTest, ReadErrorEndsTheStream) {
  platform::FaultyFileSystem fs(platform::RealFileSystem());
  fs.FailOp(platform::FsOp::kRead, "", 0, EIO);
  StreamKeyboard kb(fds_[0], &fs);
  Write("k");
  EXPECT_EQ(kb.ReadKey(), kEndOfInput);
  // Answered from ended_ with no further read, so the 'k' still in the pipe is not delivered.
  EXPECT_EQ(kb.ReadKey(), kEndOfInput);
}

}  // namespace
}  // namespace terminal
