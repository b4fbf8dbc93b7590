// qwbench_spawn FD PROGRAM [ARG...]: runs PROGRAM as a child of this small
// process and reports on file descriptor FD, so that the figures belong to
// the program alone and not to whatever started the benchmark (a forked
// interpreter would lend the child its own peak RSS):
//   start <monotonic ns just before fork> <pid>
//   end <wait status> <user us> <system us> <peak RSS in KiB>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

long long Micros(const timeval& t) {
  return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: qwbench_spawn FD PROGRAM [ARG...]\n", stderr);
    return 2;
  }
  int fd = std::atoi(argv[1]);
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    close(fd);
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  dprintf(fd, "start %lld %d\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
          pid);
  int status = 0;
  rusage ru{};
  while (wait4(pid, &status, 0, &ru) < 0) {
    if (errno != EINTR) return 2;
  }
  dprintf(fd, "end %d %lld %lld %ld\n", status, Micros(ru.ru_utime), Micros(ru.ru_stime),
          ru.ru_maxrss);
  close(fd);
  return 0;
}
