// A small mutational driver for the fuzz targets' LLVMFuzzerTestOneInput, for builds without
// libFuzzer (GCC): it runs every file given (files or folders) once, then, with -max_total_time=S,
// keeps mutating them (bit flips, byte changes, cuts, repeats, splices) until S seconds have
// passed. Each input is written to <artifact_prefix>current-input before it runs, so an input that
// crashes the process (the sanitizers end it) is left behind as a regression file.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string mutate(std::string input, const std::vector<std::string>& corpus,
                   std::mt19937_64& rng) {
  auto pick = [&](std::size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  const int steps = 1 + static_cast<int>(pick(8));
  for (int s = 0; s < steps; ++s) {
    switch (pick(6)) {
      case 0:  // flip a bit
        if (!input.empty()) input[pick(input.size())] ^= static_cast<char>(1u << pick(8));
        break;
      case 1:  // an interesting byte
        if (!input.empty()) input[pick(input.size())] = "\x00\xff\x7f\x80()<>/[]0 9"[pick(14)];
        break;
      case 2:  // cut the end
        input.resize(pick(input.size() + 1));
        break;
      case 3: {  // repeat a piece
        if (input.empty()) break;
        std::size_t at = pick(input.size()),
                    len = 1 + pick(std::min<std::size_t>(64, input.size() - at));
        input.insert(at, input.substr(at, len));
        break;
      }
      case 4: {  // splice another input
        const std::string& other = corpus[pick(corpus.size())];
        if (other.empty()) break;
        std::size_t from = pick(other.size());
        input.insert(pick(input.size() + 1),
                     other.substr(from, 1 + pick(std::min<std::size_t>(256, other.size() - from))));
        break;
      }
      default: {  // change a number's digits
        std::size_t at = input.find_first_of("0123456789", pick(input.size() + 1));
        if (at != std::string::npos) input[at] = static_cast<char>('0' + pick(10));
      }
    }
  }
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  LLVMFuzzerInitialize(&argc, &argv);
  double max_seconds = 0;
  std::string artifact_prefix = "./";
  std::vector<std::string> corpus;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("-max_total_time=", 0) == 0) {
      max_seconds = std::stod(arg.substr(16));
    } else if (arg.rfind("-artifact_prefix=", 0) == 0) {
      artifact_prefix = arg.substr(17);
    } else if (std::filesystem::is_directory(arg)) {
      for (const auto& entry : std::filesystem::directory_iterator(arg))
        if (entry.is_regular_file()) corpus.push_back(read_all(entry.path()));
    } else if (std::filesystem::is_regular_file(arg)) {
      corpus.push_back(read_all(arg));
    }
  }
  const std::filesystem::path current = artifact_prefix + "current-input";
  auto run = [&](const std::string& input) {
    std::ofstream(current, std::ios::binary | std::ios::trunc) << input;
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  };
  for (const auto& input : corpus) run(input);
  std::size_t runs = corpus.size();
  if (max_seconds > 0 && !corpus.empty()) {
    std::mt19937_64 rng(std::random_device{}());
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(max_seconds);
    while (std::chrono::steady_clock::now() < end) {
      run(mutate(corpus[std::uniform_int_distribution<std::size_t>(0, corpus.size() - 1)(rng)],
                 corpus, rng));
      ++runs;
    }
  }
  std::filesystem::remove(current);
  std::cout << "fuzz driver: " << runs << " inputs, no failure\n";
  return 0;
}
