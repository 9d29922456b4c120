// The folder the benchmarks write their files to: $WZC_BENCH_DIR, else
// wzc-bench in the system's temporary folder; made on first use.
#ifndef WZC_BENCH_BENCH_FOLDER_H_
#define WZC_BENCH_BENCH_FOLDER_H_

#include <cstdlib>
#include <filesystem>

inline std::filesystem::path Folder() {
  static const std::filesystem::path dir = [] {
    const char* env = std::getenv("WZC_BENCH_DIR");
    std::filesystem::path d =
        env != nullptr ? std::filesystem::path(env)
                       : std::filesystem::temp_directory_path() / "wzc-bench";
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

#endif  // WZC_BENCH_BENCH_FOLDER_H_
