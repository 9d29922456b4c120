#include "cli/prepare_module.h"

#ifndef _WIN32
#include <dlfcn.h>
#include <unistd.h>

#include "cli/installed_file.h"
#endif

#include "convert/text.h"

namespace wav2flash {
namespace {

// The table, or why there is none: the module's path and the reason, the
// option that needs it to be filled in.
struct Loaded {
  const WzcPrepareModule* table = nullptr;
  std::string path;
  std::string reason;       // when it cannot be loaded
  std::string other_build;  // when it is of another build
};

#ifdef _WIN32

Loaded Load() {
  Loaded loaded;
  loaded.table = wzc_prepare_module();
  return loaded;
}

#else

// What dlerror() says, without the file's name that it begins with.
std::string LoaderReason(const std::string& path) {
  const char* said = dlerror();
  std::string reason = said != nullptr ? said : "unknown error";
  if (reason.starts_with(path + ": ")) reason.erase(0, path.size() + 2);
  return reason;
}

Loaded Load() {
  Loaded loaded;
  loaded.path = (ProgramFolder() / WZC_PREPARE_MODULE_PATH).lexically_normal().string();
  Descriptor fd;
  loaded.reason = OpenChecked(loaded.path, "module", fd);
  if (loaded.reason.empty()) loaded.reason = ElfProblem(fd.get(), ElfKind::kModule);
  if (!loaded.reason.empty()) return loaded;
  // Loaded through the descriptor that was checked, whatever stands at its
  // name by now. The descriptor stays open as long as the module, which the
  // loader (and a debugger) knows by this path.
  const std::string checked = "/proc/self/fd/" + std::to_string(fd.get());
  void* handle = dlopen(checked.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    loaded.reason = access("/proc/self/fd", X_OK) == 0
                        ? LoaderReason(checked)
                        : "it is loaded through /proc/self/fd, which cannot be "
                          "reached: mount /proc";
    return loaded;
  }
  fd.release();
  using Entry = const WzcPrepareModule* (*)();
  const auto entry =
      reinterpret_cast<Entry>(dlsym(handle, WZC_PREPARE_MODULE_ENTRY));
  if (entry == nullptr) {
    loaded.reason = LoaderReason(checked);
    return loaded;
  }
  const WzcPrepareModule* table = entry();
  const std::string build = table != nullptr && table->build != nullptr
                                ? table->build
                                : "unknown";
  if (build != WZC_PREPARE_MODULE_BUILD) {
    loaded.other_build = build;
    return loaded;
  }
  loaded.table = table;
  return loaded;
}

#endif

const Loaded& Module() {
  static const Loaded loaded = Load();
  return loaded;
}

}  // namespace

const WzcPrepareModule& PrepareModule(const std::string& flag) {
  const Loaded& m = Module();
  if (m.table != nullptr) return *m.table;
  const std::string module = "the module " + flash::Quoted(m.path);
  const std::string needs = " that " + flash::Quoted(flag) + " needs";
  if (!m.other_build.empty()) {
    throw ModuleError(module + needs + " is of another build of wav2flash (" +
                      m.other_build + "), not of this one (" +
                      WZC_PREPARE_MODULE_BUILD + "): install the two together");
  }
  throw ModuleError("cannot load " + module + needs + ": " + m.reason);
}

}  // namespace wav2flash
