// For tests that run the trimmer with its output written both ways: on the
// program's thread, and by the writer thread.
#ifndef SPACES_OUTPUT_WRITES_TESTUTIL_H_
#define SPACES_OUTPUT_WRITES_TESTUTIL_H_

#include <cstddef>
#include <ostream>
#include <string>

#include "spaces/trimmer.h"

namespace spaces {

struct OutputWritesCase {
  const char* name;
  OutputWrites writes;
  size_t writer_block_bytes;  // 0: the writer's own
  bool writer_in_step;

  void ApplyTo(TrimmerEnv* env) const {
    env->output_writes = writes;
    env->writer_block_bytes = writer_block_bytes;
    env->writer_in_step = writer_in_step;
  }
};

// How GoogleTest prints a case: by its name.
inline void PrintTo(const OutputWritesCase& c, std::ostream* os) {
  *os << c.name;
}

// For INSTANTIATE_TEST_SUITE_P: the case's name.
struct OutputWritesName {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return info.param.name;
  }
};

}  // namespace spaces

#endif  // SPACES_OUTPUT_WRITES_TESTUTIL_H_
