// tools/gen_fpga_image.py: images of the format the chip checks, and bad input refused with the
// file and the key.
#include <gtest/gtest.h>

#include <standin/pxie/fpga_image.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>

#include "sim_module_fixture.h"

namespace pxietest {
namespace {

// Runs the image generator script in a child process and checks both what it refuses and what it
// writes. A batch of bad TOML inputs goes through a single Python interpreter, which gives back
// one status and one text per input. A good input goes through a run of its own; the binary it
// leaves is then passed to checkFpgaImage and the C++ source is searched as text. Both paths merge
// stderr into the pipe, because the messages are part of what is checked.
struct GeneratorRun {
  // -1 stands for no exit code: the pipe did not open or the child did not exit normally.
  int status;
  std::string output;
};

GeneratorRun generate(const std::filesystem::path& input, const std::filesystem::path& outDir, const std::string& extra = "") {
  // popen hands this text to a shell, which splits it at blanks. That lets extra carry several
  // options, and it requires paths without blanks.
  const std::string command = std::string(PYTHON3) + " " + GEN_FPGA_IMAGE + " --out-dir " + outDir.string() + " " +
                              extra + " " + input.string() + " 2>&1";
  GeneratorRun run{-1, {}};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 256> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) run.output += buffer.data();
  // pclose waits for the child and returns a wait status, not the exit code, so it has to be
  // unpacked first.
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Runs the generator on each input in one interpreter (start-up is the slow part) and answers,
// per input, its exit status and what it printed.
std::vector<GeneratorRun> generateEach(const std::vector<std::filesystem::path>& inputs,
                                       const std::filesystem::path& outDir) {
  const std::string tools = std::filesystem::path(GEN_FPGA_IMAGE).parent_path().string();
  // With -c, sys.argv[1] is the script's folder, [2] the output folder and [3:] the inputs. The
  // newline is needed because a for statement cannot follow a semicolon. An exception out of main
  // ends the loop, and the remaining inputs then get no entry.
  std::string command = std::string(PYTHON3) + " -c \"import sys; sys.path.insert(0, sys.argv[1]); import gen_fpga_image as g\n" +
                        "for p in sys.argv[3:]:\n" +
                        "  s = g.main(['--out-dir', sys.argv[2], p]); print('@@%d' % s, file=sys.stderr, flush=True)\" " +
                        tools + " " + outDir.string();
  for (const auto& input : inputs) command += " " + input.string();
  command += " 2>&1";
  std::vector<GeneratorRun> runs;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return runs;
  std::array<char, 512> buffer{};
  GeneratorRun current{-1, {}};
  while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
    const std::string line = buffer.data();
    // A marker closes the entry of one input: from "@@1\n" stoi reads 1 and stops at the newline.
    // Text after the last marker is dropped.
    if (line.rfind("@@", 0) == 0) {
      current.status = std::stoi(line.substr(2));
      runs.push_back(current);
      current = {-1, {}};
    } else {
      current.output += line;
    }
  }
  pclose(pipe);
  return runs;
}

TEST(FpgaImageGenerator, BadInputNamesTheFileAndTheKey) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Missing or unknown keys and a bad name are reported by the table's position, counted from 1;
  // the other faults by the image's name. The empty message of the last case matches any output,
  // so there the path and the status decide.
  const Case cases[] = {
      {"[[image]]\nname='a'\nsize=100\nsignature=1\nseed=1\ncolour=2\n", "image 1: unknown key 'colour'"},
      {"[[image]]\nname='a'\nsignature=1\nseed=1\n", "image 1: key 'size' is missing"},
      {"[[image]]\nname='a'\nsize=10\nsignature=1\nseed=1\n", "image 'a': key 'size'"},
      {"[[image]]\nname='a'\nsize=100\nsignature=-1\nseed=1\n", "image 'a': key 'signature'"},
      {"[[image]]\nname='a'\nsize=100\nsignature=1\nseed=1\ndefect='colour'\n", "image 'a': key 'defect'"},
      {"[[image]]\nname='../a'\nsize=100\nsignature=1\nseed=1\n", "image 1: key 'name'"},
      {"[[image]]\nname='a'\nsize=100\nsignature=1\nseed=1\n[[image]]\nname='a'\nsize=64\nsignature=1\nseed=1\n",
       "image 'a': key 'name': used twice"},
      {"title='x'\n", "unknown key 'title'"},
      {"[[image]\n", ""},  // not TOML: the parser's message
  };
  const auto dir = freshFolder();
  std::vector<std::filesystem::path> inputs;
  for (const auto& c : cases) {
    inputs.push_back(dir / ("images" + std::to_string(inputs.size()) + ".toml"));
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // generator starts.
    std::ofstream(inputs.back()) << c.text;
  }
  const auto runs = generateEach(inputs, dir);
  // The loop below indexes inputs and cases by run, so a missing entry has to stop the test here.
  ASSERT_EQ(runs.size(), inputs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(cases[i].text);
    EXPECT_EQ(runs[i].status, 1);
    EXPECT_NE(runs[i].output.find(inputs[i].string() + ": "), std::string::npos) << runs[i].output;
    EXPECT_NE(runs[i].output.find(cases[i].message), std::string::npos) << runs[i].output;
  }
  // The case with the name used twice begins with a good table 'a', so this also shows that
  // nothing is written before the whole input has passed.
  EXPECT_FALSE(std::filesystem::exists(dir / "a.bin"));
}

TEST(FpgaImageGenerator, WritesCheckedImagesAndTheCppSource) {
  const auto dir = freshFolder();
  const auto input = dir / "images.toml";
  std::ofstream(input) << "[[image]]\nname='tiny'\nsize=40\nsignature=0xABCD\nseed=9\n";
  const GeneratorRun run = generate(input, dir, "--cpp tiny --symbol test::kTiny");
  ASSERT_EQ(run.status, 0) << run.output;
  std::ifstream in(dir / "tiny.bin", std::ios::binary);
  const std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_EQ(image.size(), 40u);
  const auto check = checkFpgaImage(image.data(), image.size());
  EXPECT_TRUE(check.valid) << check.reason;
  EXPECT_EQ(check.designSignature, 0xABCDu);
  std::ifstream source(dir / "tiny_image.cpp");
  const std::string text{std::istreambuf_iterator<char>(source), std::istreambuf_iterator<char>()};
  // The symbol test::kTiny is split: its qualifier becomes the namespace, and its name plus "Size"
  // the length constant.
  EXPECT_NE(text.find("namespace test {"), std::string::npos);
  EXPECT_NE(text.find("const std::size_t kTinySize = 40;"), std::string::npos);
  EXPECT_NE(text.find("0x5A,0x52,0x39,0x46,0x01,0x00,0x20,0x00,0xCD,0xAB,0x00,0x00,0x08,0x00,0x00,0x00"),
            std::string::npos);
}

}  // namespace
}  // namespace pxietest
