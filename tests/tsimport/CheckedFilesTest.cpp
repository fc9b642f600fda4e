// The checked files: the same bytes as a plain file whatever the order of reads, writes and seeks,
// and every failure kept.
#include "tsimport/formats/gdal/CheckedFiles.h"

#include <cpl_vsi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/tsimport/TestFolder.h"
#include "tsimport/sys/System.h"
#include "tsimport/sys/SystemText.h"

namespace {

using tsimport::gdal::CCheckedFiles;
namespace fs = std::filesystem;

struct CVsiFile {
    VSILFILE* file;
    ~CVsiFile() {
        if (file != nullptr) VSIFCloseL(file);
    }
    int Close() {
        const int result = VSIFCloseL(file);
        file = nullptr;
        return result;
    }
};

std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Random calls, the same to a checked file and to GDAL's own plain one: every result and the
// bytes at the end must agree. The steps and offsets reach past the file's window in memory, back
// into it, and past the end of the file.
TEST(CheckedFilesTest, AgreeWithAPlainFileUnderAnyOrderOfCalls) {
    const fs::path folder = tests::TestFolder("checked");
    const CCheckedFiles checked(folder);
    for (const unsigned seed : {1u, 2u, 3u, 4u}) {
        const fs::path ours = folder / ("ours" + std::to_string(seed));
        const fs::path plain = folder / ("plain" + std::to_string(seed));
        CVsiFile a{VSIFOpenL(checked.Name(ours).c_str(), "wb+")};
        CVsiFile b{VSIFOpenL(tsimport::sys::PathToUtf8(plain).c_str(), "wb+")};
        ASSERT_NE(a.file, nullptr);
        ASSERT_NE(b.file, nullptr);
        std::mt19937 random(seed);
        std::vector<char> bytes(200000), readA(bytes.size()), readB(bytes.size());
        for (char& c : bytes) c = static_cast<char>(random());
        for (int step = 0; step < 3000; ++step) {
            // Mostly small steps near where the file is, as a driver's records are; some large.
            const std::size_t length = random() % 8 == 0 ? random() % 150000 : random() % 600;
            const vsi_l_offset at = random() % 400000;
            SCOPED_TRACE("seed " + std::to_string(seed) + ", step " + std::to_string(step));
            switch (random() % 7) {
                case 0:
                case 1: {
                    const char* from = bytes.data() + random() % 1000;
                    ASSERT_EQ(VSIFWriteL(from, 1, length, a.file), VSIFWriteL(from, 1, length, b.file));
                    break;
                }
                case 2:
                case 3: {
                    const std::size_t gotA = VSIFReadL(readA.data(), 1, length, a.file);
                    const std::size_t gotB = VSIFReadL(readB.data(), 1, length, b.file);
                    ASSERT_EQ(gotA, gotB);
                    ASSERT_EQ(std::string(readA.data(), gotA), std::string(readB.data(), gotB));
                    ASSERT_EQ(VSIFEofL(a.file) != 0, VSIFEofL(b.file) != 0);
                    break;
                }
                case 4:
                    ASSERT_EQ(VSIFSeekL(a.file, at, SEEK_SET), VSIFSeekL(b.file, at, SEEK_SET));
                    break;
                case 5:
                    ASSERT_EQ(VSIFSeekL(a.file, 0, SEEK_END), VSIFSeekL(b.file, 0, SEEK_END));
                    break;
                case 6:
                    if (random() % 20 == 0) {
                        ASSERT_EQ(VSIFTruncateL(a.file, at / 2), VSIFTruncateL(b.file, at / 2));
                    } else {
                        ASSERT_EQ(VSIFSeekL(a.file, length, SEEK_CUR), VSIFSeekL(b.file, length, SEEK_CUR));
                    }
                    break;
            }
            ASSERT_EQ(VSIFTellL(a.file), VSIFTellL(b.file));
        }
        EXPECT_EQ(a.Close(), 0);
        EXPECT_EQ(b.Close(), 0);
        EXPECT_EQ(Contents(ours), Contents(plain));
    }
    EXPECT_FALSE(checked.Failed());
}

// A full disk shows when the held-back bytes go out: the close fails, and the failure is kept with
// the file's name and the system's reason; a later failure does not replace it.
TEST(CheckedFilesTest, KeepTheFirstFailure) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const CCheckedFiles checked("/dev");
    const CCheckedFiles other(tests::TestFolder("checked"));
    const std::string expected = "cannot write full: " + tsimport::sys::ErrorText(ENOSPC);
    CVsiFile full{VSIFOpenL(checked.Name("/dev/full").c_str(), "wb")};
    ASSERT_NE(full.file, nullptr);
    EXPECT_EQ(VSIFWriteL("record", 1, 6, full.file), 6u);
    EXPECT_FALSE(checked.Failed());
    EXPECT_NE(full.Close(), 0);
    ASSERT_TRUE(checked.Failed());
    EXPECT_EQ(checked.FirstFailure(), expected);
    EXPECT_FALSE(other.Failed());  // another set of files is not touched

    CVsiFile missing{VSIFOpenL(checked.Name("/dev/no-such-folder/file").c_str(), "wb")};
    EXPECT_EQ(missing.file, nullptr);
    EXPECT_EQ(checked.FirstFailure(), expected);
}

// Names: a missing file looked for is no failure, a file outside the folder is not reached, and a
// name maps back to its file.
TEST(CheckedFilesTest, ReachOnlyTheirFolder) {
    const fs::path folder = tests::TestFolder("checked");
    const CCheckedFiles checked(folder / "set");
    fs::create_directories(folder / "set");
    EXPECT_EQ(VSIFOpenL(checked.Name(folder / "set" / "missing.shx").c_str(), "rb"), nullptr);
    EXPECT_EQ(VSIFOpenL(checked.Name(folder / "elsewhere.shp").c_str(), "wb"), nullptr);
    EXPECT_FALSE(fs::exists(folder / "elsewhere.shp"));
    EXPECT_FALSE(checked.Failed());
    EXPECT_EQ(checked.PathOf(checked.Name(folder / "set" / "a.dbf")), folder / "set" / "a.dbf");
    EXPECT_EQ(checked.PathOf("/somewhere/else.dbf"), fs::path("/somewhere/else.dbf"));
}

}  // namespace
