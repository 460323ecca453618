// Closes the terminal under a program, as a user who closes a terminal
// window does: an interactive shell runs on a pseudo-terminal of its own
// and a command line is typed into it; once a file shows that the program
// got going, the terminal's master side is closed. The kernel then sends
// the shell SIGHUP, the shell passes one on to its foreground job and
// exits, and the kernel sends the job another.
//
//   pty_hangup WATCH TEXT LINE SHELL [SHELL-ARGS...]
//       starts SHELL SHELL-ARGS (say "bash --norc --noprofile -i") with the
//       pseudo-terminal as its controlling terminal and standard files, types
//       LINE, waits until the file WATCH holds TEXT, closes the terminal and
//       waits for the shell to end. Exit 0 when all of that happened within
//       60 s, else 1 with a message on stderr (and what the terminal showed).
//   pty_hangup --status FILE PROGRAM [ARGS...]
//       runs PROGRAM in the foreground job it is part of, survives the
//       hang-ups itself and writes how PROGRAM ended ("exit N" or
//       "signal N") to FILE, whole.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(60);

std::string ReadText(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Usage() {
  std::fputs("usage: pty_hangup WATCH TEXT LINE SHELL [SHELL-ARGS...]\n"
             "       pty_hangup --status FILE PROGRAM [ARGS...]\n",
             stderr);
  return 2;
}

void DefaultDisposition(int signal) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

int RunAndRecord(const char* file, char** argv) {
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    execvp(argv[0], argv);
    _exit(127);
  }
  // The hang-ups reach the whole job: this process outlives them to tell
  // how the program ended.
  for (int signal : {SIGHUP, SIGINT, SIGTERM, SIGTTOU, SIGTTIN}) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(signal, &ignore, nullptr);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return 1;
  const std::string text = WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                             : "signal " + std::to_string(WTERMSIG(status));
  const std::string work = std::string(file) + ".tmp";
  {
    std::ofstream out(work, std::ios::binary | std::ios::trunc);
    out << text << "\n";
    if (!out.flush()) return 1;
  }
  return std::rename(work.c_str(), file) == 0 ? 0 : 1;
}

int HangUp(const char* watch, const char* text, const char* line, char** shellArgv) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::perror("pty_hangup: no pseudo-terminal");
    return 1;
  }
  const char* slaveName = ptsname(master);
  if (!slaveName) return 1;
  const std::string slavePath = slaveName;
  const pid_t shell = fork();
  if (shell < 0) return 1;
  if (shell == 0) {
    // A session of its own, whose controlling terminal is the new one, and
    // the dispositions and mask a terminal's shell starts with.
    setsid();
    const int slave = open(slavePath.c_str(), O_RDWR);
    if (slave < 0) _exit(126);
    for (int signal : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD})
      DefaultDisposition(signal);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) close(slave);
    setenv("TERM", "dumb", 1);
    setenv("PS1", "$ ", 1);
    execvp(shellArgv[0], shellArgv);
    _exit(127);
  }
  const Clock::time_point end = Clock::now() + kDeadline;
  std::string shown;
  const std::string typed = std::string(line) + "\n";
  bool written = write(master, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size());
  bool seen = false;
  while (written && !seen && Clock::now() < end) {
    // What the terminal shows is read as it comes, so the shell never
    // waits on a full terminal.
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0 && shown.size() < (1u << 16)) shown.append(buffer, static_cast<size_t>(n));
      if (n <= 0 && errno != EINTR && errno != EAGAIN) break;
    }
    seen = ReadText(watch).find(text) != std::string::npos;
  }
  if (!seen) std::fprintf(stderr, "pty_hangup: %s never showed \"%s\"; the terminal showed:\n%s\n", watch, text,
                          shown.c_str());
  // The terminal is closed.
  close(master);
  int status = 0;
  bool ended = false;
  while (!ended && Clock::now() < end) {
    ended = waitpid(shell, &status, WNOHANG) == shell;
    if (!ended) usleep(10000);
  }
  if (!ended) {
    std::fprintf(stderr, "pty_hangup: the shell did not end once its terminal was closed\n");
    kill(shell, SIGKILL);
    waitpid(shell, &status, 0);
    return 1;
  }
  return seen ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--status") == 0) return RunAndRecord(argv[2], argv + 3);
  if (argc < 5) return Usage();
  return HangUp(argv[1], argv[2], argv[3], argv + 4);
}
