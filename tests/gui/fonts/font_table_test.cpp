// The font definitions and the font table: sharing, names, the default font, and reading the
// data's font files at start-up.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/file_system.h"
#include "tests/gui/fonts/font_fixtures.h"

namespace zr::test {
namespace {

// Feeds font definitions to the font table, as text or through LoadFonts from files in a temporary
// folder, and checks the resulting looks, shared fonts and log messages. Each test starts with
// DejaVu Sans registered and no definitions, and the base fixture releases the fonts afterwards.
// GetFont answers with the default font for an unknown name, while the Definition helper looks
// into the table itself, so the two together tell a stored entry from a fallback. Messages are
// caught by a LogCapture that has to exist before the reading starts.
class FontTableTest : public FontFolderFixture {
protected:
    void SetUp() override {
        // The base goes first: it enters and mounts the fresh folder that the font file is then
        // copied into.
        FontFolderFixture::SetUp();
        RegisterDejaVu();
    }
    static const FontDefinition& Definition(const char16_t* name) {
        // A missing name gives an empty definition and not the default font, so a test sees that
        // the entry is absent.
        static const FontDefinition none;
        auto it = GetFontTable().find(WStringView(name));
        return it == GetFontTable().end() ? none : it->second;
    }
};

TEST_F(FontTableTest, EqualDefinitionsShareOneFontAndTheFirstOfANameWins) {
    ASSERT_TRUE(ReadFontDefinitions(R"(<Fonts>
      <Font Name="One" Font="DejaVu Sans" Size="11"/>
      <group><FONT name="Two" font="dejavu sans" size="11"/></group>
      <Font Name="one" Font="DejaVu Sans" Size="30"/>
      <Font Name="Three" Font="DejaVu Sans" Size="11" Color1g="128"/>
    </Fonts>)",
                                    nullptr));
    // Four definitions give three entries, since "one" and "One" are the same name.
    EXPECT_EQ(GetFontTable().size(), 3u);
    EXPECT_NE(GetFont(u"One"), nullptr);
    EXPECT_EQ(GetFont(u"One"), GetFont(u"TWO")) << "same values, any depth and any case";
    EXPECT_EQ(GetFont(u"one")->GetSize(), 11) << "the first definition of a name stays";
    EXPECT_NE(GetFont(u"Three"), GetFont(u"One")) << "a colour component makes another font";
}

TEST_F(FontTableTest, AttributesAndTheirDefaults) {
    ASSERT_TRUE(ReadFontDefinitions(R"(<Fonts>
      <Font/>
      <Font Name="All" Font="DejaVu Sans" Size="13px" Bold="2" AA="0.5" OutLine="1.5"
            Color1r="255" Color1g="0" Color1b="51" Color2r="10" Color2g="20" Color2b="30" Color2a="127.5"
            Unknown="x"/>
    </Fonts>)",
                                    nullptr));
    const FontDefinition& d = Definition(u"Undefined");
    // Arial is not registered here, yet the entry still gets a font.
    ASSERT_NE(d.font, nullptr);
    EXPECT_EQ(d.look.face, u"Arial");
    EXPECT_EQ(d.look.size, 10);
    EXPECT_FALSE(d.look.bold);
    EXPECT_FLOAT_EQ(d.look.colour1.r, 1.0f);
    EXPECT_FLOAT_EQ(d.look.colour2.a, 1.0f);

    const FontDefinition& all = Definition(u"All");
    // The number at the front of "13px" counts and the rest is ignored.
    EXPECT_EQ(all.look.size, 13);
    EXPECT_TRUE(all.look.bold);
    EXPECT_FLOAT_EQ(all.look.blur, 0.5f);
    EXPECT_FLOAT_EQ(all.look.outline, 1.5f);
    EXPECT_FLOAT_EQ(all.look.colour1.g, 0.0f);
    // Components are divided by 255: 51 gives 0.2, and the 127.5 of Color2a gives 0.5.
    EXPECT_FLOAT_EQ(all.look.colour1.b, 0.2f);
    EXPECT_FLOAT_EQ(all.look.colour1.a, 1.0f) << "no attribute";
    EXPECT_FLOAT_EQ(all.look.colour2.b, 30.0f / 255.0f);
    EXPECT_FLOAT_EQ(all.look.colour2.a, 0.5f);
    // The margin is the 1.5 of the outline, not its sum of 2.0 with the blur.
    EXPECT_FLOAT_EQ(all.font->GetOffsetX(), 1.5f);
}

TEST_F(FontTableTest, SizesAndEffectsOutOfReachAreBroughtBackWithAMessage) {
    LogCapture log(1);
    ASSERT_TRUE(ReadFontDefinitions(R"(<Fonts>
      <Font Name="Tiny" Font="DejaVu Sans" Size="-4"/>
      <Font Name="Huge" Font="DejaVu Sans" Size="100000" OutLine="-3" AA="1e9"/>
    </Fonts>)",
                                    nullptr));
    EXPECT_EQ(Definition(u"Tiny").look.size, kMinFontSize);
    EXPECT_EQ(Definition(u"Huge").look.size, kMaxFontSize);
    EXPECT_FLOAT_EQ(Definition(u"Huge").look.outline, 0.0f);
    // An excessive blur falls back to 0, whereas an excessive size is cut to the largest one.
    EXPECT_FLOAT_EQ(Definition(u"Huge").look.blur, 0.0f);
    EXPECT_TRUE(log.Contains("asks for size -4"));
    EXPECT_TRUE(log.Contains("asks for an outline"));
}

