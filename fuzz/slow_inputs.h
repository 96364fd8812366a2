// Times each input of a fuzz target: one that takes longer than 100 ms is a finding of its
// own. It is written to $FUZZ_SLOW_DIR (when set) as slow-<hash>, and a line is printed.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

constexpr double SLOW_INPUT_MS = 100;

class SlowInputGuard {
 public:
  SlowInputGuard(const uint8_t* data, size_t size)
      : data_(data), size_(size), start_(std::chrono::steady_clock::now()) {}
  ~SlowInputGuard() {
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_)
                    .count();
    if (ms <= SLOW_INPUT_MS) return;
    uint64_t hash = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size_; ++i) hash = (hash ^ data_[i]) * 0x100000001b3ull;
    char name[40];
    std::snprintf(name, sizeof name, "slow-%016llx", static_cast<unsigned long long>(hash));
    std::fprintf(stderr, "SLOW INPUT: %.0f ms, %zu bytes, %s\n", ms, size_, name);
    if (const char* dir = std::getenv("FUZZ_SLOW_DIR")) {
      std::string path = std::string(dir) + "/" + name;
      if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data_, 1, size_, f);
        std::fclose(f);
      }
    }
  }

 private:
  const uint8_t* data_;
  size_t size_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace fuzz
