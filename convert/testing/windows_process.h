// A program run as a process of its own on Windows, for tests (Windows
// builds only): started with CreateProcessW, its standard output and error
// read through pipes while it runs, its exit code once it ends.
#ifndef WZC_CONVERT_TESTING_WINDOWS_PROCESS_H_
#define WZC_CONVERT_TESTING_WINDOWS_PROCESS_H_

#include <memory>
#include <string>
#include <vector>

namespace flash::testing {

// The full path of a program beside this test program, as "wav2flash.exe".
std::string ProgramBesideThisOne(const std::string& name);

// The command line that hands `args` to a program unchanged, quoted as
// CommandLineToArgvW and the C runtime split it.
std::wstring CommandLine(const std::vector<std::wstring>& args);

class Process {
 public:
  enum class Output {
    kPipe,        // read by the test
    kNone,        // no standard output at all
    kBrokenPipe,  // a pipe whose reading end is closed already
    kConsole,     // this process's console (CONOUT$), which it must have
    kFile,        // the file or device out_file, such as "NUL"
  };
  struct Options {
    std::string cwd;  // "" for this process's own
    Output out = Output::kPipe;
    std::string out_file;  // for kFile: made empty when it is a file
    bool input = false;  // a pipe as standard input, until CloseInput
    // Standard error on this process's console (which it must have) rather
    // than a pipe: err() is then empty, and the console shows it.
    bool err_on_console = false;
  };

  // Starts args[0] (UTF-8 names) with the arguments after it.
  explicit Process(const std::vector<std::string>& args)
      : Process(args, Options()) {}
  Process(const std::vector<std::string>& args, const Options& options);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // "" once started, else why not.
  const std::string& error() const;
  void CloseInput();
  // Ends it from outside at once, as the task manager does (exit code 9).
  void Kill();
  // The process's handle (a HANDLE), to wait for it, until Wait.
  void* handle() const;
  // Waits for the end; the exit code, and all it wrote.
  int Wait();
  const std::string& out() const;
  const std::string& err() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace flash::testing

#endif  // WZC_CONVERT_TESTING_WINDOWS_PROCESS_H_
