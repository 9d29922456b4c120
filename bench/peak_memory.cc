// Runs a program to its end and writes the most memory it had resident at
// once, in KiB, to a file: what process_bench reports as peak_KiB. The
// program is forked from this small process rather than spawned by the
// benchmark itself, since a process started from the benchmark's own
// memory (posix_spawn, fork) counts the benchmark's peak as its own.
//
//   peak_memory OUT PROGRAM [ARG...]     (exits with PROGRAM's status)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return 1;
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr || std::fprintf(out, "%ld\n", usage.ru_maxrss) < 0 ||
      std::fclose(out) != 0) {
    return 1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
