// spaces: the trailing-space trimmer. Asks for the names of an input and an
// output text file, then copies the input line by line without the blanks
// at the end of each line, showing the count of lines read.
#include <time.h>
#include <unistd.h>

#include <string_view>

#include "platform/file_system.h"
#include "platform/interrupt.h"
#include "platform/null_screen.h"
#include "platform/stream_keyboard.h"
#include "spaces/run_end.h"
#include "spaces/trimmer.h"

namespace {

void WriteStandardOutput(std::string_view text) {
  platform::WriteAll(platform::RealFileSystem(), STDOUT_FILENO, text.data(),
                     text.size());
}

// The short wait before the closing key is read.
void Pause() {
  struct timespec pause = {0, 250 * 1000 * 1000};
  nanosleep(&pause, nullptr);
}

}  // namespace

int main() {
  platform::InstallInterruptHandlers();
  const bool input_is_terminal = ::isatty(STDIN_FILENO) == 1;
  const bool output_is_terminal = ::isatty(STDOUT_FILENO) == 1;

  platform::NullScreen null_screen;
  platform::StreamKeyboard stream_keys(STDIN_FILENO);

  spaces::TrimmerEnv env;
  env.screen = &null_screen;
  env.keyboard = &stream_keys;
  env.fs = platform::RealFileSystem();
  spaces::RunResult result = spaces::RunTrimmer(env);

  spaces::EndActions end;
  end.write_output = WriteStandardOutput;
  end.pause = Pause;
  end.wait_for_key = [&stream_keys] {
    stream_keys.DiscardTypeAhead();
    stream_keys.ReadKey();
  };
  return spaces::EndRun(result, input_is_terminal && output_is_terminal, end);
}