TEST_F(FontTableTest, BrokenDefinitionsKeepWhatWasReadBefore) {
    LogCapture log(1);
    EXPECT_FALSE(
        ReadFontDefinitions(R"(<Fonts><Font Name="Early" Font="DejaVu Sans"/><Font Name=)", nullptr));
    EXPECT_TRUE(log.Contains("Font reading error"));
    // Definitions enter the table as they are read, so an error further on does not take back the
    // earlier ones.
    EXPECT_NE(GetFont(u"Early"), nullptr);
}

TEST_F(FontTableTest, NamesNotInTheTableGiveTheDefaultFont) {
    EXPECT_EQ(GetFont(u"Anything"), nullptr) << "no default font yet";
    dir_.Write("Fonts/Fonts.zrFont", R"(<Fonts>
      <Font Name="DefaultFont" Font="DejaVu Sans" Size="12"/>
      <Font Name="Other" Font="DejaVu Sans" Size="9"/>
    </Fonts>)");
    LoadFonts(nullptr);
    ASSERT_NE(GetDefaultFont(), nullptr);
    EXPECT_EQ(GetFont(u"defaultfont"), GetDefaultFont());
    EXPECT_EQ(GetFont(u"Anything"), GetDefaultFont());
    EXPECT_NE(GetFont(u"Other"), GetDefaultFont());
}

TEST_F(FontTableTest, StartUpCopiesTheDataFontsAndRegistersThemOnlyWhileReading) {
    // SetUp registered this file; it is taken out so that LoadFonts has to register the face by
    // itself.
    UnregisterFontFile(u"Fonts\\DejaVuSans.ttf");
    CopyFont("DejaVuSans-Bold.ttf");
    dir_.Write("Fonts/Fonts.zrFont",
               R"(<Fonts><Font Name="DefaultFont" Font="DejaVu Sans" Size="12" Bold="1"/></Fonts>)");
    LoadFonts(nullptr);
    EXPECT_EQ(ReadBytes("Fonts/Cache/DejaVuSans.ttf"), ReadBytes("Fonts/DejaVuSans.ttf"));
    EXPECT_EQ(ReadBytes("Fonts/Cache/DejaVuSans-Bold.ttf").size(),
              ReadBytes("Fonts/DejaVuSans-Bold.ttf").size());
    EXPECT_TRUE(RegisteredFontFaces().empty()) << "unregistered after reading";
    ASSERT_NE(GetDefaultFont(), nullptr);
    // The font still supplies an advance although no face is registered any more.
    EXPECT_GT(GetDefaultFont()->GetAdvance(u'W'), 0.0f);
}

TEST_F(FontTableTest, AMissingDefinitionsFileIsReported) {
    LogCapture log(1);
    // The folder holds only the font file from SetUp, so there are no definitions to read and no
    // default font results.
    LoadFonts(nullptr);
    EXPECT_TRUE(log.Contains("Font reading error"));
    EXPECT_EQ(GetDefaultFont(), nullptr);
}

// A package listing a font under a name that would leave the cache folder.
class ListingFileSystem : public FileSystem {
public:
    // This is the path made by joining "Fonts\" with the listed name, so the file could be opened
    // if the name were accepted.
    bool FileExists(WStringView name) override { return WideEqualsNoCase(name, u"Fonts\\..\\Evil.TTF"); }
    bool CanCreate(WStringView) override { return false; }
    Stream* Open(WStringView name) override {
        if (!FileExists(name)) return nullptr;
        return new MemoryStream(name, std::vector<uint8_t>(16, 'x'));
    }
    void Find(std::vector<WString>& list, WStringView pattern, bool, bool) override {
        // The entry is the name, a NUL and one more character. The NUL is appended as a character
        // because building the string from a literal would stop there.
        if (WideEqualsNoCase(pattern, u"Fonts\\*.TTF"))
            list.push_back(WString(u"..\\Evil.TTF") + u'\0' + u'1');
    }
};

TEST_F(FontTableTest, FontFileNamesFromTheDataCannotLeaveTheCacheFolder) {
    Files().Mount(std::make_unique<ListingFileSystem>());
    LogCapture log(1);
    LoadFonts(nullptr);
    EXPECT_TRUE(log.Contains("not a plain file name"));
    // The two paths are where the name leads when joined to Fonts/Cache and to Fonts.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir_.Path()) / "Fonts" / "Evil.TTF"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir_.Path()) / "Evil.TTF"));
}

}  // namespace
}  // namespace zr::test
