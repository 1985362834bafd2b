// Tag-line files as the lines of the line sort: Linux text, each line every
// byte up to its LF, or tag-line records, each one line.
#ifndef VELMORAN_TEXT_SORT_H_
#define VELMORAN_TEXT_SORT_H_

#include <string>
#include <string_view>

#include "platform/status.h"
#include "velmoran/progress.h"
#include "velmoran/sort/line_sort.h"
#include "velmoran/taglines/tagline_file.h"

namespace velmoran {

// An input file as lines. Every failure carries the error number of the
// file operation. `file` is not owned. A file open for input already is
// read from where it stands. Each line read is told to `progress` when
// one is given (not owned).
class TextSource : public LineSource {
 public:
  TextSource(TaglineFile* file, bool lf_lines, SortProgress* progress = nullptr)
      : file_(file), lf_lines_(lf_lines), progress_(progress) {}
  platform::Status Open(const std::string& work_dir) override;
  platform::Status Next(std::string_view* piece, bool* line_end,
                        bool* at_end) override;
  platform::Status Close() override;
  platform::Status CloseAfterFailure() override;

 private:
  TaglineFile* file_;
  bool lf_lines_;
  SortProgress* progress_;
};

// The output file, opened with the description of the input that is the
// same file when one is (else null), so that the file is replaced only by
// the complete output. Neither file is owned, nor `progress`, told of each
// line written when given.
class TextSink : public LineSink {
 public:
  TextSink(TaglineFile* file, TaglineFile* input, bool lf_lines,
           SortProgress* progress = nullptr)
      : file_(file), input_(input), lf_lines_(lf_lines), progress_(progress) {}
  platform::Status Open(const std::string& work_dir) override;
  platform::Status Put(std::string_view bytes, bool line_end) override;
  bool TakesLfLines() const override { return lf_lines_; }
  platform::Status PutLines(std::string_view bytes, uint64_t lines) override;
  platform::Status Close() override;
  platform::Status CloseAfterFailure() override;

 private:
  TaglineFile* file_;
  TaglineFile* input_;
  bool lf_lines_;
  SortProgress* progress_;
};

}  // namespace velmoran

#endif  // VELMORAN_TEXT_SORT_H_
