// The car settings window over the demo cars: what it shows, which figures it writes when the car is
// switched, saved or the window closed, what it refuses, two windows over one list, a failed save,
// no car at all, and the Misc menu that opens it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <filesystem>

#include "core/engine/engine.h"
#include "editor/app/car_settings_dialog.h"
#include "core/window/qt/qt_application.h"
#include "editor/app/mission_editor.h"
#include "tests/editor/editor_fixtures.h"
#include "vehicles/cardata/car_list.h"

namespace zr::test {
namespace {

// Opens car settings windows over one shared car list and drives them by control number, then
// compares the cars' encoded figures, the files on disk and the messages recorded in ui. Typed
// text stays in its control until the window changes car, saves or closes; only then is it checked
// and read into the loaded CarDescription. A refused text leaves both the car and the shown index
// as they were. Only saving reaches the .ZRC file, so the tests look at the loaded car and its
// file separately.
class CarSettingsTest : public ::testing::Test {
protected:
    CarSettingsTest() { EnsureOffscreenQt(); }
    // This body runs before the members are destroyed, so the windows go while the list they were
    // given still exists. A QPointer turns null when its window is deleted elsewhere, and deleting
    // null does nothing.
    ~CarSettingsTest() override {
        for (QPointer<CarSettingsDialog>& d : dialogs)
            delete d.data();
    }

    CarSettingsDialog* Open() {
        auto* d = new CarSettingsDialog(cars);
        dialogs.emplace_back(d);
        return d;
    }
    int32_t IndexOf(const char* name) {
        for (int32_t i = 0; i < cars.Count(); ++i)
            if (cars.Get(i)->name == FromUtf8(name)) return i;
        // GoogleTest's fatal assertions need a function returning void, so the failure is only
        // recorded here and -1 is returned.
        ADD_FAILURE() << "no car " << name;
        return -1;
    }
    // The car's figures as its file holds them.
    std::vector<uint8_t> Figures(const char* name) { return cars.Get(IndexOf(name))->Encode(); }

