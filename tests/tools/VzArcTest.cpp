// vzarc as the user runs it: pack, list and extract, keys, packings and unreadable archives.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "TavoWriter.h"
#include "PrivateFolder.h"
#include "TempFolder.h"
#include "RunCommand.h"

namespace fs = std::filesystem;

// The library writes "Log.txt" beside the program: keep it out of the build tree.
const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("vzarctest");

namespace {

using Result = tooltest::ToolResult;

Result RunTool(const std::string& args) { return tooltest::RunTool(VZARC_PATH, args); }

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class VzArc : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.Make("vzarctool"));
    root_ = temp_.string();
  }
  void TearDown() override { temp_.Remove(); }
  std::string P(const std::string& rel) { return root_ + "/" + rel; }
  vztest::TempFolder temp_;
  std::string root_;
};

TEST_F(VzArc, PackListExtractRoundTrip) {
  fs::create_directories(P("in/Sub/Deeper"));
  fs::create_directories(P("in/Empty"));
  std::ofstream(P("in/a.txt")) << "hello";
  std::ofstream(P("in/Sub/名前.txt")) << "日本語";
  std::string blob(100000, '\0');
  std::mt19937 rng(1);
  for (char& c : blob) c = char(rng() % 7);
  std::ofstream(P("in/Sub/Deeper/blob.bin"), std::ios::binary) << blob;

  ASSERT_EQ(RunTool("pack " + P("in") + " " + P("Data.tavo") + " --lz --huffman 1 --key キー").status, 0);
  Result list = RunTool("list " + P("Data.tavo") + " --key キー");
  ASSERT_EQ(list.status, 0) << list.out;
  EXPECT_EQ(list.out, "a.txt\nSub/名前.txt\nSub/Deeper/blob.bin\n");
  Result ex = RunTool("extract " + P("Data.tavo") + " " + P("out") + " --key キー");
  ASSERT_EQ(ex.status, 0) << ex.out;
  EXPECT_EQ(Slurp(P("out/a.txt")), "hello");
  EXPECT_EQ(Slurp(P("out/Sub/名前.txt")), "日本語");
  EXPECT_EQ(Slurp(P("out/Sub/Deeper/blob.bin")), blob);
  EXPECT_TRUE(fs::is_directory(P("out/Empty")));

  // The key in its other form, and the archive named through a link in another folder.
  EXPECT_EQ(RunTool("list " + P("Data.tavo") + " --key=キー").out, list.out);
  fs::create_directories(P("links"));
  fs::create_symlink(P("Data.tavo"), P("links/Named.tavo"));
  EXPECT_EQ(RunTool("list " + P("links/Named.tavo") + " --key=キー").out, list.out);

  // Without the key, or with another, the tables do not read: one line that names a wrong key.
  Result wrong = RunTool("list " + P("Data.tavo"));
  EXPECT_NE(wrong.status, 0);
  EXPECT_EQ(wrong.out, "vzarc: wrong key for " + P("Data.tavo") +
                           ": its tables do not unscramble with the default key (give the archive's with --key TEXT)\n");
  wrong = RunTool("extract " + P("Data.tavo") + " " + P("out2") + " --key=キ");
  EXPECT_NE(wrong.status, 0);
  EXPECT_EQ(wrong.out, "vzarc: wrong key for " + P("Data.tavo") + ": its tables do not unscramble with the key given\n");
}

TEST_F(VzArc, ExtractsEveryPackingOfTheWriter) {
  std::vector<tavo::Node> tree = {tavo::File("x.txt", std::string(5000, 'x') + "tail"),
                                  tavo::Folder("D", {tavo::File("y.bin", std::string(3000, '\7'))})};
  int n = 0;
  for (bool lz : {false, true})
    for (int k : {-1, 255, 1})
      for (bool plain : {false, true}) {
        tavo::Options o;
        o.lz = lz;
        o.huffman = k >= 0;
        o.huffmanKB = k >= 0 ? k : 255;
        o.plainTables = plain;
        std::string name = "a";
        name += std::to_string(n++);
        ASSERT_TRUE(tavo::WriteFile(P(name + ".tavo"), tree, o));
        Result r = RunTool("extract " + P(name + ".tavo") + " " + P(name + "-out"));
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(Slurp(P(name + "-out/x.txt")), std::string(5000, 'x') + "tail");
        EXPECT_EQ(Slurp(P(name + "-out/D/y.bin")), std::string(3000, '\7'));
      }
}

