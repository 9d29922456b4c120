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
  std::string reason;          // when it cannot be loaded
  std::string other_version;   // when it is of another version
  std::size_t other_size = 0;  // when its table is of another size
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
  loaded.table = entry();
  return loaded;
}

#endif

// The loaded table, if it is of this program's version and size, read in
// that order from the two members that every version has first; else why
// not.
Loaded Checked(Loaded loaded) {
  if (loaded.table == nullptr) {
    if (loaded.reason.empty()) loaded.other_version = "unknown";
    return loaded;
  }
  const WzcPrepareModule& table = *loaded.table;
  loaded.table = nullptr;
  const std::string version = table.version != nullptr ? table.version : "unknown";
  if (version != WZC_PREPARE_MODULE_VERSION) {
    loaded.other_version = version;
  } else if (table.size != sizeof(WzcPrepareModule)) {
    loaded.other_size = table.size;
  } else {
    loaded.table = &table;
  }
  return loaded;
}

const Loaded& Module() {
  static const Loaded loaded = Checked(Load());
  return loaded;
}

}  // namespace

const WzcPrepareModule& PrepareModule(const std::string& flag) {
  const Loaded& m = Module();
  if (m.table != nullptr) return *m.table;
  const std::string module = "the module " + flash::Quoted(m.path);
  const std::string needs = " that " + flash::Quoted(flag) + " needs";
  if (!m.other_version.empty()) {
    throw ModuleError(module + needs + " is of version " + m.other_version +
                      ", not of this wav2flash's " + WZC_PREPARE_MODULE_VERSION +
                      ": install the two together");
  }
  if (m.other_size != 0) {
    throw ModuleError(module + needs + " has a table of " +
                      flash::Grouped(m.other_size) + " bytes, not of the " +
                      flash::Grouped(sizeof(WzcPrepareModule)) +
                      " of this wav2flash: install the two together");
  }
  throw ModuleError("cannot load " + module + needs + ": " + m.reason);
}

}  // namespace wav2flash
