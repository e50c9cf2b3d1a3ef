// Reinstalling the topology data while other processes read it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <standin/machine_root.h>

#include "zr9test/topology_install.h"

namespace {

// Maps the default base with the same call the installer uses, so the test looks where the data
// was written. A failed mapping is recorded but does not stop the caller, which has to check the
// path itself.
std::filesystem::path installedFile(const std::string& name) {
    std::filesystem::path base;
    DWORD error = 0;
    std::u16string wide(zr9test::kDefaultTopologyBase, zr9test::kDefaultTopologyBase +
                                                           std::char_traits<char>::length(zr9test::kDefaultTopologyBase));
    EXPECT_TRUE(standin::hostPathOf(wide, base, error));
    return base / "topology" / "TK11" / name;
}

// Reads by explicit offset, so the descriptor's own position stays put. 100000 bytes take 24 full
// reads of 4096 and one of 1696; a read error ends the loop like end of file and shows as a short
// text.
std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    off_t at = 0;
    while ((n = ::pread(fd, buffer, sizeof buffer, at)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    return text;
}

TEST(TopologyInstall, ReplacesEachFileWholeSoOpenReadersKeepAConsistentFile) {
    zr9test::installTopologyData();
    const auto file = installedFile("TK11.shw");
    ASSERT_TRUE(std::filesystem::is_regular_file(file));
    // A reader holds the previous file open while the data is installed again: it must go on
    // seeing that file whole, not one truncated and rewritten under it.
    const std::string previous(100000, 'x');
    // Differs from the generated data, so the final comparison proves that the second install
    // replaced it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << previous;
    const int reader = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    zr9test::installTopologyData();
    // The descriptor still refers to the old file, although its name now leads to the new one.
    EXPECT_EQ(readAll(reader), previous);
    ::close(reader);

    std::ifstream installed(file, std::ios::binary);
    std::ifstream generated(std::filesystem::path(zr9test::generatedTopologyDataDir()) / "TK11" / "TK11.shw",
                            std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(installed), {}),
              std::string(std::istreambuf_iterator<char>(generated), {}));
    // Two parents up from TK11.shw is the topology folder, so every model is searched for leftover
    // temporaries.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(file.parent_path().parent_path())) {
        EXPECT_EQ(entry.path().string().find(".installing"), std::string::npos) << entry.path();
    }
}

}  // namespace