TEST_F(VzArc, ExtractsDeeplyNestedFolders) {
  tavo::Node node = tavo::File("leaf.txt", "deep");
  std::string rel = "leaf.txt";
  for (int i = 0; i < 100; ++i) {
    node = tavo::Folder("d", {node});
    rel = "d/" + rel;
  }
  ASSERT_TRUE(tavo::WriteFile(P("deep.tavo"), {node}, tavo::Options()));
  Result r = RunTool("extract " + P("deep.tavo") + " " + P("deep-out"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Slurp(P("deep-out/" + rel)), "deep");
}

TEST_F(VzArc, UnreadableArchivesFailWithAReason) {
  const std::vector<uint8_t> good = tavo::Write({tavo::File("x.txt", "x")}, tavo::Options());
  std::vector<uint8_t> otherVersion = good;
  otherVersion[2] = 7;
  const std::string text = "a text file, not an archive";
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"empty", {}, "it is empty"},
      {"a text", {text.begin(), text.end()}, "not an archive (it does not begin as one)"},
      {"a header cut", {good.begin(), good.begin() + 20}, "cut short (20 bytes, less than its 64-byte header)"},
      {"header only", {good.begin(), good.begin() + 64}, "cut short (its tables lie at byte "},
      {"cut tables", {good.begin(), good.end() - 3}, "cut short or damaged (its tables do not read)"},
      {"another version", otherVersion, "an archive of another version (7; this reads version 8)"},
  };
  for (const Case& c : cases) {
    std::ofstream(P("bad.tavo"), std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()),
                                                         std::streamsize(c.bytes.size()));
    for (const char* command : {"list ", "extract "}) {
      Result r = RunTool(command + P("bad.tavo") + (command[0] == 'e' ? " " + P("out") : ""));
      EXPECT_EQ(r.status, 1) << c.what;
      EXPECT_NE(r.out.find("vzarc: cannot read archive: " + P("bad.tavo") + ": " + c.reason), std::string::npos)
          << c.what << ": " << r.out;
    }
  }
  EXPECT_NE(RunTool("list " + P("missing.tavo")).status, 0);
  EXPECT_NE(RunTool("frobnicate x").status, 0);
}

// Entries that cannot be written where their names say, and entries hidden by an earlier one of
// the same name, are named on standard error; the rest is extracted.
TEST_F(VzArc, UnsafeAndHiddenEntriesAreNamed) {
  std::vector<tavo::Node> tree = {
      tavo::File("..", "up"), tavo::File("/etc/x", "absolute"), tavo::File("C:x", "drive"),
      tavo::Folder("Sub", {tavo::File("a.txt", "first")}), tavo::Folder("SUB", {tavo::File("b.txt", "second")}),
      tavo::File("ok.txt", "fine")};
  ASSERT_TRUE(tavo::WriteFile(P("odd.tavo"), tree, tavo::Options()));
  Result r = RunTool("extract " + P("odd.tavo") + " " + P("out"));
  for (const char* said : {"unsafe name: ..\n", "unsafe name: /etc/x\n", "unsafe name: C:x\n",
                           "a second folder of the same name, whose contents cannot be read: SUB\n"})
    EXPECT_NE(r.out.find(said), std::string::npos) << said << "\n" << r.out;
  EXPECT_EQ(Slurp(P("out/ok.txt")), "fine");
  EXPECT_EQ(Slurp(P("out/Sub/a.txt")), "first");
  EXPECT_FALSE(fs::exists(P("up")));
  EXPECT_FALSE(fs::exists(P("out/C:x")));
}

