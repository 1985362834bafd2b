#include "velmoran/named_sort.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <string>
#include <thread>

#include "gtest/gtest.h"

namespace velmoran {
namespace {

std::atomic<bool> g_signalled{false};
void NoteSignal(int) { g_signalled = true; }

// Whether thread `tid` waits in a write(2) now.
bool WaitsInWrite(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  return in >> number && number == SYS_write;
}

TEST(WriteAllToTest, AWriteBrokenOffByASignalGoesOn) {
  struct sigaction note = {};
  note.sa_handler = NoteSignal;  // no SA_RESTART: the write ends with EINTR
  struct sigaction was;
  ASSERT_EQ(::sigaction(SIGUSR1, &note, &was), 0);
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  // The pipe full, so that the write waits before it hands over a byte.
  ASSERT_EQ(::fcntl(p[1], F_SETFL, O_NONBLOCK), 0);
  std::string filled;
  const std::string chunk(4096, 'f');
  for (ssize_t w; (w = ::write(p[1], chunk.data(), chunk.size())) > 0;) {
    filled.append(chunk, 0, static_cast<size_t>(w));
  }
  ASSERT_EQ(::fcntl(p[1], F_SETFL, 0), 0);
  const pid_t writer = static_cast<pid_t>(::syscall(SYS_gettid));
  const pthread_t writer_thread = ::pthread_self();
  std::string read;
  std::thread reader([&] {
    // The signal once the write waits; the pipe drained once it came.
    while (!WaitsInWrite(writer)) std::this_thread::yield();
    ::pthread_kill(writer_thread, SIGUSR1);
    while (!g_signalled) std::this_thread::yield();
    char buf[4096];
    for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;)
      read.append(buf, n);
  });
  const std::string report = "\r\nRun time error number: 024 \r\n";
  const platform::Status rc =
      WriteAllTo(platform::RealFileSystem(), p[1], report);
  ::close(p[1]);
  reader.join();
  ::close(p[0]);
  ::sigaction(SIGUSR1, &was, nullptr);
  EXPECT_TRUE(g_signalled);
  EXPECT_TRUE(rc.ok()) << rc.error();
  ASSERT_EQ(read.size(), filled.size() + report.size());
  EXPECT_EQ(read.substr(filled.size()), report);
}

}  // namespace
}  // namespace velmoran
