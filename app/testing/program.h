// A program started as a process of its own, for the tests of the entry:
// its standard output read through a pipe, its exit status once it ends.
// One implementation per platform (fork and exec, CreateProcessW).
#ifndef WZC_APP_TESTING_PROGRAM_H_
#define WZC_APP_TESTING_PROGRAM_H_

#include <memory>
#include <string>
#include <vector>

class TProgram {
 public:
  // Starts args[0] with the arguments after it (UTF-8 on Windows), with
  // the variables "NAME=value" of `env` added to this process's. On
  // Windows a bare name in args[0] is that of a program beside this one.
  explicit TProgram(const std::vector<std::string>& args,
                    const std::vector<std::string>& env = {});
  // Ends the program if it still runs.
  ~TProgram();
  TProgram(const TProgram&) = delete;
  TProgram& operator=(const TProgram&) = delete;

  // "" once started, else why not.
  const std::string& Error() const;
  // Waits for the end at most `seconds`: the exit status, or -1 when the
  // program had to be ended or did not exit normally.
  int Wait(int seconds = 30);
  // Everything it wrote to standard output; waits until it closes it.
  std::string Output();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

#endif  // WZC_APP_TESTING_PROGRAM_H_