// A link already in the output folder is never written through, whether it stands for the file or
// for a folder on its way; the file it points to stays as it was. A pipe at a file's name (one a
// reader holds open) is not written either.
TEST_F(VzArc, ExtractNeverWritesThroughALink) {
  ASSERT_TRUE(tavo::WriteFile(P("a.tavo"), {tavo::File("x.txt", "new"), tavo::Folder("D", {tavo::File("y.txt", "new")}),
                                             tavo::File("p.txt", "new"), tavo::File("z.txt", "plain")},
                              tavo::Options()));
  fs::create_directories(P("elsewhere"));
  fs::create_directories(P("out"));
  std::ofstream(P("elsewhere/x.txt")) << "mine";
  std::ofstream(P("elsewhere/y.txt")) << "mine too";
  fs::create_symlink(P("elsewhere/x.txt"), P("out/x.txt"));
  fs::create_directory_symlink(P("elsewhere"), P("out/D"));
  ASSERT_EQ(mkfifo(P("out/p.txt").c_str(), 0600), 0);
  const int reader = open(P("out/p.txt").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  Result r = RunTool("extract " + P("a.tavo") + " " + P("out"));
  char piped[8];
  EXPECT_LE(read(reader, piped, sizeof piped), 0);
  close(reader);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("will not write through a link: x.txt"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("will not write through a link: D/y.txt"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("cannot write p.txt"), std::string::npos) << r.out;
  EXPECT_EQ(Slurp(P("elsewhere/x.txt")), "mine");
  EXPECT_EQ(Slurp(P("elsewhere/y.txt")), "mine too");
  EXPECT_EQ(Slurp(P("out/z.txt")), "plain");
}

// A file of the output that has another name (a hard link, perhaps to a file outside) is replaced
// by the extracted one, never written through: the other file stays as it was. The output folder is
// not reached through another user's link in a shared folder, whatever the kernel's setting for
// those links; the user's own link there is followed.
TEST_F(VzArc, ExtractWritesThroughNoHardLinkNorAnotherUsersLink) {
  ASSERT_TRUE(tavo::WriteFile(P("a.tavo"), {tavo::Folder("BGM", {tavo::File("Title.mid", "MThd")})}, tavo::Options()));
  fs::create_directories(P("out/BGM"));
  fs::create_directories(P("outside"));
  std::ofstream(P("outside/victim.txt")) << "victim";
  fs::create_hard_link(P("outside/victim.txt"), P("out/BGM/Title.mid"));
  Result r = RunTool("extract " + P("a.tavo") + " " + P("out"));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Slurp(P("outside/victim.txt")), "victim");
  EXPECT_EQ(Slurp(P("out/BGM/Title.mid")), "MThd");
  EXPECT_EQ(fs::hard_link_count(P("out/BGM/Title.mid")), 1u);
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(P("out/BGM")), fs::directory_iterator()),
            std::vector<fs::path>{P("out/BGM/Title.mid")});

  if (geteuid() != 0) GTEST_SKIP() << "a link of another user's is made by the superuser only";
  fs::create_directories(P("shared"));
  ASSERT_EQ(chmod(P("shared").c_str(), 01777), 0);
  fs::create_directories(P("victim"));
  fs::create_directory_symlink(P("victim"), P("shared/x"));
  ASSERT_EQ(lchown(P("shared/x").c_str(), 4242, 4242), 0);
  fs::create_directory_symlink(P("victim"), P("shared/mine"));
  for (const char* named : {"shared/x", "shared/x/deeper"}) {
    r = RunTool("extract " + P("a.tavo") + " " + P(named));
    EXPECT_NE(r.status, 0) << named;
    EXPECT_EQ(r.out.rfind("vzarc: cannot make the folder: " + P(named) +
                              " (another user's link in a shared folder leads there, or access is denied)\n",
                          0),
              0u)
        << r.out;
    EXPECT_TRUE(fs::is_empty(P("victim"))) << named;
  }
  r = RunTool("extract " + P("a.tavo") + " " + P("shared/mine/new/deeper"));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Slurp(P("victim/new/deeper/BGM/Title.mid")), "MThd");
}

