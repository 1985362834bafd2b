// The sort of one tag-line file into another: the two files bound to the
// sort engine as its record source and record sink.
#ifndef VELMORAN_TAGLINE_SORT_H_
#define VELMORAN_TAGLINE_SORT_H_

#include <string>
#include <string_view>

#include "platform/status.h"
#include "velmoran/progress.h"
#include "velmoran/sort/record_io.h"
#include "velmoran/sort/sort.h"
#include "velmoran/taglines/tagline_file.h"

namespace velmoran {

// The input tag-line file as the records of a sort. Every failure carries
// the error number of the file operation (Status::number()). Not owned;
// `file` must outlive the source.
class TaglineSource : public RecordSource {
 public:
  // `progress` (not owned; may be null) is told of every record read.
  explicit TaglineSource(TaglineFile* file, SortProgress* progress = nullptr)
      : file_(file), progress_(progress) {}

  // A file named on the command line that is a stream is copied into
  // `work_dir` first (see TaglineFile::OpenInput). A file open for input
  // already is read from where it stands.
  platform::Status Open(const std::string& work_dir) override;
  // The record read, without its trailing spaces: where it lies in the
  // file's buffer, or in its record area.
  platform::Status Next(std::string_view* record, bool* at_end) override;
  platform::Status Close() override;
  platform::Status CloseAfterFailure() override;

 private:
  TaglineFile* file_;
  SortProgress* progress_;
};

// The output tag-line file as the sink of a sort. It is opened with the
// input's description, so naming the same file replaces it only when the
// sorted records are complete. Neither file is owned.
class TaglineSink : public RecordSink {
 public:
  TaglineSink(TaglineFile* file, TaglineFile* input,
              SortProgress* progress = nullptr)
      : file_(file), input_(input), progress_(progress) {}

  // An unnamed file for the records, when one is needed, goes in
  // `work_dir` if the output's directory takes none.
  platform::Status Open(const std::string& work_dir) override;
  // Writes the line that the record area filled with `record` would give.
  platform::Status Put(std::string_view record) override;
  platform::Status Close() override;
  platform::Status CloseAfterFailure() override;

 private:
  TaglineFile* file_;
  TaglineFile* input_;
  SortProgress* progress_;
};

// The two files and the key of one sort.
struct TaglineSort {
  TaglineFile* input = nullptr;
  TaglineFile* output = nullptr;
  KeyDefinition key;
  // Told how the sort goes, and of its end; none: nothing is told.
  SortProgress* progress = nullptr;
};

// Sorts the records of `files.input` into `files.output` (see Sort). Requires
// both files closed.
SortResult SortTaglines(const TaglineSort& files, const SortEnvironment& env,
                        const SortLimits& limits = {});

}  // namespace velmoran

#endif  // VELMORAN_TAGLINE_SORT_H_
