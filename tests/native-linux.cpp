// The POSIX side of the test helpers.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "test_util.h"

extern char** environ;

namespace quennet::testing {

const char16_t kSep = u'/';

std::filesystem::path Native(std::u16string_view path) { return std::filesystem::path(U8(path)); }

std::u16string FromNative(const std::filesystem::path& path) { return U16(path.native()); }

bool RunningUnderWine() { return false; }

std::string FolderIdText(const std::u16string& path) {
  struct stat st {};
  return stat(U8(path).c_str(), &st) == 0 ? std::to_string(st.st_ino) : "";
}

std::string Shown(std::u16string_view text) { return U8(text); }

namespace {

std::string ReadAll(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  std::fclose(file);
  return text;
}

bool IsLocaleVariable(const char* entry) {
  return std::strncmp(entry, "LANG=", 5) == 0 || std::strncmp(entry, "LC_", 3) == 0 ||
         std::strncmp(entry, "LANGUAGE=", 9) == 0;
}

// The tests' own environment, set before the first test: in-process runs and
// the runs of quennet read it, never the user's. A state folder of the tests'
// own, for the records quennet keeps where standard output is no file, made
// before the first test and removed after the last, so that no run keeps one
// in the user's own. No locale variable, so that the in-process texts are
// the C locale's, as a child's are in the C.UTF-8 the tests give it; and no
// thread count, which the user may fix for quennet but which would keep each
// pool from being sized as the tests expect.
struct TestEnvironment {
  TestEnvironment() {
    std::vector<std::string> unset = {"QUENNET_THREADS"};
    for (char** e = environ; *e; ++e) {
      if (IsLocaleVariable(*e)) unset.emplace_back(*e, std::strcspn(*e, "="));
    }
    for (const std::string& name : unset) unsetenv(name.c_str());
    char pattern[] = "/tmp/quennet-state-XXXXXX";
    if (mkdtemp(pattern)) {
      state_path = pattern;
      setenv("XDG_STATE_HOME", pattern, 1);
    }
  }
  ~TestEnvironment() {
    std::error_code ignored;
    if (!state_path.empty()) std::filesystem::remove_all(state_path, ignored);
  }
  std::string state_path;
} test_environment;

}  // namespace

bool PutInPlace(const std::u16string& path, StandIn stand_in, std::string& why,
                const std::u16string& target, const std::u16string& moved_to) {
  auto failed = [&](const char* call) {
    why = std::string(call) + ": " + std::strerror(errno);
    ADD_FAILURE() << U8(path) << ": " << why;
    return false;
  };
  std::string here = U8(path);
  // Made while the old folder still lives, so that it cannot get its inode.
  std::string fresh = here + ".new";
  if (stand_in == StandIn::kFolder && mkdir(fresh.c_str(), 0755) != 0) return failed("mkdir");
  struct stat st;
  if (lstat(here.c_str(), &st) == 0) {
    bool gone = moved_to.empty() ? rmdir(here.c_str()) == 0
                                 : rename(here.c_str(), U8(moved_to).c_str()) == 0;
    if (!gone) return failed(moved_to.empty() ? "rmdir" : "rename");
  }
  switch (stand_in) {
    case StandIn::kFile:
      if (!(std::ofstream(here) << "x")) return failed("open");
      return true;
    case StandIn::kLink:
      return symlink(U8(target).c_str(), here.c_str()) == 0 || failed("symlink");
    case StandIn::kFolder:
      return rename(fresh.c_str(), here.c_str()) == 0 || failed("rename");
  }
  return false;
}

void ExecQuennet(const std::string& folder, const std::vector<std::string>& environment,
                 const std::vector<std::string>& options) {
  std::string locale = "LC_ALL=C.UTF-8";
  std::vector<char*> argv = {const_cast<char*>(QUENNET_EXE)};
  for (const std::string& option : options) argv.push_back(const_cast<char*>(option.c_str()));
  argv.push_back(const_cast<char*>(folder.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp = {locale.data()};
  for (const std::string& variable : environment)
    envp.push_back(const_cast<char*>(variable.c_str()));
  // After the test's own, which the first found overrides.
  std::string state = "XDG_STATE_HOME=" + test_environment.state_path;
  envp.push_back(state.data());
  envp.push_back(nullptr);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

std::string MissingLocales(std::initializer_list<const char*> locales) {
  std::string missing;
  for (std::string name : locales) {
    locale_t locale = newlocale(LC_ALL_MASK, name.c_str(), nullptr);
    if (locale) {
      freelocale(locale);
      continue;
    }
    // "ja_JP.EUC-JP" is made from the definition ja_JP and the charmap EUC-JP.
    std::size_t dot = name.find('.');
    std::string made_by = dot == std::string::npos ? "localedef -i " + name + " " + name
                                                   : "localedef -i " + name.substr(0, dot) +
                                                         " -f " + name.substr(dot + 1) + " " + name;
    if (!missing.empty()) missing += "; ";
    missing += "missing locale " + name + ", made by: " + made_by;
  }
  return missing;
}

RunResult RunQuennet(const std::vector<std::u16string>& arguments, const RunOptions& options) {
  std::vector<std::string> words = {QUENNET_EXE};
  // nobody may not be able to reach the build folder (a checkout in a home
  // folder, or in one made by mktemp -d, is below a folder of mode 0700), so
  // it runs a copy in a folder of the test's own, where its tree lies too.
  std::optional<TempFolder> copy;
  if (options.as_nobody) {
    copy.emplace();
    words[0] = U8(*copy / "quennet");
    std::filesystem::copy_file(QUENNET_EXE, words[0]);
    chmod(U8(copy->path()).c_str(), 0755);
    chmod(words[0].c_str(), 0755);
  }
  for (const auto& argument : arguments) words.push_back(U8(argument));
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // The test's own first: the first found of a name is the one read.
  std::vector<std::string> variables = options.environment;
  // nobody keeps its records in a state folder of its own: every run that
  // renames keeps one, and the tests' own is root's alone.
  if (options.as_nobody) {
    std::string state = U8(*copy / "state");
    const passwd* nobody = getpwnam("nobody");
    bool made = mkdir(state.c_str(), 0700) == 0 && nobody &&
                chown(state.c_str(), nobody->pw_uid, static_cast<gid_t>(-1)) == 0;
    EXPECT_TRUE(made) << state << ": " << std::strerror(errno);
    variables.push_back("XDG_STATE_HOME=" + state);
  }
  for (char** e = environ; *e; ++e) {
    if (!IsLocaleVariable(*e)) variables.push_back(*e);
  }
  std::vector<char*> envp;
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  int closed_pipe[2] = {-1, -1};
  if (options.output_to_closed_pipe && pipe(closed_pipe) == 0) close(closed_pipe[0]);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int out_fd = fileno(out);
    if (!options.output_file.empty()) out_fd = open(options.output_file.c_str(), O_WRONLY);
    if (options.output_to_closed_pipe) out_fd = closed_pipe[1];
    int err_fd = fileno(err);
    if (!options.error_file.empty()) err_fd = open(options.error_file.c_str(), O_WRONLY);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    if (!options.input_file.empty()) dup2(open(options.input_file.c_str(), O_RDONLY), 0);
    if (options.closed_stream >= 0) close(options.closed_stream);
    if (options.as_nobody) {
      const passwd* nobody = getpwnam("nobody");
      if (!nobody || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
          setuid(nobody->pw_uid) != 0) {
        _exit(125);
      }
    }
    if (!options.working_folder.empty() && chdir(U8(options.working_folder).c_str()) != 0) {
      _exit(126);
    }
    if (options.processors > 0) {
      cpu_set_t all;
      cpu_set_t some;
      CPU_ZERO(&some);
      sched_getaffinity(0, sizeof all, &all);
      for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < options.processors; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
          CPU_SET(cpu, &some);
          ++taken;
        }
      }
      if (sched_setaffinity(0, sizeof some, &some) != 0) _exit(124);
    }
    if (options.max_address_space_kib > 0) {
      rlim_t bytes = static_cast<rlim_t>(options.max_address_space_kib) * 1024;
      rlimit limit = {bytes, bytes};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(123);
    }
    if (options.max_open_files > 0) {
      rlimit limit = {static_cast<rlim_t>(options.max_open_files),
                      static_cast<rlim_t>(options.max_open_files)};
      setrlimit(RLIMIT_NOFILE, &limit);
      // Close what the test process had open, so the limit is the child's.
      for (int fd = 3; fd < 1024; ++fd) close(fd);
    }
    // As a shell hands down a descriptor it holds: open across the exec.
    for (int i = 0; i < options.inherited_files; ++i) {
      if (open("/dev/null", O_RDONLY) < 0) _exit(123);
    }
    execve(argv[0], argv.data(), envp.data());
    std::fprintf(stderr, "cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  if (closed_pipe[1] >= 0) close(closed_pipe[1]);
  RunResult result;
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadAll(out);
  result.err = ReadAll(err);
  return result;
}

}  // namespace quennet::testing