    // Declared first, so the folder is built before the other members and destroyed after them.
    DemoDataFolder data;
    ScriptedEditorUi ui;
    CarList cars;
    std::vector<QPointer<CarSettingsDialog>> dialogs;
};

TEST_F(CarSettingsTest, ItListsTheCatalogueAndAnUntouchedCloseChangesNoFigure) {
    CarSettingsDialog* d = Open();
    ASSERT_EQ(cars.Count(), 2);
    ASSERT_EQ(d->CarChoice()->count(), 2);
    EXPECT_EQ(d->CarChoice()->itemText(0), ToQString(cars.Get(0)->name));
    EXPECT_EQ(d->CurrentIndex(), 0);
    // Each car's body box was taken from its model.
    EXPECT_TRUE(cars.Get(0)->boundsRecomputed);
    EXPECT_TRUE(cars.Get(1)->boundsRecomputed);
    CarDescription& car = *cars.Get(0);
    EXPECT_EQ(TextOf(*d, 1097), QString::number(car.nameTextKey));
    // Gears are shown one ratio per line with three decimals and no newline after the last, so 3.2
    // reads "3.200".
    QStringList gears;
    for (float g : car.gearRatios)
        gears.push_back(QString::asprintf("%.3f", g));
    EXPECT_EQ(TextOf(*d, 1122), gears.join(QLatin1Char('\n')));
    EXPECT_EQ(TextOf(*d, 1126), QString::asprintf("%.6g", car.mass));

    // Taken after Open(), so whatever opening changes is on both sides of the comparison. The
    // fields show rounded text: a ratio of 3.14159 would read 3.142, and writing untouched text
    // back would alter the figures.
    const std::vector<uint8_t> first = Figures("Swift"), second = Figures("Hauler");
    EXPECT_TRUE(d->SelectCar(1));
    EXPECT_TRUE(d->SelectCar(0));
    EXPECT_TRUE(d->CloseWindow());
    EXPECT_EQ(Figures("Swift"), first);
    EXPECT_EQ(Figures("Hauler"), second);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(CarSettingsTest, GearsAndTorqueAreReadLineByLine) {
    CarSettingsDialog* d = Open();
    // A reference to the first car, because Current() moves on with the selection while the checks
    // below still need this one.
    CarDescription& car = *d->Current();
    // The newline at the end adds no fifth ratio, and the blank line in the torque text below adds
    // no point.
    TypeInto(*d, 1122, QStringLiteral("-3.5\n0\n3.2\n1.9\n"));
    TypeInto(*d, 1102, QStringLiteral("100\n\n200\n300\n"));
    ASSERT_TRUE(d->SelectCar(1));
    EXPECT_EQ(car.gearRatios, (std::vector<float>{-3.5f, 0.0f, 3.2f, 1.9f}));
    // Four ratios give two forward gears, 3.2 and 1.9; the negative and the zero ratio are not
    // counted.
    EXPECT_EQ(car.forwardGearCount, 2);
    EXPECT_EQ(car.torqueCurve, (std::vector<float>{100, 200, 300}));

    // Refused: a line that is no number, fewer than three ratios, no torque point. The car and the
    // shown car stay.
    struct Case {
        int32_t control;
        const char* text;
        // A fragment looked for inside the message, not its whole text.
        const char* message;
    } cases[] = {
        {1122, "-3\nzero\n2", "\"Gears\": \"zero\" is not a number."},
        {1122, "-3\n0", "\"Gears\" needs at least 3 values"},
        {1102, "", "\"Torque\" needs at least 1 value (the torque"},
        {1126, "heavy", "\"Mass\" needs a number."},
    };
    ASSERT_TRUE(d->SelectCar(0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ui.messages.clear();
        const std::vector<uint8_t> before = car.Encode();
        TypeInto(*d, c.control, QString::fromUtf8(c.text));
        // Switches through the combo box as a user would. The box has already moved to 1 when the
        // text is refused, so it has to be put back to 0.
        d->CarChoice()->setCurrentIndex(1);
        EXPECT_EQ(d->CurrentIndex(), 0);
        EXPECT_EQ(d->CarChoice()->currentIndex(), 0);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_NE(ToUtf8(ui.messages[0].text).find(c.message), std::string::npos) << ToUtf8(ui.messages[0].text);
        EXPECT_EQ(car.Encode(), before);
        // Closing and saving refuse the same text. They come after the message count is checked,
        // so messages of their own cannot upset it.
        EXPECT_FALSE(d->CloseWindow());
        EXPECT_FALSE(d->SaveCar());
        // Puts valid text back in all three controls, so the next case is refused for its own text
        // alone; a leftover "zero" in the gears would otherwise still block the torque case.
        TypeInto(*d, 1122, QStringLiteral("-3.5\n0\n3.2\n1.9"));
        TypeInto(*d, 1102, QStringLiteral("100\n200\n300"));
        TypeInto(*d, 1126, QString::asprintf("%.6g", car.mass));
    }
}

TEST_F(CarSettingsTest, SwitchingKeepsEditsUnwrittenAndSaveWritesOnlyTheShownCar) {
    const std::string swiftFile = data.Read("Vehicles/Swift.ZRC");
    const std::string haulerFile = data.Read("Vehicles/Hauler.ZRC");
    CarSettingsDialog* d = Open();
    const int32_t swift = IndexOf("Swift"), hauler = IndexOf("Hauler");
    ASSERT_TRUE(d->SelectCar(swift));
    TypeInto(*d, 1126, QStringLiteral("777.5"));
    ASSERT_TRUE(d->SelectCar(hauler));
    // Switching stored the edit in the loaded car, but not in its file. 777.5 is exact in a float,
    // so plain equality holds.
    EXPECT_EQ(cars.Get(swift)->mass, 777.5f);
    EXPECT_EQ(data.Read("Vehicles/Swift.ZRC"), swiftFile);
    TypeInto(*d, 1104, QStringLiteral("4"));
    TypeInto(*d, 1151, QStringLiteral("1.25"));
    ASSERT_TRUE(d->SaveCar());
    // Swift still has its unsaved 777.5 in memory, and saving Hauler must not carry it to disk.
    EXPECT_EQ(data.Read("Vehicles/Swift.ZRC"), swiftFile);
    EXPECT_NE(data.Read("Vehicles/Hauler.ZRC"), haulerFile);
    // A separate description loaded from the file, so the check does not depend on the car in
    // memory.
    CarDescription reread;
    ASSERT_TRUE(reread.Load(u"Hauler.ZRC"));
    EXPECT_EQ(reread.carClass, 4);
    EXPECT_EQ(reread.hitpointsScale, 1.25f);
    // The file holds what the loaded car holds.
    EXPECT_EQ(reread.Encode(), cars.Get(hauler)->Encode());
}

TEST_F(CarSettingsTest, TwoWindowsShareTheLoadedCars) {
    CarSettingsDialog* a = Open();
    CarSettingsDialog* b = Open();
    ASSERT_TRUE(a->SelectCar(0));
    ASSERT_TRUE(b->SelectCar(1));
    TypeInto(*a, 1132, QStringLiteral("0.5"));
    // Leaving the car is what stores the typed 0.5. Window b then comes back from the other car,
    // which makes it fill its fields anew from the shared car.
    ASSERT_TRUE(a->SelectCar(1));
    ASSERT_TRUE(b->SelectCar(0));
    EXPECT_EQ(TextOf(*b, 1132), QStringLiteral("0.5"));
    EXPECT_EQ(cars.Get(0)->steeringAngle, 0.5f);
}

TEST_F(CarSettingsTest, AFailedSaveSaysWhyAndKeepsTheOldFile) {
    CarSettingsDialog* d = Open();
    CarDescription& car = *d->Current();
    const std::string file = "Vehicles/" + ToUtf8(car.name) + ".ZRC";
    const std::string before = data.Read(file);
    // The folder takes no new file: read-only, and (for a user the modes do not stop) its temporary
    // file's name is taken by a folder.
    std::filesystem::create_directory(data.Dir().File(file + ".tmp"));
    ASSERT_EQ(chmod(data.Dir().File("Vehicles").c_str(), 0555), 0);
    TypeInto(*d, 1126, QStringLiteral("1500"));
    EXPECT_FALSE(d->SaveCar());
    // Restored before the ASSERT below can end the test, since an ordinary user cannot delete
    // files from a folder without write permission.
    chmod(data.Dir().File("Vehicles").c_str(), 0755);
    ASSERT_EQ(ui.messages.size(), 1u);
    const std::string text = ToUtf8(ui.messages[0].text);
    EXPECT_NE(text.find("could not be saved"), std::string::npos) << text;
    EXPECT_NE(text.find("cannot create"), std::string::npos) << text;
    EXPECT_EQ(ui.messages[0].icon, EditorUi::Icon::kError);
    EXPECT_EQ(data.Read(file), before);
    // The edit stays in the loaded car.
    EXPECT_EQ(car.mass, 1500.0f);
}

TEST_F(CarSettingsTest, WithoutCarsEveryFieldIsDisabledAndNothingIsRead) {
    // The files go after the fixture has built its list, yet the window finds no car: the folder
    // is not read before Open().
    std::filesystem::remove(data.Dir().File("Vehicles/Swift.ZRC"));
    std::filesystem::remove(data.Dir().File("Vehicles/Hauler.ZRC"));
    CarSettingsDialog* d = Open();
    EXPECT_EQ(d->Current(), nullptr);
    EXPECT_EQ(d->CarChoice()->count(), 0);
    EXPECT_FALSE(d->Fields().isEnabled());
    EXPECT_FALSE(PageControl<QPushButton>(*d, 1080)->isEnabled());
    // With an empty list even index 0 is refused, while closing succeeds because there are no
    // figures to check.
    EXPECT_FALSE(d->SelectCar(0));
    EXPECT_FALSE(d->SaveCar());
    EXPECT_TRUE(d->CloseWindow());
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(CarSettingsTest, TheMiscMenuOpensCarSettingsWhileAMissionIsOpen) {
    // The check looks at GlobalCarList() and not at the fixture's own list; the demo data supplies
    // the two cars expected there.
    CheckMiscWindows<CarSettingsDialog>(MissionEditor::kCarSettings, "Car Settings",
                                        [](const QList<CarSettingsDialog*>&) { EXPECT_GE(GlobalCarList().Count(), 2); });
}

}  // namespace
}  // namespace zr::test
