#include "velmoran/sort/line_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/interrupt.h"
#include "platform/temp_dir_testutil.h"

namespace velmoran {
namespace {

// Lines from memory, handed out in pieces of at most `piece` bytes.
class MemorySource : public LineSource {
 public:
  MemorySource(std::vector<std::string> lines, size_t piece = 1000)
      : lines_(std::move(lines)), piece_(piece) {}
  platform::Status Open(const std::string&) override {
    open_ = true;
    return {};
  }
  platform::Status Next(std::string_view* piece, bool* line_end,
                        bool* at_end) override {
    *at_end = line_ == lines_.size();
    if (*at_end) return {};
    const std::string& l = lines_[line_];
    const size_t n = std::min(piece_, l.size() - at_);
    *piece = std::string_view(l).substr(at_, n);
    at_ += n;
    *line_end = at_ == l.size();
    if (*line_end) {
      ++line_;
      at_ = 0;
    }
    return {};
  }
  platform::Status Close() override {
    open_ = false;
    return {};
  }
  platform::Status CloseAfterFailure() override { return Close(); }
  bool open() const { return open_; }

 private:
  std::vector<std::string> lines_;
  size_t piece_;
  size_t line_ = 0, at_ = 0;
  bool open_ = false;
};

// Lines into memory; many at once (PutLines) as a file of LF lines takes
// them.
class MemorySink : public LineSink {
 public:
  platform::Status Open(const std::string&) override {
    opened = true;
    return {};
  }
  platform::Status Put(std::string_view bytes, bool line_end) override {
    current_ += bytes;
    if (line_end) {
      lines.push_back(current_);
      current_.clear();
    }
    return {};
  }
  bool TakesLfLines() const override { return true; }
  platform::Status Close() override {
    closed = true;
    return {};
  }
  platform::Status CloseAfterFailure() override {
    failed = true;
    return {};
  }
  std::vector<std::string> lines;
  bool opened = false;
  bool closed = false;  // complete: what it holds may be shown
  bool failed = false;

