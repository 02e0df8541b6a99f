// The process on Windows: console control events as interrupts, the end they
// ask for, and last words when memory is gone.
#include <atomic>
#include <cstdlib>
#include <string>

#include "interrupts.h"
#include "win32.h"

namespace quennet {

namespace {

volatile LONG interrupted = 0;
volatile LONG ending = 0;                   // EndWithLastWords was called
constexpr UINT kControlCExit = 0xC000013A;  // STATUS_CONTROL_C_EXIT
HANDLE main_thread = nullptr;               // the one that writes
StopSlot interrupt_stop;                    // the job the interrupt stops

// Gives up a write that still waits on a reader once the grace after an
// interrupt has run out: one nobody reads would wait for ever, while a
// merely slow reader gets the lines meanwhile. Once the write has failed,
// the run writes no more to standard output.
void GiveUpWaitingWrites() {
  constexpr DWORD kWriteGrace = 500;  // milliseconds
  constexpr DWORD kPatience = 50;     // a console or a file takes far less
  constexpr int kRounds = 10;
  Sleep(kWriteGrace);
  for (int round = 0; round < kRounds; ++round) {
    unsigned before = WriteCallsSoFar();
    Sleep(kPatience);
    // The same write, still in progress.
    if (WriteCallsSoFar() != before || (before & 1) == 0) continue;
    // Wine writes to a host's pipe with a call that nothing cancels: the
    // interrupt then ends the process, without the count of lines lost.
    if (!CancelSynchronousIo(main_thread) && WriteCallsSoFar() == before) {
      TerminateProcess(GetCurrentProcess(), kControlCExit);
    }
  }
}

// How soon after the first an event is the same request again, in
// milliseconds: a user who means "now" presses a key again no sooner.
constexpr ULONGLONG kSameRequest = 200;
std::atomic<ULONGLONG> interrupt_time{0};

std::u16string interrupted_text;
std::string interrupted_bytes;

// Writes `text` to standard error, whole: as it is to a console, else as
// `bytes`, its form in the code page. Nothing is allocated, and nothing is
// left to say a failure with.
void WriteToStandardError(const std::u16string& text, const std::string& bytes) {
  HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode;
  std::size_t done = 0;
  std::error_code ignored;
  if (GetConsoleMode(handle, &mode)) {
    ignored = WriteWhole(std::u16string_view(text), text.size(), done,
                         [&](const char16_t* units, DWORD count, DWORD& written) {
                           return WriteConsoleW(handle, units, count, &written, nullptr);
                         });
  } else {
    ignored = WriteWhole(std::string_view(bytes), bytes.size(), done,
                         [&](const char* data, DWORD count, DWORD& written) {
                           return WriteFile(handle, data, count, &written, nullptr);
                         });
  }
}

BOOL WINAPI NoteInterrupt(DWORD event) {
  ULONGLONG now = GetTickCount64();
  // A second interrupt ends the process at once, whatever it is doing:
  // every rename made has its line in the record already.
  if (InterlockedExchange(&interrupted, 1) != 0) {
    if (now - interrupt_time.load() < kSameRequest) return TRUE;
    WriteToStandardError(interrupted_text, interrupted_bytes);
    TerminateProcess(GetCurrentProcess(), kControlCExit);
  }
  interrupt_time.store(now);
  interrupt_stop.Stop();
  // The run stops after the rename in flight, writes its count and ends the
  // process itself. The handler returns, as some systems hear no further
  // event while one runs.
  GiveUpWaitingWrites();
  // When the console closes, Windows ends the process as soon as this
  // returns: wait instead, well within the few seconds Windows allows.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    Sleep(INFINITE);
  }
  return TRUE;
}

std::u16string last_words_text;
std::string last_words_bytes;

}  // namespace

void WatchInterrupts(StopToken& stop) {
  interrupt_stop.Hold(stop);
  // CancelSynchronousIo asks for this right.
  main_thread = OpenThread(THREAD_TERMINATE, FALSE, GetCurrentThreadId());
  SetConsoleCtrlHandler(NoteInterrupt, TRUE);
}

void StopWatchingInterrupts() { SetConsoleCtrlHandler(NoteInterrupt, FALSE); }

void ForgetInterruptStop(StopToken& stop) { interrupt_stop.Forget(stop); }

bool Interrupted() { return InterlockedCompareExchange(&interrupted, 0, 0) != 0; }

int EndInterrupted() { ExitProcess(kControlCExit); }

void KeepInterruptedWords(std::u16string_view text) {
  interrupted_text.assign(text);
  interrupted_bytes = CodePageBytes(text);
}

void KeepLastWords(std::u16string_view text) {
  last_words_text.assign(text);
  last_words_bytes = CodePageBytes(text);
}

void EndWithLastWords(int status) {
  // Workers that run out at once say it once.
  if (InterlockedExchange(&ending, 1) != 0) Sleep(INFINITE);
  WriteToStandardError(last_words_text, last_words_bytes);
  std::_Exit(status);
}

}  // namespace quennet
