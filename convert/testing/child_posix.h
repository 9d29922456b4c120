// A test's step run in a child process of its own, for what must not bind
// the test runner itself (a resource limit, a seccomp filter, a signal's
// action). POSIX only.
#ifndef WZC_CONVERT_TESTING_CHILD_POSIX_H_
#define WZC_CONVERT_TESTING_CHILD_POSIX_H_

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace flash::testing {

// Runs `test` in a child process and returns what it returns ("" when it
// could not tell).
inline std::string InChild(const std::function<std::string()>& test) {
  int report[2];
  if (pipe(report) != 0) return "no pipe";
  pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    std::string result = test();
    (void)!write(report[1], result.data(), result.size());
    _exit(0);
  }
  close(report[1]);
  std::string result;
  char buf[512];
  for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;) result.append(buf, n);
  close(report[0]);
  waitpid(child, nullptr, 0);
  return result;
}

}  // namespace flash::testing

#endif  // WZC_CONVERT_TESTING_CHILD_POSIX_H_