 private:
  std::string current_;
};

std::string Fold(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return s;
}

// What the sort must give: a stable sort by the bytes (folded with
// `fold`), turned round with `descending`, the first of equal lines alone
// with `unique`.
std::vector<std::string> Expected(std::vector<std::string> lines,
                                  const LineOrder& order, bool unique) {
  auto key = [&](const std::string& s) { return order.fold ? Fold(s) : s; };
  std::stable_sort(
      lines.begin(), lines.end(), [&](const auto& a, const auto& b) {
        return order.descending ? key(b) < key(a) : key(a) < key(b);
      });
  if (unique) {
    auto end = std::unique(lines.begin(), lines.end(),
                           [&](auto& a, auto& b) { return key(a) == key(b); });
    lines.erase(end, lines.end());
  }
  return lines;
}

// Lines with long shared starts: some longer than what is held in
// memory, equal there and apart only far behind; repeats; case.
std::vector<std::string> Corpus(int n, unsigned seed) {
  std::mt19937 rng(seed);
  const std::string starts[] = {"",
                                "abc",
                                "ABC",
                                "abD",
                                std::string(kHeldLineBytes, 'q'),
                                std::string(kHeldLineBytes - 3, 'q')};
  std::vector<std::string> lines;
  for (int i = 0; i < n; ++i) {
    std::string l = starts[rng() % 6];
    const size_t len = rng() % 10 == 0 ? 3000 + rng() % 9000 : rng() % 30;
    for (size_t j = 0; j < len; ++j) l += "aAbB \x01\xff"[rng() % 7];
    lines.push_back(l);
    if (rng() % 8 == 0) lines.push_back(l);
  }
  return lines;
}

struct Case {
  LineOrder order;
  bool unique;
  size_t budget;
};

class LineSortTest : public ::testing::TestWithParam<Case> {};

TEST_P(LineSortTest, GivesTheStableSortOfTheBytes) {
  const Case& c = GetParam();
  platform::TempDir dir;
  std::vector<std::string> all = Corpus(3000, 7);
  const size_t half = all.size() / 2;
  MemorySource a({all.begin(), all.begin() + half}, 700);
  MemorySource b({all.begin() + half, all.end()}, 5000);
  MemorySink sink;
  LineSortRequest request;
  request.sources = {&a, &b};
  request.sink = &sink;
  request.order = c.order;
  request.unique = c.unique;
  LineSortEnvironment env{
      platform::RealFileSystem(), dir.path() + "/", c.budget, 4, {}};
  LineSortResult r = SortLines(request, env);
  ASSERT_EQ(r.end, SortEnd::kCompleted) << r.error_number;
  EXPECT_EQ(sink.lines, Expected(all, c.order, c.unique));
  EXPECT_EQ(dir.List(), "");  // the work files were unnamed
}

INSTANTIATE_TEST_SUITE_P(
    Orders, LineSortTest,
    ::testing::Values(
        Case{{}, false, size_t{64} << 20},
        Case{{.descending = true}, false, size_t{64} << 20},
        Case{{}, true, size_t{64} << 20},
        Case{{.fold = true}, false, size_t{64} << 20},
        Case{{.fold = true}, true, size_t{64} << 20},
        Case{{.descending = true, .fold = true}, true, size_t{64} << 20},
        // Within a small budget: runs, merged in passes.
        Case{{}, false, size_t{1} << 20},
        Case{{.fold = true}, true, size_t{1} << 20},
        Case{{.descending = true}, true, size_t{1} << 20}));

TEST(LineSortCheckTest, FindsTheFirstDisorder) {
  struct Row {
    std::vector<std::string> lines;
    bool unique;
    bool disorder;
    uint64_t line;
  };
  const std::string lng(kHeldLineBytes + 100, 'x');
  const Row rows[] = {
      {{"a", "b", "b", "c"}, false, false, 0},
      {{"a", "b", "b", "c"}, true, true, 3},
      {{"a", "c", "b"}, false, true, 3},
      {{lng + "b", lng + "a"}, false, true, 2},
      {{lng, lng + "a"}, true, false, 0},
      {{"ab", "a"}, false, true, 2},
  };
  platform::TempDir dir;
  for (const Row& row : rows) {
    MemorySource source(row.lines, 300);
    LineSortRequest request;
    request.sources = {&source};
    request.unique = row.unique;
    request.mode = LineMode::kCheck;
    LineSortEnvironment env{
        platform::RealFileSystem(), dir.path() + "/", size_t{4} << 20, 1, {}};
    LineSortResult r = SortLines(request, env);
    EXPECT_EQ(r.disorder, row.disorder) << row.lines[0].substr(0, 5);
    if (row.disorder) {
      EXPECT_EQ(r.line, row.line);
      EXPECT_EQ(r.text, row.lines[row.line - 1]);
    } else {
      EXPECT_EQ(r.end, SortEnd::kCompleted);
    }
  }
}

TEST(LineSortMergeTest, MergesInputsInOrderAndRefusesOneOutOfOrder) {
  platform::TempDir dir;
  LineSortEnvironment env{
      platform::RealFileSystem(), dir.path() + "/", size_t{1} << 20, 2, {}};
  {
    MemorySource a({"a", "c", "e"}), b({"b", "c", "d"});
    MemorySink sink;
    LineSortRequest request{{&a, &b}, &sink, {}, false, LineMode::kMerge};
    ASSERT_EQ(SortLines(request, env).end, SortEnd::kCompleted);
    EXPECT_EQ(sink.lines,
              (std::vector<std::string>{"a", "b", "c", "c", "d", "e"}));
  }
  MemorySource a({"a", "c"}), b({"b", "d", "c"});
  MemorySink sink;
  LineSortRequest request{{&a, &b}, &sink, {}, false, LineMode::kMerge};
  LineSortResult r = SortLines(request, env);
  EXPECT_EQ(r.end, SortEnd::kFailed);
  EXPECT_TRUE(r.disorder);
  EXPECT_EQ(r.source, 1u);
  EXPECT_EQ(r.line, 3u);
  // Lines were put, but the sink was never told that they are complete.
  EXPECT_FALSE(sink.closed);
  EXPECT_TRUE(sink.failed);
  EXPECT_FALSE(b.open());
}

// A sink during whose `at`-th write (0: its close) an interrupt comes, as a
// signal would set it.
class InterruptingSink : public MemorySink {
 public:
  explicit InterruptingSink(size_t at) : at_(at) {}
  platform::Status Put(std::string_view bytes, bool line_end) override {
    if (++puts_ == at_) platform::SetInterruptPending();
    return MemorySink::Put(bytes, line_end);
  }
  bool TakesLfLines() const override { return false; }
  platform::Status Close() override {
    if (at_ == 0) platform::SetInterruptPending();
    return MemorySink::Close();
  }