// Another program swapping a folder of the output for a link out and back, again and again, while
// files are extracted into it: nothing lands outside, whenever the swap comes.
TEST_F(VzArc, ExtractWritesNothingOutsideWhileAFolderIsSwappedForALink) {
  std::vector<tavo::Node> files;
  for (int i = 0; i < 300; ++i) files.push_back(tavo::File("f" + std::to_string(i) + ".txt", "new"));
  ASSERT_TRUE(tavo::WriteFile(P("a.tavo"), {tavo::Folder("D", files)}, tavo::Options()));
  fs::create_directories(P("out/D"));
  fs::create_directories(P("outside"));
  fs::create_directory_symlink(P("outside"), P("out/Dlink"));
  std::atomic<bool> done{false};
  std::atomic<long> swaps{0};
  std::thread swapper([&] {
    while (!done) {
      // "D" and "Dlink" trade places in one step: "D" is the folder, then the link, then the folder.
      if (renameat2(AT_FDCWD, P("out/D").c_str(), AT_FDCWD, P("out/Dlink").c_str(), RENAME_EXCHANGE) == 0) ++swaps;
    }
  });
  for (int run = 0; run < 4; ++run) RunTool("extract " + P("a.tavo") + " " + P("out"));
  done = true;
  swapper.join();
  ASSERT_GT(swaps.load(), 0);
  EXPECT_TRUE(fs::is_empty(P("outside")));
}

// What a user types wrong gets a line that names it; --help prints every option and ends well.
TEST_F(VzArc, ArgumentsAndPlacesAreChecked) {
  Result help = RunTool("--help");
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--key", "--lz", "--huffman", "--plain-tables", "--log", "--help"})
    EXPECT_NE(help.out.find(std::string("  ") + option), std::string::npos) << option;
  ASSERT_TRUE(tavo::WriteFile(P("a.tavo"), {tavo::File("x.txt", "x")}, tavo::Options()));
  fs::create_directories(P("in"));
  std::ofstream(P("in/f.txt")) << "f";
  std::ofstream(P("plain")) << "a file";
  struct Case {
    std::string args;
    std::string said;
  } cases[] = {
      {"list " + P("a.tavo") + " --frobnicate", "unknown option: --frobnicate"},
      {"pack " + P("in") + " " + P("b.tavo") + " --huffman abc", "--huffman needs a number from 0 to 255: abc"},
      {"pack " + P("in") + " " + P("b.tavo") + " --huffman -1", "--huffman needs a number from 0 to 255: -1"},
      {"list " + P("a.tavo") + " --key", "--key needs a value"},
      {"list " + P("missing.tavo"), "no such archive: " + P("missing.tavo")},
      {"extract " + P("a.tavo") + " " + P("plain"), "not a folder: " + P("plain")},
      {"extract " + P("a.tavo") + " " + P("plain/out"), "cannot make the folder: " + P("plain/out") + " (Not a directory)"},
      {"extract " + P("a.tavo") + " ''", "the output folder's name is empty"},
      {"pack " + P("in") + " " + P("nowhere/b.tavo"), "cannot write archive: " + P("nowhere/b.tavo") + " (No such file or directory)"},
      {"pack " + P("in") + " " + P("in"), "the archive is a folder: " + P("in")},
  };
  for (const Case& c : cases) {
    Result r = RunTool(c.args);
    EXPECT_NE(r.status, 0) << c.args;
    EXPECT_EQ(r.out.rfind(std::string("vzarc: ") + c.said + "\n", 0), 0u) << c.args << "\n" << r.out;
  }
  EXPECT_EQ(Slurp(P("plain")), "a file");
}

