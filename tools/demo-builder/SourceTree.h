// The source folder, read as the player reads a game folder: every name is opened from the
// folder's descriptor one at a time, a link is followed by hand while it stays inside, and one
// that leads out (or climbs above the folder) is refused with its name. What is built is named by
// the names as spelled, never by where a link led.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace demo {

class SourceTree {
 public:
  // Opens the folder as typed; throws BuildError when it is not a folder. A folder `output` names
  // (the build's own output, when it is there) is never listed as a source.
  SourceTree(const std::string& folder, const std::string& output);
  ~SourceTree();
  SourceTree(const SourceTree&) = delete;
  SourceTree& operator=(const SourceTree&) = delete;

  // Whether a regular file stands at `rel` ("/"-separated names below the folder).
  bool HasFile(const std::string& rel) const;
  // The bytes of the regular file at `rel`, measured before they are read; throws BuildError
  // naming the file when it cannot be read or holds more than `bound` bytes.
  std::vector<uint8_t> Read(const std::string& rel, uint64_t bound) const;
  // The regular files in the folder `rel` (and, with `deep`, in its folders), by their names below
  // it as spelled ("CharaChip/Hero.png"), in order; none when there is no such folder. Pipes and
  // devices are passed over; a link to a folder that holds it is refused; a folder that holds a
  // built game (the output, or another build) is left out, said in *warnings.
  std::vector<std::string> Files(const std::string& rel, bool deep, std::vector<std::string>* warnings) const;

 private:
  struct Fd;
  using Chain = std::vector<std::shared_ptr<Fd>>;
  struct Found;
  Found Walk(Chain chain, const std::string& rel, const std::string& shown) const;
  void List(const Chain& chain, const std::string& shown, const std::string& prefix, bool deep,
            std::vector<std::pair<dev_t, ino_t>>& path, std::vector<std::string>* files,
            std::vector<std::string>* warnings) const;
  std::string Shown(const std::string& rel) const;

  std::string folder_;
  std::string real_;  // the folder's path from the top, as a link's absolute target names it
  std::shared_ptr<Fd> root_;
  struct stat rootStat_ {};
  bool hasOutput_ = false;
  struct stat output_ {};
};

}  // namespace demo
