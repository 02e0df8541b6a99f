// The Linux side of the interrupts seam: signals, the end they ask for, and
// last words.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <string>

#include "interrupts.h"
#include "linux.h"

namespace quennet {

namespace {

// Read by every worker; a lock-free atomic is safe in a signal handler too.
std::atomic<int> interrupt_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<long long> interrupt_time{0};  // on the monotonic clock, in milliseconds
static_assert(std::atomic<long long>::is_always_lock_free);

// A counter the interrupt adds to, so that a write waiting on a reader
// wakes whichever thread the signal reached. One descriptor, not a pipe's
// two: under a low limit every descriptor is a worker's.
int interrupt_fd = -1;

// The job the interrupt stops. The handler may run on a worker while the
// main thread lets the job go.
StopSlot interrupt_stop;

// How long after an interrupt a write still waits for a reader that is
// merely slow; one nobody reads is then given up.
constexpr long long kWriteGrace = 500;

// How soon after the first a signal is the same request again: timeout
// sends its signal to the process and then to its group at once, and a
// user who means "now" presses a key again no sooner than this.
constexpr long long kSameRequest = 200;

// The line a second interrupt writes before it ends the process.
std::string interrupted_words;

long long NowMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Writes all of `bytes` to standard error, as a signal handler may.
void WriteToStandardError(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(STDERR_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

extern "C" void NoteInterrupt(int signal) {
  int saved_errno = errno;
  int none = 0;
  long long now = NowMilliseconds();
  // The time first: a writer that sees the interrupt must see its time.
  if (interrupt_signal.load() == 0) interrupt_time.store(now);
  if (!interrupt_signal.compare_exchange_strong(none, signal)) {
    if (now - interrupt_time.load() < kSameRequest) {
      errno = saved_errno;
      return;
    }
    // A second interrupt: the user will not wait for the first to be
    // handled. Every rename made has its line in the record already. The
    // signal is blocked in its own handler, so it strikes as soon as the
    // handler returns.
    WriteToStandardError(interrupted_words);
    std::signal(signal, SIG_DFL);
    raise(signal);
  }
  interrupt_stop.Stop();
  if (interrupt_fd >= 0) {
    std::uint64_t one = 1;
    ssize_t ignored = write(interrupt_fd, &one, sizeof one);
    (void)ignored;
  }
  errno = saved_errno;
}

}  // namespace

bool WaitWritable(int fd) {
  for (;;) {
    bool interrupted = interrupt_signal.load() != 0;
    int timeout = -1;
    if (interrupted) {
      long long left = interrupt_time.load() + kWriteGrace - NowMilliseconds();
      timeout = static_cast<int>(std::clamp<long long>(left, 0, kWriteGrace));
    }
    // The counter stays readable once added to: it counts only before.
    pollfd fds[2] = {{fd, POLLOUT, 0}, {interrupt_fd, POLLIN, 0}};
    nfds_t count = interrupted || interrupt_fd < 0 ? 1 : 2;
    int ready = poll(fds, count, timeout);
    if (ready < 0 && errno != EINTR) return true;
    if (ready > 0 && fds[0].revents != 0) return true;
    if (interrupted && timeout == 0) return false;
  }
}

namespace {

std::string last_words;
std::atomic<bool> ending{false};

}  // namespace

void KeepLastWords(std::u16string_view text) { last_words = LocaleBytes(text); }

void KeepInterruptedWords(std::u16string_view text) { interrupted_words = LocaleBytes(text); }

void EndWithLastWords(int status) {
  // Workers that run out together would each say so: one line is enough.
  if (ending.exchange(true)) {
    for (;;) pause();
  }
  WriteToStandardError(last_words);
  _exit(status);
}

void WatchInterrupts(StopToken& stop) {
  interrupt_stop.Hold(stop);
  interrupt_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  struct sigaction action {};
  action.sa_handler = NoteInterrupt;
  sigemptyset(&action.sa_mask);
  // The file calls of the walk and the renames go on across an interrupt;
  // only a write is made to give up, above.
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

void ForgetInterruptStop(StopToken& stop) { interrupt_stop.Forget(stop); }

bool Interrupted() { return interrupt_signal.load(std::memory_order_relaxed) != 0; }

int EndInterrupted() {
  int signal = interrupt_signal.load();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  return 128 + signal;
}

}  // namespace quennet
