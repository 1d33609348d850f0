// Pictures the data tool draws from texts of shapes ("zrdata draw"): each shape where the text puts
// it, blended over what lies below, mistakes reported with their line, and the demo HUD's pictures
// in the run folder drawn from their texts.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "devices/video/texture_file.h"
#include "devices/video/texture_pixels.h"
#include "platform/image/image.h"
#include "tests/devices/video/zrdata_tool_fixture.h"
#include "tests/support/test_support.h"

namespace zr {
namespace {

using Rgba = std::array<int, 4>;

class ZrdataDrawTest : public test::ZrdataToolTest {
protected:
    // Level 0 of a texture file as RGBA pixels; an empty picture when it cannot be read.
    static platform::Image ReadTexture(const std::string& bytesText) {
        const std::vector<uint8_t> bytes(bytesText.begin(), bytesText.end());
        TextureFileData data;
        WString why;
        platform::Image image;
        // The fatal ASSERT macros only work in functions returning void, so a failed read does not
        // stop here; the check for empty lists below keeps the code from reaching into missing
        // frames.
        EXPECT_TRUE(ReadTextureFile(bytes, &data, &why)) << ToUtf8(why);
        if (data.frames.empty() || data.frames[0].faces.empty() || data.frames[0].faces[0].empty()) return image;
        const TextureFileFrame& f = data.frames[0];
        // The checksum reported with the data has to be the one of the whole file's bytes.
        EXPECT_EQ(data.checksum, ComputeResourceChecksum(bytes.data(), bytes.size()));
        // First frame, first face, largest level: smaller levels in the file are not looked at, so
        // files with and without mips can be compared.
        const TextureFileLevel& l = f.faces[0][0];
        EXPECT_TRUE(
            DecodeTexturePixels(f.desc.format, l.bytes.data(), l.bytes.size(), l.width, l.height, 0, &image));
        return image;
    }

    // Draws a text; the picture (empty when the tool failed).
    platform::Image Draw(const std::string& text) {
        dir_.Write("pic.txt", text);
        // The file name is the same for every drawing, so without this a run that fails to write
        // could be judged by the picture before it.
        std::filesystem::remove(dir_.File("Pic.ZRT"));
        // A failed run gives a picture without pixels. Callers have to check the size before they
        // read a pixel.
        if (Run({"draw", "pic.txt", "Pic.ZRT"}) != 0) return platform::Image();
        return ReadTexture(dir_.Read("Pic.ZRT"));
    }