 private:
  size_t at_;
  size_t puts_ = 0;
};

// An interrupt is acted on after every write of the output and after its
// close, as late in the run as it comes: the sort ends interrupted.
TEST(LineSortTest, AnInterruptWhileTheOutputIsWrittenEndsTheSort) {
  platform::TempDir dir;
  LineSortEnvironment env{
      platform::RealFileSystem(), dir.path() + "/", size_t{1} << 20, 1, {}};
  for (LineMode mode : {LineMode::kSort, LineMode::kMerge}) {
    for (size_t at : {size_t{1}, size_t{500}, size_t{1000}, size_t{0}}) {
      std::vector<std::string> lines;
      for (int i = 0; i < 1000; ++i) lines.push_back(std::to_string(i));
      std::sort(lines.begin(), lines.end());
      MemorySource source(lines);
      InterruptingSink sink(at);
      LineSortRequest request{{&source}, &sink, {}, false, mode};
      const LineSortResult r = SortLines(request, env);
      platform::ClearInterruptPending();
      EXPECT_EQ(r.end, SortEnd::kInterrupted)
          << "mode " << static_cast<int>(mode) << ", write " << at;
    }
  }
}

TEST(LineSortMergeTest, MergesManyInputsAsTheStableSortOfAllWouldOrderThem) {
  platform::TempDir dir;
  const struct {
    LineOrder order;
    bool unique;
  } cases[] = {{{}, false},
               {{}, true},
               {{.fold = true}, true},
               {{.descending = true}, false}};
  for (const auto& c : cases) {
    // Each input in order, long lines and repeats among them, and equal
    // lines across inputs: the earlier input's first.
    std::vector<std::string> all;
    std::vector<std::unique_ptr<MemorySource>> sources;
    LineSortRequest request;
    for (unsigned i = 0; i < 5; ++i) {
      std::vector<std::string> lines =
          Expected(Corpus(400, 11 + i % 3), c.order, false);
      all.insert(all.end(), lines.begin(), lines.end());
      sources.push_back(std::make_unique<MemorySource>(lines, 300 + 700 * i));
      request.sources.push_back(sources.back().get());
    }
    MemorySink sink;
    request.sink = &sink;
    request.order = c.order;
    request.unique = c.unique;
    request.mode = LineMode::kMerge;
    LineSortEnvironment env{
        platform::RealFileSystem(), dir.path() + "/", size_t{1} << 20, 2, {}};
    LineSortResult r = SortLines(request, env);
    ASSERT_EQ(r.end, SortEnd::kCompleted) << r.error_number;
    EXPECT_TRUE(sink.closed);
    EXPECT_EQ(sink.lines, Expected(all, c.order, c.unique));
  }
}

// Many lines, so that the first key bytes are taken two at a time and the
// groups ordered on several threads; most of them start alike, or all.
TEST(LineSortTest, OrdersLargeGenerationsOnOneThreadAndOnMany) {
  std::mt19937 rng(5);
  std::vector<std::string> varied, alike;
  for (int i = 0; i < 90000; ++i) {
    std::string l;
    const size_t len = rng() % 24;
    for (size_t j = 0; j < len; ++j) l += "aAbB zZÿ"[rng() % 9];
    varied.push_back(l);
    alike.push_back("2024-06-01 " + l);
  }
  const LineOrder orders[] = {{}, {.descending = true}, {.fold = true}};
  platform::TempDir dir;
  for (const auto* lines : {&varied, &alike}) {
    for (const LineOrder& order : orders) {
      for (int threads : {1, 4}) {
        MemorySource source(*lines);
        MemorySink sink;
        LineSortRequest request{{&source}, &sink, order, false};
        LineSortEnvironment env{platform::RealFileSystem(),
                                dir.path() + "/",
                                size_t{64} << 20,
                                threads,
                                {}};
        ASSERT_EQ(SortLines(request, env).end, SortEnd::kCompleted);
        EXPECT_EQ(sink.lines, Expected(*lines, order, false))
            << lines->front() << " " << threads;
      }
    }
  }
}

TEST(LineSortTest, PaddedOrderReadsShortLinesAsIfSpacesFollowed) {
  platform::TempDir dir;
  MemorySource a({"ab\x01", "ab", "ab!", "ab  "});
  MemorySink sink;
  LineSortRequest request{{&a}, &sink, {.padded = true}, true};
  LineSortEnvironment env{
      platform::RealFileSystem(), dir.path() + "/", size_t{4} << 20, 1, {}};
  ASSERT_EQ(SortLines(request, env).end, SortEnd::kCompleted);
  // "ab" and "ab  " are equal; the first of them stays.
  EXPECT_EQ(sink.lines, (std::vector<std::string>{"ab\x01", "ab", "ab!"}));
}

}  // namespace
}  // namespace velmoran