// The tool only reads: it leaves no "Log.txt" in the current folder (a user's own stays as it
// is) nor beside the archive, unless --log names a folder for it.
TEST_F(VzArc, WritesNoLogUnlessAsked) {
  std::vector<uint8_t> bad(100, 0);
  bad[0] = 0x56;
  bad[1] = 0x5A;  // claims to be an archive: the library logs the damage
  bad[2] = 8;
  std::ofstream(P("bad.tavo"), std::ios::binary).write(reinterpret_cast<const char*>(bad.data()), 100);
  ASSERT_TRUE(tavo::WriteFile(P("a.tavo"), {tavo::File("x.txt", "x")}, tavo::Options()));
  std::ofstream(P("Log.txt")) << "the user's own";
  fs::create_directories(P("logs"));
  std::string here = "cd " + root_ + " && ";
  int st = -1;
  tooltest::RunCommand(here + VZARC_PATH + " list bad.tavo 2>/dev/null", &st);
  tooltest::RunCommand(here + VZARC_PATH + " extract a.tavo out 2>/dev/null", &st);
  EXPECT_EQ(Slurp(P("Log.txt")), "the user's own");
  EXPECT_FALSE(fs::exists(P("out/Log.txt")));
  tooltest::RunCommand(here + VZARC_PATH + " list bad.tavo --log logs 2>/dev/null", &st);
  EXPECT_NE(Slurp(P("logs/Log.txt")).find("BAD.TAVO"), std::string::npos);
  EXPECT_EQ(Slurp(P("Log.txt")), "the user's own");

  // The log is made anew: a second name of the old one keeps what it held.
  fs::create_directories(P("outside"));
  std::ofstream(P("outside/victim.txt")) << "victim";
  fs::remove(P("logs/Log.txt"));
  fs::create_hard_link(P("outside/victim.txt"), P("logs/Log.txt"));
  tooltest::RunCommand(here + VZARC_PATH + " list bad.tavo --log logs 2>/dev/null", &st);
  EXPECT_EQ(Slurp(P("outside/victim.txt")), "victim");
  EXPECT_NE(Slurp(P("logs/Log.txt")).find("BAD.TAVO"), std::string::npos);

  if (geteuid() != 0) GTEST_SKIP() << "a link of another user's is made by the superuser only";
  fs::create_directories(P("shared"));
  ASSERT_EQ(chmod(P("shared").c_str(), 01777), 0);
  fs::create_directories(P("theirs"));
  fs::create_directory_symlink(P("theirs"), P("shared/sp"));
  ASSERT_EQ(lchown(P("shared/sp").c_str(), 4242, 4242), 0);
  const Result r = RunTool("list " + P("bad.tavo") + " --log " + P("shared/sp"));
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("another user's link in a shared folder leads there"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::is_empty(P("theirs")));
}

}  // namespace

// The swaps another program makes while a folder is packed, between the listing of a folder and
// the read of an entry: a file and a folder each become a link out, and a file a link to another
// file of the folder.
struct Swaps {
  static inline std::string root;
  static void Swap(const std::string& path) {
    std::error_code ec;
    if (path == root + "/in/b.txt") {
      fs::rename(path, root + "/aside-b.txt", ec);
      fs::create_symlink(root + "/outside/secret.txt", path, ec);
    } else if (path == root + "/in/Sub") {
      fs::rename(path, root + "/aside-Sub", ec);
      fs::create_directory_symlink(root + "/outside", path, ec);
    } else if (path == root + "/in/c.txt") {
      fs::remove(path, ec);
      fs::create_symlink("d.txt", path, ec);
    }
  }
};

bool HoldsOutside(const std::vector<tavo::Node>& nodes) {
  for (const tavo::Node& n : nodes)
    if (std::string(n.data.begin(), n.data.end()) == "the user's own" || HoldsOutside(n.children)) return true;
  return false;
}

// Each entry is read as what stands at its name when it is opened: a file or a folder swapped for a
// link out after the listing is left out as that link and nothing outside is packed; a file
// swapped for a link to another file of the folder is packed as that file.
TEST_F(VzArc, PackReadsNothingOutsideWhatIsSwappedForALinkMeanwhile) {
  fs::create_directories(P("in/Sub"));
  fs::create_directories(P("outside"));
  std::ofstream(P("in/Sub/secret.txt")) << "packed";
  for (const char* name : {"b.txt", "c.txt", "d.txt"}) std::ofstream(P(std::string("in/") + name)) << name;
  std::ofstream(P("outside/secret.txt")) << "the user's own";
  Swaps::root = root_;
  tavo::SetReadFolderHook(Swaps::Swap);
  std::vector<tavo::Node> nodes;
  std::vector<tavo::LeftOut> skipped;
  const bool read = tavo::ReadFolder(P("in"), &nodes, &skipped);
  tavo::SetReadFolderHook(nullptr);
  ASSERT_TRUE(read);
  EXPECT_FALSE(HoldsOutside(nodes));
  std::vector<std::string> names;
  for (const tavo::Node& n : nodes) names.push_back(n.name + "=" + std::string(n.data.begin(), n.data.end()));
  EXPECT_EQ(names, (std::vector<std::string>{"c.txt=d.txt", "d.txt=d.txt"}));
  ASSERT_EQ(skipped.size(), 2u);
  EXPECT_EQ(skipped[0].path, P("in/Sub"));
  EXPECT_FALSE(skipped[0].linkOut);
  EXPECT_EQ(skipped[1].path, P("in/b.txt"));
  EXPECT_TRUE(skipped[1].linkOut);
}