    static Rgba At(const platform::Image& image, int x, int y) {
        // Rows follow each other without gaps, 4 bytes a pixel. There is no range check, so x and
        // y must lie inside the picture.
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 4;
        return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
    }

};

std::string ReadWhole(const std::string& path) {
    // Binary mode keeps line-end bytes as they are. A file that cannot be opened gives an empty
    // string, which then fails as a texture.
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string Describe(const Rgba& c) {
    return std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + " " +
           std::to_string(c[3]);
}

TEST_F(ZrdataDrawTest, ShapesAreDrawnWhereTheTextPutsThem) {
    const Rgba clear{0, 0, 0, 0}, red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    // Angles are in degrees with 0 straight up, growing clockwise: an arc from 0 to 90 covers the
    // upper right. Three ticks from -90 to 90 therefore stand at the left, at the top and at the
    // right, with nothing halfway between.
    const struct Case {
        const char* what;
        const char* shapes;  // after "size 32 32"
        // A pixel is judged at its centre. In the fading disc of radius 15 around 16 16, pixel 16,
        // 2 has its centre about 13.5 away, so the fade is 0.9 done: red 25, blue 230. A flat line
        // ending at 28 does not reach pixel 28, but a round cap of half the width 4 does.
        int x, y;
        // Colour is not multiplied by alpha: half red over nothing stays at red 255 with alpha
        // 128. Over opaque blue the alpha 0x80 mixes 128 parts red with 127 parts blue. A rect 2.5
        // wide covers half of pixel 2, which gives alpha 128 as well.
        Rgba expected;
        // One step of leeway is given to fades, to mixed colours and to partly covered edges,
        // where the result depends on rounding.
        int tolerance;
    } cases[] = {
        {"a disc's middle", "disc ff0000 16 16 8", 16, 16, red, 0},
        {"outside a disc", "disc ff0000 16 16 8", 16, 26, clear, 0},
        {"a ring's band", "ring ff0000 16 16 6 10", 16, 8, red, 0},
        {"a ring's hole", "ring ff0000 16 16 6 10", 16, 16, clear, 0},
        {"an arc's angle (up to right)", "arc ff0000 16 16 4 12 0 90", 22, 10, red, 0},
        {"outside an arc's angle", "arc ff0000 16 16 4 12 0 90", 10, 22, clear, 0},
        {"an arc across straight up", "arc ff0000 16 16 4 12 -30 30", 16, 8, red, 0},
        {"the tick on the left", "ticks ff0000 16 16 6 14 -90 90 3 2", 5, 16, red, 0},
        {"the tick straight up", "ticks ff0000 16 16 6 14 -90 90 3 2", 16, 5, red, 0},
        {"between two ticks", "ticks ff0000 16 16 6 14 -90 90 3 2", 9, 9, clear, 0},
        {"a line", "line ff0000 4 16 28 16 4", 16, 16, red, 0},
        {"beyond a flat line end", "line ff0000 4 16 28 16 4", 28, 16, clear, 0},
        {"beyond a round line end", "line ff0000 4 16 28 16 4 cap=round", 28, 16, red, 0},
        {"a rect", "rect ff0000 4 4 24 24", 5, 5, red, 0},
        {"a rounded rect's corner", "rect ff0000 4 4 24 24 radius=8", 5, 5, clear, 0},
        {"a frame's border", "frame ff0000 4 4 24 24 3", 5, 16, red, 0},
        {"inside a frame", "frame ff0000 4 4 24 24 3", 16, 16, clear, 0},
        {"inside a triangle", "polygon ff0000 16 2 30 30 2 30", 16, 20, red, 0},
        {"outside a triangle", "polygon ff0000 16 2 30 30 2 30", 4, 6, clear, 0},
        {"a fade's start", "disc ff0000 16 16 15 fade=0000ff", 16, 16, {243, 0, 12, 255}, 1},
        {"a fade's end", "disc ff0000 16 16 15 fade=0000ff", 16, 2, {25, 0, 230, 255}, 1},
        {"a rect fading downwards", "rect ff0000 0 0 32 32 fade=0000ff", 16, 31, {4, 0, 251, 255}, 1},
        {"half red over blue", "rect 0000ff 0 0 32 32\nrect ff000080 0 0 32 32", 9, 9, {128, 0, 127, 255}, 1},
        {"half red over nothing", "rect ff000080 0 0 32 32", 9, 9, {255, 0, 0, 128}, 0},
        {"the background", "background 0000ff\ndisc ff0000 16 16 4", 1, 1, blue, 0},
        {"a half-covered edge pixel", "rect ff0000 0 0 2.5 32", 2, 9, {255, 0, 0, 128}, 1},
        {"a shape partly outside the picture", "disc ff0000 0 0 10", 1, 1, red, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const platform::Image image = Draw(std::string("size 32 32\n") + c.shapes + "\n");
        // Fatal, because a failed drawing has no pixels and At would read outside them.
        ASSERT_EQ(image.width, 32) << output_;
        ASSERT_EQ(image.height, 32);
        const Rgba got = At(image, c.x, c.y);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(got[i], c.expected[i], c.tolerance) << Describe(got);
    }
}

TEST_F(ZrdataDrawTest, APictureFileShowsWhatTheTextureHolds) {
    // The text also has a comment after a statement and lines ending in carriage return and line
    // feed; neither may disturb the reading.
    dir_.Write("pic.txt", "size 24 16  # a comment\r\nbackground 10203040\r\ndisc ffd000 12 8 6 fade=a07000\r\n");
    ASSERT_EQ(Run({"draw", "pic.txt", "Pic.ZRT", "--mips"}), 0) << output_;
    // The output's file ending picks the format: the same text gives a texture or a PNG.
    ASSERT_EQ(Run({"draw", "pic.txt", "Pic.png"}), 0) << output_;
    const platform::Image texture = ReadTexture(dir_.Read("Pic.ZRT"));
    platform::Image picture;
    std::string why;
    ASSERT_TRUE(platform::ReadImageFile(dir_.File("Pic.png"), &picture, &why)) << why;
    EXPECT_EQ(picture.width, 24);
    EXPECT_EQ(picture.height, 16);
    EXPECT_EQ(picture.pixels, texture.pixels);
    // The disc reaches 6 pixels from 12 8 and leaves the corner to the background, whose eight
    // digits are red, green, blue and alpha in that order.
    EXPECT_EQ(At(texture, 0, 0), (Rgba{0x10, 0x20, 0x30, 0x40}));
}

TEST_F(ZrdataDrawTest, MistakesAreReportedWithTheirLineAndWriteNothing) {
    const struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "pic.txt: the picture starts with \"size W H\""},
        {"disc ff0000 1 1 1\n", "pic.txt:1: the picture starts with \"size W H\""},
        {"size 0 4\n", "pic.txt:1: size needs a width and a height from 1 to 2048"},
        {"size 4 4096\n", "size needs a width and a height from 1 to 2048"},
        {"size 4 4 4\n", "size needs a width and a height"},
        {"size 4 4\nsize 4 4\n", "pic.txt:2: the picture has one size"},
        {"size 4 4\nbackground blue\n", "pic.txt:2: background needs one colour"},
        {"size 4 4\n\n# nothing\nstar ff0000 1 1\n", "pic.txt:4: unknown statement star"},
        {"size 4 4\ndisc 1 1 1\n", "disc needs a colour RRGGBB or RRGGBBAA first"},
        {"size 4 4\ndisc ff0000 1 1\n", "disc needs 3 numbers after its colour, not 2"},
        {"size 4 4\ndisc ff0000 1 1 x\n", "disc needs numbers from -100000 to 100000, not x"},
        {"size 4 4\ndisc ff0000 1 1 1e9\n", "not 1e9"},
        {"size 4 4\ndisc ff0000 1 1 nan\n", "not nan"},
        {"size 4 4\ndisc ff0000 1 1 -1\n", "a disc's radius may not be negative"},
        {"size 4 4\nring ff0000 1 1 3 2\n", "the outer radius is smaller than the inner one"},
        {"size 4 4\narc ff0000 1 1 1 2 90 0\n", "its end angle may not lie before its start"},
        {"size 4 4\nticks ff0000 1 1 1 2 0 90 0 1\n", "ticks needs a count from 1 to 1024"},
        {"size 4 4\nticks ff0000 1 1 1 2 0 90 2.5 1\n", "ticks needs a count from 1 to 1024"},
        {"size 4 4\nticks ff0000 1 1 1 2 0 90 5000 1\n", "ticks needs a count from 1 to 1024"},
        {"size 4 4\nline ff0000 0 0 4 4 1 cap=square\n", "cap is round or flat"},
        {"size 4 4\ndisc ff0000 1 1 1 radius=2\n", "disc has no option radius"},
        {"size 4 4\nrect ff0000 0 0 4 4 fade=00ff00 fade=0000ff\n", "option fade given twice"},
        {"size 4 4\nrect ff0000 0 0 fade=00ff00 4 4\n", "numbers come before the options"},
        {"size 4 4\nrect ff0000 0 0 4 4 fade=green\n", "fade needs a colour"},
        {"size 4 4\nrect ff0000 0 0 -4 4\n", "a width may not be negative"},
        {"size 4 4\npolygon ff0000 0 0 4 4\n", "polygon needs 3 to 16 corners"},
        {"size 4 4\npolygon ff0000 0 0 4 4 1\n", "polygon needs 3 to 16 corners"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        dir_.Write("pic.txt", c.text);
        // Exit code 1 stands for a mistake in the text or a source that cannot be read, 2 for a
        // wrong command line.
        EXPECT_EQ(Run({"draw", "pic.txt", "o.ZRT"}), 1);
        EXPECT_NE(output_.find(c.message), std::string::npos) << output_;
        // The output name is never written by any case, so a file left behind by one of them would
        // show up here.
        EXPECT_FALSE(std::filesystem::exists(dir_.File("o.ZRT")));
    }
    // Too much work: the shapes' boxes together cover more pixels than the tool draws.
    std::string heavy = "size 2048 2048\n";
    // Each rect alone is within the size limit, 2048 x 2048 = 4,194,304 pixels. Only the sum of 17
    // of them, 71,303,168, is too much.
    for (int i = 0; i < 17; ++i)
        heavy += "rect ff000010 0 0 2048 2048\n";
    dir_.Write("pic.txt", heavy);
    EXPECT_EQ(Run({"draw", "pic.txt", "o.ZRT"}), 1);
    EXPECT_NE(output_.find("pixels in all, more than"), std::string::npos) << output_;
    EXPECT_EQ(Run({"draw", "missing.txt", "o.ZRT"}), 1);
    EXPECT_EQ(Run({"draw", "pic.txt"}), 2);
    EXPECT_NE(output_.find("expected a source text and an output file"), std::string::npos) << output_;
    EXPECT_FALSE(std::filesystem::exists(dir_.File("o.ZRT")));
}

// The demo HUD's pictures and the menus' pointer in the run folder are drawn from their texts in
// data/: each one as a fresh drawing of its text gives it, with more than the two colours of a
// checkerboard.
TEST_F(ZrdataDrawTest, TheDemoHudPicturesAreDrawnFromTheirTexts) {
    const char* data = std::getenv("ZR_TEST_DATA");
    // Has to come before the string is built, as constructing a std::string from a null pointer is
    // undefined.
    ASSERT_NE(data, nullptr);
    const std::string run(data);
    const struct Picture {
        const char* source;  // under data/
        const char* file;    // under the run folder
        int width, height;
    } pictures[] = {
        {"Menu/Images/src/HUD_Gauge.txt", "Menu/Images/HUD_Gauge.ZRT", 120, 120},
        {"Menu/Images/src/HUD_GaugeRpm.txt", "Menu/Images/HUD_GaugeRpm.ZRT", 120, 120},
        {"Menu/Images/src/HUD_Needle.txt", "Menu/Images/HUD_Needle.ZRT", 4, 50},
        {"Menu/Images/src/HUD_Boost.txt", "Menu/Images/HUD_Boost.ZRT", 200, 10},
        {"Menu/Images/src/HUD_BoostBack.txt", "Menu/Images/HUD_BoostBack.ZRT", 200, 10},
        {"Menu/Images/src/HUD_MapMarker.txt", "Menu/Images/HUD_MapMarker.ZRT", 8, 8},
        {"Menu/Images/src/HUD_MirrorMask.txt", "Menu/Images/HUD_MirrorMask.ZRT", 128, 48},
        {"Menu/Images/src/Mouse.txt", "Menu/Images/Mouse.ZRT", 12, 20},
        {"Textures/src/HUD_Left.txt", "Textures/HUD_Left.ZRT", 256, 160},
        {"Textures/src/HUD_Right.txt", "Textures/HUD_Right.ZRT", 256, 128},
        {"Textures/src/HUD_TachoArrow.txt", "Textures/HUD_TachoArrow.ZRT", 128, 12},
        {"Textures/src/HUD_TachoLine.txt", "Textures/HUD_TachoLine.ZRT", 128, 6},
        {"Textures/src/HUD_GearPin.txt", "Textures/HUD_GearPin.ZRT", 14, 14},
        {"Textures/src/HUD_Nitro.txt", "Textures/HUD_Nitro.ZRT", 16, 158},
        {"Textures/src/HUD_MapMask.txt", "Textures/HUD_MapMask.ZRT", 128, 128},
        {"Textures/src/HUD_MapBorder.txt", "Textures/HUD_MapBorder.ZRT", 128, 128},
    };
    for (const Picture& p : pictures) {
        SCOPED_TRACE(p.file);
        const std::string source = std::string(ZR_SOURCE_DIR) + "/data/" + p.source;
        // Checked on its own so that a missing text is not mistaken for a failure to draw.
        ASSERT_TRUE(std::filesystem::exists(source));
        // The same output name is used for all pictures; asserting the exit code makes sure that
        // the file read next belongs to this source.
        ASSERT_EQ(Run({"draw", source, "Fresh.ZRT"}), 0) << output_;
        const platform::Image fresh = ReadTexture(dir_.Read("Fresh.ZRT"));
        const platform::Image shipped = ReadTexture(ReadWhole(run + "/" + p.file));
        // These fatal checks end the whole test, so the code after the loop can rely on each
        // picture having the size in the table.
        ASSERT_EQ(shipped.width, p.width);
        ASSERT_EQ(shipped.height, p.height);
        // Pixels have to match exactly, without tolerance. After a change to a text, or to how the
        // tool draws, the pictures in the run folder have to be drawn again.
        EXPECT_EQ(shipped.pixels, fresh.pixels);
        std::set<uint32_t> colours;
        for (int y = 0; y < shipped.height; ++y)
            for (int x = 0; x < shipped.width; ++x)
                colours.insert(shipped.Pixel(x, y));
        // Every distinct packed pixel counts as a colour, alpha included, so the soft edge of a
        // shape adds to the number as well.
        EXPECT_GT(colours.size(), 2u);
    }
    // The speed dial: clear corners, a bright mark straight up at 0 degrees, its middle the hub.
    const platform::Image gauge = ReadTexture(ReadWhole(run + "/Menu/Images/HUD_Gauge.ZRT"));
    ASSERT_EQ(gauge.width, 120);
    EXPECT_EQ(At(gauge, 0, 0)[3], 0);
    const Rgba top = At(gauge, 60, 10);
    // The three channels add up to 765 at most, so more than 600 means a mean above 200, a bright
    // pixel whatever its tint.
    EXPECT_GT(top[0] + top[1] + top[2], 600) << Describe(top);
    const Rgba bottom = At(gauge, 60, 110);
    // Less than 200 in all is darker than any mark. Alpha is not looked at, so a clear pixel
    // stored as black would pass too.
    EXPECT_LT(bottom[0] + bottom[1] + bottom[2], 200) << "no mark in the dial's gap at the bottom: " << Describe(bottom);

    // The menus' pointer is an arrow whose tip is the top-left pixel (where the menus draw the
    // pointer's place): ink there, none in the top-right corner, the left edge inked down the shaft,
    // wider down to the wing than at the tip, and white inside its edge.
    const platform::Image pointer = ReadTexture(ReadWhole(run + "/Menu/Images/Mouse.ZRT"));
    ASSERT_EQ(pointer.width, 12);
    // More than half covered counts as ink here, which leaves room for softened edges.
    EXPECT_GT(At(pointer, 0, 0)[3], 128) << "the tip: " << Describe(At(pointer, 0, 0));
    EXPECT_EQ(At(pointer, 11, 0)[3], 0) << "the corner beside the tip: " << Describe(At(pointer, 11, 0));
    // Row 19 is the last one, as the table above fixed the pointer at 12 x 20.
    EXPECT_EQ(At(pointer, 11, 19)[3], 0) << "the corner under the wing: " << Describe(At(pointer, 11, 19));
    // Counts the pixels of one row that are more than half opaque, as a measure of how wide the
    // arrow is there.
    auto inked = [&pointer](int y) {
        int n = 0;
        for (int x = 0; x < pointer.width; ++x)
            n += At(pointer, x, y)[3] > 128 ? 1 : 0;
        return n;
    };
    // The left edge has to be inked without a gap through rows 0 to 13. Rows below are left open,
    // since the edge need not go on there.
    for (int y = 0; y < 14; ++y)
        EXPECT_GT(At(pointer, 0, y)[3], 128) << "the shaft's edge at row " << y;
    // Row 2 lies near the tip and row 11 near the wing; a plain bar or box would have the same
    // width in both.
    EXPECT_GE(inked(11), inked(2) + 6) << "the arrow widens from its tip to its wing";
    const Rgba inside = At(pointer, 3, 9);
    // More than 700 of 765 is nearly pure white, while the ink of a dark outline would stay far
    // below.
    EXPECT_GT(inside[0] + inside[1] + inside[2], 700) << "white inside: " << Describe(inside);
}

}  // namespace
}  // namespace zr
