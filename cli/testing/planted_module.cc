// A library that another user could plant where wav2flash looks for its
// module, as the tests offer it: its constructor, which the loader runs
// before anything of the library is asked for, leaves the file
// "planted-module-ran" in the folder that the program runs in.
#include <fcntl.h>
#include <unistd.h>

namespace {

__attribute__((constructor)) void LeaveMarker() {
  const int fd = open("planted-module-ran", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
}

}  // namespace
