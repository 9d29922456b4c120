/*
 * Runs the program by fork and exec with its standard output on a pipe whose read end the parent
 * keeps. Only Output drains that pipe, so a program that writes more than it holds needs Output
 * called before Wait. Whichever of Wait and the destructor sees the end reaps the process.
 */
#include "app/testing/program.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

struct TProgram::State {
  pid_t pid = -1;
  int out = -1;
  // Set once the child is reaped: its pid may then be reused, so it must not be signalled again.
  bool ended = false;
  std::string error;
};

TProgram::TProgram(const std::vector<std::string>& args, const std::vector<std::string>& env)
    : state_(std::make_unique<State>()) {
  int out[2];
  if (pipe(out) != 0) {
    state_->error = "no pipe";
    return;
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails: Error stays empty and Wait gives 127.
    _exit(127);
  }
  // While the parent held a write end, Output would never see end of file.
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    state_->error = "fork failed";
    return;
  }
  state_->pid = pid;
  state_->out = out[0];
}

TProgram::~TProgram() {
  if (state_->pid > 0 && !state_->ended) {
    kill(state_->pid, SIGKILL);
    waitpid(state_->pid, nullptr, 0);
  }
  if (state_->out >= 0) close(state_->out);
}

const std::string& TProgram::Error() const { return state_->error; }

int TProgram::Wait(int seconds) {
  State& s = *state_;
  if (s.pid <= 0 || s.ended) return -1;
  // 50 polls of 20 ms make a second, so 30 seconds is 1500 polls.
  for (int waited = 0; waited < seconds * 50; ++waited) {
    int status;
    if (waitpid(s.pid, &status, WNOHANG) == s.pid) {
      s.ended = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(s.pid, SIGKILL);
  waitpid(s.pid, nullptr, 0);
  s.ended = true;
  return -1;
}

std::string TProgram::Output() {
  std::string text;
  if (state_->out < 0) return text;
  char buf[4096];
  for (ssize_t n; (n = read(state_->out, buf, sizeof buf)) > 0;) text.append(buf, n);
  close(state_->out);
  state_->out = -1;
  return text;
}
