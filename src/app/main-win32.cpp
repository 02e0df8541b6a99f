// The program on Windows: the wide command line, and a console window kept open.
#include <string>
#include <vector>

#include "console.h"
#include "messages.h"
#include "run.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide text is UTF-16");

// The wide command line, split by the runtime.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::u16string> arguments;
  for (int i = 1; i < argc; ++i) {
    const auto* argument = reinterpret_cast<const char16_t*>(argv[i]);
    arguments.emplace_back(argument);
  }
  std::u16string program = argc > 0 ? reinterpret_cast<const char16_t*>(argv[0]) : u"quennet";
  int status = quennet::Run(program, arguments);
  // Started by a drop on the exe or from Send To, the console closes with
  // quennet: it waits there until the record has been read.
  quennet::WaitForEnterInOwnConsole(quennet::Say(quennet::Message::kPressEnterToClose));
  return status;
}
