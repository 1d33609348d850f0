// The tool window's buttons: a press selects the entry's tool and leaves only its button ticked,
// the window's own buttons select none; icons read through the file systems (loose, in a package,
// missing), and an icon written by "zrdata draw" decodes to the pixels drawn.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>
#include <filesystem>
#include <memory>

#include "core/base/file_system.h"
#include "core/base/package_file_system.h"
#include "editor/app/tool_button.h"
#include "editor/app/tool_window.h"
#include "editor/nodes/editor_palette.h"
#include "tests/core/base/file_layer_fixtures.h"
#include "tests/editor/editor_fixtures.h"

namespace zr::test {
namespace {

class ToolButtonTest : public ::testing::Test {
protected:
    ToolButtonTest() {
        EnsureOffscreenQt();
        EditorPalette::Build();
    }
    int Ticked(const ToolWindow& tools) const {
        int ticked = 0;
        for (int32_t i = 0; i < EditorPalette::kEntryCount; ++i)
            if (tools.PaletteButton(i) && tools.PaletteButton(i)->isChecked()) ++ticked;
        return ticked;
    }

    DemoDataFolder data;
};

TEST_F(ToolButtonTest, APressSelectsItsToolAndOnlyItsButtonIsTicked) {
    ToolWindow tools;
    EXPECT_EQ(tools.GetTool(), 1);
    QPushButton* target = tools.PaletteButton(3);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->toolTip(), QStringLiteral("Make Target Link"));
    QTest::mouseClick(target, Qt::LeftButton);
    EXPECT_EQ(tools.GetTool(), 3);
    EXPECT_TRUE(target->isChecked());
    EXPECT_EQ(Ticked(tools), 1);
    // A second press keeps it ticked (the button does not toggle itself off).
    QTest::mouseClick(target, Qt::LeftButton);
    EXPECT_TRUE(target->isChecked());
    EXPECT_EQ(Ticked(tools), 1);
    // The mouse moving over a button ticks the buttons from the current tool again.
    tools.PaletteButton(8)->setChecked(true);
    QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), QPointF(2, 2), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(tools.PaletteButton(8), &move);
    EXPECT_FALSE(tools.PaletteButton(8)->isChecked());
    EXPECT_EQ(Ticked(tools), 1);

    for (QPushButton* own : {tools.ZoomMoreButton(), tools.ZoomLessButton(), tools.NothingButton()}) {
        tools.SelectTool(3);
        QTest::mouseClick(own, Qt::LeftButton);
        EXPECT_EQ(tools.GetTool(), 0);
        EXPECT_FALSE(own->isChecked());
        EXPECT_EQ(Ticked(tools), 0);
    }
}

TEST_F(ToolButtonTest, IconsComeThroughTheFileSystemsLooseOrInAPackage) {
    // The demo data has an icon for every button.
    ToolWindow tools;
    for (int32_t i = 0; i < EditorPalette::kEntryCount; ++i)
        if (QPushButton* b = tools.PaletteButton(i)) {
            EXPECT_FALSE(b->icon().isNull()) << ToUtf8(EditorPalette::Entry(i).name);
            EXPECT_EQ(b->iconSize(), QSize(16, 16));
        }
    EXPECT_EQ(ToolIconPath(u"Edit/Select arrow"), u"Editor\\Edit/Select arrow.ICO");
    const QImage loose = LoadToolIcon(u"Show Model");
    ASSERT_FALSE(loose.isNull());
    EXPECT_EQ(loose.size(), QSize(16, 16));
    EXPECT_FALSE(LoadToolIcon(u"Edit/Select arrow").isNull());

    // Missing: no icon, and the button keeps its name.
    std::filesystem::remove(data.Dir().File("Editor/Show Model.ICO"));
    EXPECT_TRUE(LoadToolIcon(u"Show Model").isNull());
    EditorToolButton bare(nullptr, 41, QStringLiteral("Show Model"));
    EXPECT_FALSE(bare.SetIcon(u"Show Model", 16, 16));
    EXPECT_TRUE(bare.icon().isNull());
    EXPECT_EQ(bare.text(), QStringLiteral("Show Model"));

    // Only in a package: found and read all the same.
    TempDir staged;
    staged.Write("Editor/Show Model.ICO", data.Read("Editor/Text Note.ICO"));
    const std::string zip = staged.File("Icons.ZRP");
    ASSERT_TRUE(MakeZip(staged.Path(), zip, "", {"Editor/Show Model.ICO"}));
    Files().Mount(std::make_unique<PackageFileSystem>(zip));
    const QImage packed = LoadToolIcon(u"Show Model");
    ASSERT_FALSE(packed.isNull());
    EXPECT_EQ(packed.convertToFormat(QImage::Format_RGBA8888),
              LoadToolIcon(u"Text Note").convertToFormat(QImage::Format_RGBA8888));

    // Bytes that are no icon decode to nothing.
    EXPECT_TRUE(DecodeToolIcon(QByteArray("not an icon")).isNull());
    EXPECT_TRUE(DecodeToolIcon(QByteArray()).isNull());
}

TEST_F(ToolButtonTest, AnIconDrawnByTheDataToolDecodesToThePixelsDrawn) {
    // A known picture: a red square in a clear field, drawn as an icon and as a PNG.
    TempDir dir;
    dir.Write("mark.txt", "size 16 16\nbackground 00000000\nrect FF0000FF 4 4 8 8\n");
    const std::string zrdata = ZRDATA_PATH;
    const std::string base = "'" + zrdata + "' draw '" + dir.File("mark.txt") + "' ";
    ASSERT_EQ(std::system((base + "'" + dir.File("mark.ICO") + "' >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(std::system((base + "'" + dir.File("mark.png") + "' >/dev/null 2>&1").c_str()), 0);
    const std::string ico = dir.Read("mark.ICO");
    ASSERT_GT(ico.size(), 22u);
    // One entry, 16 x 16, 32 bits.
    EXPECT_EQ(ico.substr(0, 6), std::string("\0\0\1\0\1\0", 6));
    EXPECT_EQ(static_cast<uint8_t>(ico[6]), 16);
    EXPECT_EQ(static_cast<uint8_t>(ico[7]), 16);
    const QImage icon = DecodeToolIcon(QByteArray(ico.data(), static_cast<int>(ico.size())));
    ASSERT_FALSE(icon.isNull());
    QImage drawn;
    ASSERT_TRUE(drawn.load(QString::fromStdString(dir.File("mark.png"))));
    EXPECT_EQ(icon.convertToFormat(QImage::Format_RGBA8888), drawn.convertToFormat(QImage::Format_RGBA8888));
    EXPECT_EQ(icon.pixelColor(8, 8), QColor(255, 0, 0, 255));
    EXPECT_EQ(icon.pixelColor(1, 1).alpha(), 0);
}

}  // namespace
}  // namespace zr::test
