// Runs every file of a corpus folder (or the files named) through a fuzz target once,
// so the committed corpus replays as an ordinary test without libFuzzer.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// The names in a folder.
static std::set<std::string> Listing(const std::filesystem::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.insert(e.path().filename().string());
  return names;
}

// 1 when the input ran; 0 when it could not be read, or the target moved the current folder or
// wrote into it. There libFuzzer reads its corpus and writes what it finds by relative names: in
// another folder every later input would be lost, and what a target writes there would pile up
// beside the corpus.
static int RunFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", p.c_str());
    return 0;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::filesystem::path here = std::filesystem::current_path();
  const std::set<std::string> before = Listing(here);
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (std::filesystem::current_path() != here) {
    std::fprintf(stderr, "the target moved the current folder (from %s)\n", here.c_str());
    return 0;
  }
  for (const std::string& name : Listing(here)) {
    if (before.count(name)) continue;
    std::fprintf(stderr, "the target wrote %s into the current folder (input %s)\n", name.c_str(), p.c_str());
    return 0;
  }
  return 1;
}

int main(int argc, char** argv) {
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    if (std::filesystem::is_directory(p)) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(p)) {
        if (!e.is_regular_file()) continue;
        if (!RunFile(e.path())) return 1;
        ++count;
      }
    } else if (std::filesystem::exists(p)) {
      if (!RunFile(p)) return 1;
      ++count;
    } else {
      std::fprintf(stderr, "no such corpus: %s\n", argv[i]);
      return 1;
    }
  }
  std::printf("replayed %d inputs\n", count);
  return 0;
}
