// Inputs that once went wrong, kept so that they stay right: every roll file of the fuzzing seed
// corpus (and every input the fuzzer found failing, saved beside them) through the whole
// load-save-play-edit scenario.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "fuzz/roll_file_scenario.h"
#include "tests/harness.h"

namespace velmaro {
namespace {

std::vector<std::string> corpus_files()
{
    std::vector<std::string> files;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(VELMARO_SOURCE_DIR) + "/tests/fuzz_corpus"))
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(Regression, EveryCorpusFileLoadsSavesPlaysAndEditsSoundly)
{
    const std::vector<std::string> files = corpus_files();
    ASSERT_GE(files.size(), 10u);
    for (const std::string& path : files) {
        const std::vector<std::uint8_t> bytes = test::read_bytes(path);
        EXPECT_EQ(fuzz::run_roll_file_scenario(bytes.data(), bytes.size()), "")
            << std::filesystem::path(path).filename().string();
    }
}

}  // namespace
}  // namespace velmaro
