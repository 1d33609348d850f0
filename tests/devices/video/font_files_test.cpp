// Font files registered by name for the glyph rasteriser.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "devices/video/font_files.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

// Registers and unregisters font files by their game-style paths, inside a temporary folder that
// serves as the working directory and holds copies of two real fonts. Registrations outlive a
// single test, so the fixture removes them afterwards; otherwise the face counts in the next test
// would be off.
class FontFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char buf[PATH_MAX];
        // Has to be read before the chdir below, or TearDown could not return to the starting
        // folder.
        oldDir_ = getcwd(buf, sizeof buf) ? buf : ".";
        ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
        const char* data = std::getenv("ZR_TEST_DATA");
        ASSERT_NE(data, nullptr);
        std::filesystem::create_directories("Fonts");
        std::filesystem::copy_file(std::filesystem::path(data) / "Fonts" / "DejaVuSans.ttf",
                                   "Fonts/DejaVuSans.ttf");
        std::filesystem::copy_file(std::filesystem::path(data) / "Fonts" / "DejaVuSans-Bold.ttf",
                                   "Fonts/DejaVuSans-Bold.ttf");
    }
    void TearDown() override {
        // One call removes one registration, so this repeats until both names return false. With
        // the regular font registered twice and the bold once, three passes succeed and the fourth
        // check ends the loop.
        while (UnregisterFontFile(u"Fonts\\DejaVuSans.ttf") ||
               UnregisterFontFile(u"Fonts\\DejaVuSans-Bold.ttf")) {
        }
        EXPECT_EQ(chdir(oldDir_.c_str()), 0);
    }

    TempDir dir_;
    std::string oldDir_;
};

TEST_F(FontFilesTest, RegisteredFacesCarryTheirFamilyAndWeight) {
    ASSERT_TRUE(RegisterFontFile(u"fonts\\dejavusans.TTF")) << "any case";
    ASSERT_TRUE(RegisterFontFile(u"Fonts\\DejaVuSans-Bold.ttf"));
    const std::vector<RegisteredFontFace> faces = RegisteredFontFaces();
    ASSERT_EQ(faces.size(), 2u);
    // Faces are listed in the order they were registered: regular first, then bold.
    EXPECT_EQ(faces[0].family, u"DejaVu Sans");
    EXPECT_FALSE(faces[0].bold);
    EXPECT_TRUE(faces[1].bold);
    EXPECT_NE(faces[0].diskPath.find("DejaVuSans.ttf"), std::string::npos);
}

TEST_F(FontFilesTest, EachUnregistrationRemovesOneRegistration) {
    ASSERT_TRUE(RegisterFontFile(u"Fonts\\DejaVuSans.ttf"));
    // Registering the same file again succeeds and adds a second entry rather than being merged
    // with the first.
    ASSERT_TRUE(RegisterFontFile(u"Fonts\\DejaVuSans.ttf"));
    EXPECT_TRUE(UnregisterFontFile(u"Fonts\\DejaVuSans.ttf"));
    EXPECT_EQ(RegisteredFontFaces().size(), 1u);
    EXPECT_TRUE(UnregisterFontFile(u"FONTS\\DEJAVUSANS.TTF"));
    EXPECT_TRUE(RegisteredFontFaces().empty());
    EXPECT_FALSE(UnregisterFontFile(u"Fonts\\DejaVuSans.ttf"));
}

TEST_F(FontFilesTest, FilesThatAreNotFontsAreRefused) {
    dir_.Write("Fonts/Broken.ttf", "not a font at all");
    LogCapture log(1);
    EXPECT_FALSE(RegisterFontFile(u"Fonts\\Broken.ttf"));
    EXPECT_TRUE(log.Contains("holds no font"));
    EXPECT_FALSE(RegisterFontFile(u"Fonts\\Missing.ttf"));
    EXPECT_FALSE(RegisterFontFile(u""));
    // A folder exists at this path, but that is not enough to register it.
    EXPECT_FALSE(RegisterFontFile(u"Fonts"));
    EXPECT_TRUE(RegisteredFontFaces().empty());
}

}  // namespace
}  // namespace zr::test
