// vzdraw plays a movie graph and writes a frame of it: the Theora clip, sought to one second and
// played, drawn at an offset on a 32-bit screen; the frame on the back screen is one of ffmpeg's own
// decode of the clip, at or just after the second sought.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <filesystem>
#include <fstream>
#include <string>

#include "HardwareRenderers.h"
#include "MovieTestUtil.h"
#include "PrivateFolder.h"
#include "RunCommand.h"

namespace fs = std::filesystem;

namespace {

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("vzdrawmovietest");

// On the software renderer the frame is converted to colour in memory; on Direct3D 11 and on Direct3D 9
// at shader model 3.0 (headless on EGL) the decoder hands over Y and UV planes that the YUV filter's
// program turns into the movie graph; below shader model 2.0 the decoder converts the frame to colour
// again and it is uploaded.
class VzDrawMovie : public ::testing::TestWithParam<const char*> {};

TEST_P(VzDrawMovie, PlaysAMovieGraphAndWritesAFrameOfIt) {
  const std::string renderer = GetParam();
  const tooltest::HardwareRenderer* hw = nullptr;
  for (const tooltest::HardwareRenderer& r : tooltest::kHardwareRenderers)
    if (renderer == r.name) hw = &r;
  const fs::path folder = fs::current_path();
  std::ofstream(folder / "movie.txt") << "Graphics_SetScreenMode 320 240 32 60\n"
                                         "System_Init\n"
                                         "$g = Graphics_LoadImageAsGraph \""
                                      << vztest::Movie("t420.ogv")
                                      << "\" 0\n"
                                         "Graphics_SeekGraphMovie $g 1000\n"
                                         "Graphics_PlayGraphMovie $g 1 0\n"
                                         "Graphics_DrawImageAt 10 20 $g 0\n";
  const tooltest::ToolResult r = tooltest::RunTool(
      VZDRAW_PATH, (folder / "movie.txt").string() + " " + (folder / "out.png").string() + " --raw " +
                       (folder / "out.raw").string() + (hw ? tooltest::HardwareOptions(*hw, folder) : ""));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(fs::exists(folder / "out.png"));
  std::vector<uint8_t> screen = vztest::ReadAll((folder / "out.raw").string());
  ASSERT_EQ(screen.size(), 320u * 240 * 4);
  // Direct3D 11's screen stores red, green, blue: turned into the software's blue, green, red.
  if (hw && !hw->bgra)
    for (size_t i = 0; i < screen.size(); i += 4) std::swap(screen[i], screen[i + 2]);
  VuZor::BASEIMAGE drawn{};
  drawn.Width = 160, drawn.Height = 120, drawn.Pitch = 320 * 4;
  drawn.Pixels = screen.data() + (20 * 320 + 10) * 4;
  vztest::RawClip raw("t420.yuv", 160, 120, 1, 1);
  const int frame = raw.FrameShown(drawn, 22);
  EXPECT_GE(frame, 22);
  EXPECT_LE(frame, 30);
  // Outside the graph the screen stays black.
  EXPECT_EQ(screen[(10 * 320 + 5) * 4 + 1], 0);
}

INSTANTIATE_TEST_SUITE_P(Renderers, VzDrawMovie, ::testing::Values("software", "d3d11", "d3d9", "d3d9sm1"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