// Packing follows no folder link (a link to the folder itself would never end), reads no pipe (it
// would wait for ever) and takes nothing a file link leads to outside the folder, however the
// link is spelled; each is named. A file link to a file inside is packed as that file.
TEST_F(VzArc, PackLeavesOutFolderLinksPipesAndLinksOut) {
  fs::create_directories(P("in/Sub"));
  std::ofstream(P("in/Sub/a.txt")) << "a";
  std::ofstream(P("secret.txt")) << "the user's own";
  fs::create_directories(P("in-other/deep"));
  std::ofstream(P("in-other/deep/x.txt")) << "the user's own";
  fs::create_directory_symlink(".", P("in/self"));
  fs::create_directory_symlink("..", P("in/Sub/up"));
  ASSERT_EQ(mkfifo(P("in/pipe").c_str(), 0600), 0);
  fs::create_symlink(P("secret.txt"), P("in/absolute.txt"));
  fs::create_symlink("../../secret.txt", P("in/Sub/relative.txt"));
  fs::create_symlink("absolute.txt", P("in/chain.txt"));         // inside, to a link out
  fs::create_symlink("../../in/Sub/a.txt", P("in/Sub/back.txt"));  // out and in again
  fs::create_symlink("Sub/a.txt", P("in/inside.txt"));
  fs::create_symlink(P("in-other/deep/x.txt"), P("in/prefix.txt"));  // a folder whose name begins the same
  int st = -1;
  std::string out = tooltest::RunCommand("timeout 60 " + VZARC_PATH + " pack " + P("in") + " " + P("a.tavo") + " 2>&1", &st);
  EXPECT_EQ(st, 0) << out;
  for (const char* link : {"self", "Sub/up", "pipe"})
    EXPECT_NE(out.find("left out a folder link or special file: " + P("in/") + link + "\n"), std::string::npos)
        << link << "\n" << out;
  for (const char* link : {"absolute.txt", "Sub/relative.txt", "chain.txt", "prefix.txt"})
    EXPECT_NE(out.find("left out a file link that leads out of the folder: " + P("in/") + link + "\n"), std::string::npos)
        << link << "\n" << out;
  EXPECT_EQ(RunTool("list " + P("a.tavo")).out, "inside.txt\nSub/a.txt\nSub/back.txt\n");
  ASSERT_EQ(RunTool("extract " + P("a.tavo") + " " + P("out")).status, 0);
  EXPECT_EQ(Slurp(P("out/inside.txt")), "a");
  EXPECT_EQ(Slurp(P("out/Sub/back.txt")), "a");
}

// The archive is written at the name given, whole: a link a game folder ships at that name (to a
// file, or dangling) is replaced and what it leads to is left alone; a pipe there is replaced, not
// written into.
TEST_F(VzArc, PackWritesTheArchiveAtItsNameNeverThroughALink) {
  fs::create_directories(P("in"));
  std::ofstream(P("in/a.txt")) << "a";
  std::ofstream(P("secret.txt")) << "the user's own";
  fs::create_directories(P("game"));
  fs::create_symlink(P("secret.txt"), P("game/file.tavo"));
  fs::create_symlink(P("made-outside.txt"), P("game/dangling.tavo"));
  ASSERT_EQ(mkfifo(P("game/pipe.tavo").c_str(), 0600), 0);
  // A reader holds the pipe open so that a pack that wrote into it would go on, not wait.
  const int reader = open(P("game/pipe.tavo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  for (const char* name : {"file.tavo", "dangling.tavo", "pipe.tavo"}) {
    const Result r = RunTool("pack " + P("in") + " " + P("game/") + name);
    EXPECT_EQ(r.status, 0) << name << "\n" << r.out;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(P("game/") + name))) << name;
    EXPECT_EQ(RunTool("list " + P("game/") + name).out, "a.txt\n") << name;
  }
  char got = 0;
  EXPECT_LE(read(reader, &got, 1), 0) << "the archive went into the pipe";
  close(reader);
  EXPECT_EQ(Slurp(P("secret.txt")), "the user's own");
  EXPECT_FALSE(fs::exists(fs::symlink_status(P("made-outside.txt"))));
  // Nothing is left beside it under a temporary name.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(P("game"))) ++entries;
  EXPECT_EQ(entries, 3u);
}
