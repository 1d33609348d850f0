// A working folder with the demo data's font files, the faces registered and the font table
// emptied afterwards.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/base/file_system.h"
#include "devices/video/font_files.h"
#include "gui/fonts/font_table.h"
#include "gui/fonts/raster_font.h"
#include "tests/support/test_support.h"

namespace zr::test {

// The assembled demo data (or the sources, for the text files).
inline std::filesystem::path RunDataFolder() {
    if (const char* d = std::getenv("ZR_TEST_DATA")) return d;
    return std::filesystem::path(ZR_SOURCE_DIR) / "build" / "rundata";
}

// The working folder is a fresh folder, mounted as the only data folder.
class FontFolderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char buf[PATH_MAX];
        oldDir_ = getcwd(buf, sizeof buf) ? buf : ".";
        ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
        Files().UnmountAll();
        Files().Mount(std::make_unique<DirectoryFileSystem>(dir_.Path()));
    }
    void TearDown() override {
        ReleaseFonts();
        while (!RegisteredFontFaces().empty() && UnregisterAny()) {
        }
        Files().UnmountAll();
        EXPECT_EQ(chdir(oldDir_.c_str()), 0);
    }

    // Copies a font file of the demo data into the folder ("Fonts/<name>").
    void CopyFont(const std::string& name) {
        std::filesystem::create_directories(std::filesystem::path(dir_.Path()) / "Fonts");
        std::filesystem::copy_file(RunDataFolder() / "Fonts" / name,
                                   std::filesystem::path(dir_.Path()) / "Fonts" / name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // Copies DejaVu Sans in and registers it.
    void RegisterDejaVu() {
        CopyFont("DejaVuSans.ttf");
        ASSERT_TRUE(RegisterFontFile(u"Fonts\\DejaVuSans.ttf"));
    }
    std::string ReadBytes(const std::string& name) const { return dir_.Read(name); }

    static FontLook DejaVu(int32_t size) {
        FontLook look;
        look.face = u"DejaVu Sans";
        look.size = size;
        return look;
    }

    TempDir dir_;

private:
    bool UnregisterAny() { return UnregisterFontFile(u"Fonts\\DejaVuSans.ttf"); }

    std::string oldDir_;
};

}  // namespace zr::test
