// The page builder of the property dialogs: each kind of row shown and read back, untouched rows
// left bit for bit, bad values refused with the field's name, and the modal and modeless runs.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <cstring>

#include "editor/nodes/property_page.h"
#include "tests/editor/editor_fixtures.h"

namespace zr::test {
namespace {

// A record of every kind of field a page edits.
struct Record {
    int32_t number = 7;
    // Stored counting from zero while its row counts from one: 0 shows as "1", and a typed 3 is
    // stored as 2.
    int32_t colour = 0;
    // Holds more digits than the page shows, so reading the shown "1234.57" back into the field
    // would change its bits.
    float value = 1234.5678f;
    WString path = u"Maps\\World.ZRW";
    WString wide = u"Wide";
    uint8_t flag = 1;
    // A set flag that is not 1: writing a plain 1 for the ticked box would lose the 5.
    int32_t wideFlag = 5;
    int32_t mode = 2;
    std::vector<float> ratios = {-3.1f, 0.0f, 3.25f, 2.0f};
    std::vector<WString> actions = {u"Walk", u"Run"};
    // "swift" differs from the entry "Swift" only in case, and "Gone" has no entry at all; the car
    // list must keep both.
    std::vector<WString> cars = {u"swift", u"Gone"};
};

// Each test gets its own record and scripted dialogs. The rows refer to the fields of r itself, so
// a successful read changes r directly and the tests check it there.
class PropertyPageTest : public ::testing::Test {
protected:
    // Qt needs its application object before any widget is made, so this runs ahead of every test
    // body.
    PropertyPageTest() { EnsureOffscreenQt(); }

    // Every kind over the record.
    std::vector<PageRow> Rows() {
        // The offset is added for showing and taken off again on reading, so the range check has
        // to cover the stored number as well as the typed one.
        PageOptions fromOne;
        fromOne.offset = 1;
        PageOptions modes;
        modes.items = {u"Zero", u"One", u"Two"};
        // The format fixes the text of each number (3.25 shows as "3.250"). Fewer than three
        // numbers are refused, and the hint is quoted in that message.
        PageOptions ratios;
        ratios.format = "%.3f";
        ratios.minimumCount = 3;
        ratios.countHint = "reverse, neutral, first";
        // Stored names are matched to these entries without regard to case; one that matches none
        // is appended to the list with the mark behind it.
        PageOptions cars;
        cars.items = {u"Hauler", u"Swift"};
        cars.missingMark = " (no car file)";
        // The numbers 10 to 20 are the control ids by which the tests find each widget. A label's
        // closing colon is dropped when a message names the field.
        return {
            {10, "Number:", PageControl::kInt, FieldOf(r.number)},
            {11, "Colour:", PageControl::kInt, FieldOf(r.colour), fromOne},
            {12, "Value:", PageControl::kFloat, FieldOf(r.value)},
            {13, "Path:", PageControl::kText8, FieldOf(r.path)},
            {14, "Wide:", PageControl::kText, FieldOf(r.wide)},
            {15, "Flag", PageControl::kCheck, FieldOf(r.flag)},
            {16, "Wide flag", PageControl::kCheck, FieldOf(r.wideFlag)},
            {17, "Mode", PageControl::kCombo, FieldOf(r.mode), modes},
            {18, "Ratios:", PageControl::kNumberList, FieldOf(r.ratios), ratios},
            {19, "Actions", PageControl::kTextList, FieldOf(r.actions)},
            {20, "Cars", PageControl::kMultiSelect, FieldOf(r.cars), cars},
        };
    }
    // Items 0 and 1 are the entries Hauler and Swift; a stored name without an entry follows as
    // item 2.
    QListWidget* Cars(QWidget& page) { return PageControl<QListWidget>(page, 20); }

    // Keeps the messages a page raises for the tests to look at, and answers a modal page through
    // onDialog.
    ScriptedEditorUi ui;
    Record r;
};

TEST_F(PropertyPageTest, EveryKindShowsItsFieldAndAnUntouchedPageChangesNoBit) {
    PageFields page;
    page.AddRows(Rows());
    EXPECT_EQ(page.RowCount(), 11);
    page.Show();
    EXPECT_FALSE(page.Changed());
    EXPECT_EQ(TextOf(page, 10), QStringLiteral("7"));
    EXPECT_EQ(TextOf(page, 11), QStringLiteral("1"));
    EXPECT_EQ(TextOf(page, 12), QStringLiteral("1234.57"));
    EXPECT_EQ(TextOf(page, 13), QStringLiteral("Maps\\World.ZRW"));
    EXPECT_TRUE(PageControl<QCheckBox>(page, 15)->isChecked());
    EXPECT_TRUE(PageControl<QCheckBox>(page, 16)->isChecked());
    EXPECT_EQ(PageControl<QComboBox>(page, 17)->currentIndex(), 2);
    EXPECT_EQ(TextOf(page, 18), QStringLiteral("-3.100\n0.000\n3.250\n2.000"));
    EXPECT_EQ(TextOf(page, 19), QStringLiteral("Walk\nRun"));
    // The car list: its entries, then the stored name without an entry, marked; both selected.
    QListWidget* cars = Cars(page);
    ASSERT_EQ(cars->count(), 3);
    EXPECT_EQ(cars->item(2)->text(), QStringLiteral("Gone (no car file)"));
    EXPECT_FALSE(cars->item(0)->isSelected());
    EXPECT_TRUE(cars->item(1)->isSelected());
    EXPECT_TRUE(cars->item(2)->isSelected());
    // The rows carry their labels; check boxes their own text.
    EXPECT_EQ(PageControl<QCheckBox>(page, 15)->text(), QStringLiteral("Flag"));

    // Copied before the read, as the rows write into r itself.
    const Record before = r;
    ASSERT_TRUE(page.Read(nullptr, u"Test"));
    // Compared as bytes, since the claim is that the field was not rewritten at all, not merely
    // that it stayed close.
    EXPECT_EQ(std::memcmp(&r.value, &before.value, sizeof(float)), 0);
    EXPECT_EQ(r.wideFlag, 5);
    EXPECT_EQ(r.ratios, before.ratios);
    EXPECT_EQ(r.cars, before.cars);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(PropertyPageTest, ChangedRowsWriteTheirFieldsThroughTheirConverters) {
    PageFields page;
    page.AddRows(Rows());
    page.Show();
    // Blanks around a number are accepted, as they are in the ratio lines below.
    TypeInto(page, 10, QStringLiteral(" -12 "));
    TypeInto(page, 11, QStringLiteral("3"));
    TypeInto(page, 12, QStringLiteral("2.5e3"));
    // The euro sign is fine in this wide text row; the path row refuses the same character.
    TypeInto(page, 14, QString::fromUtf16(u"\u20ac uro"));
    Tick(page, 15, false);
    PageControl<QComboBox>(page, 17)->setCurrentIndex(0);
    // Empty lines are skipped: a trailing line break adds nothing.
    TypeInto(page, 18, QStringLiteral("-2.5\n\n0\n 3.5 \n2\n"));
    TypeInto(page, 19, QStringLiteral("Punch\n\nKick\n"));
    // Selects Hauler and drops Swift, leaving the missing name selected; the names are then stored
    // in list order.
    Cars(page)->item(0)->setSelected(true);
    Cars(page)->item(1)->setSelected(false);
    EXPECT_TRUE(page.Changed());
    ASSERT_TRUE(page.Read(nullptr, u"Test"));
    EXPECT_EQ(r.number, -12);
    EXPECT_EQ(r.colour, 2);
    EXPECT_EQ(r.value, 2500.0f);
    EXPECT_EQ(r.wide, u"\u20ac uro");
    EXPECT_EQ(r.flag, 0);
    EXPECT_EQ(r.mode, 0);
    EXPECT_EQ(r.ratios, (std::vector<float>{-2.5f, 0.0f, 3.5f, 2.0f}));
    EXPECT_EQ(r.actions, (std::vector<WString>{u"Punch", u"Kick"}));
    // The missing name stays while selected.
    EXPECT_EQ(r.cars, (std::vector<WString>{u"Hauler", u"Gone"}));
    // Shown afresh: nothing counts as changed.
    EXPECT_FALSE(page.Changed());
    // A successful read shows the fields again, so the typed "-2.5" now stands in the row's own
    // format and the blank lines are gone.
    EXPECT_EQ(TextOf(page, 18), QStringLiteral("-2.500\n0.000\n3.500\n2.000"));
    // Unselected, the missing name goes and is no longer listed.
    Cars(page)->item(2)->setSelected(false);
    ASSERT_TRUE(page.Read(nullptr, u"Test"));
    EXPECT_EQ(r.cars, std::vector<WString>{u"Hauler"});
    EXPECT_EQ(Cars(page)->count(), 2);
    // A stored name keeps its spelling when its entry stays selected.
    r.cars = {u"HAULER"};
    // The field was set behind the page's back, so the page must be shown again before its list
    // matches.
    page.Show();
    // Adding Swift makes the whole row count as changed, so the list is written anew; HAULER must
    // still come from the stored name and not from the entry's text.
    Cars(page)->item(1)->setSelected(true);
    ASSERT_TRUE(page.Read(nullptr, u"Test"));
    EXPECT_EQ(r.cars, (std::vector<WString>{u"HAULER", u"Swift"}));
}

TEST_F(PropertyPageTest, BadValuesAreRefusedNamingTheFieldAndNothingIsWritten) {
    // The limits are tried just past their edge: 2147483648 is one more than an int32_t holds,
    // -2147483648 fits until the offset of 1 is taken off, and 1e39 is beyond a float. "1\n2\n"
    // counts as two values because the empty last line is skipped.
    struct Case {
        int32_t control;
        const char* text;
        const char* message;
    } cases[] = {
        {10, "12x", "\"Number\" needs a whole number."},
        {10, "", "\"Number\" needs a whole number."},
        {10, "2147483648", "The number in \"Number\" is out of range."},
        {11, "-2147483648", "The number in \"Colour\" is out of range."},
        {12, "1,5", "\"Value\" needs a number."},
        {12, "1e39", "\"Value\" needs a number."},
        {12, "nan", "\"Value\" needs a number."},
        {13, "Maps\\\xe2\x82\xac.ZRW", "\"Path\" holds characters that the file cannot store"},
        {18, "1\nabc\n2", "\"Ratios\": \"abc\" is not a number."},
        {18, "1\n2\n", "\"Ratios\" needs at least 3 values (reverse, neutral, first)."},
        {18, "", "\"Ratios\" needs at least 3 values"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts each case from the default values, so that one case cannot hide or cause a
        // failure in the next.
        r = Record();
        ui.messages.clear();
        PageFields page;
        page.AddRows(Rows());
        page.Show();
        // Another, valid change is not written either.
        TypeInto(page, 14, QStringLiteral("Changed"));
        TypeInto(page, c.control, QString::fromUtf8(c.text));
        EXPECT_FALSE(page.Read(nullptr, u"Test"));
        // One refused read raises one message, even with another changed row on the page.
        ASSERT_EQ(ui.messages.size(), 1u);
        // The expected text need only occur within the message, so some cases give just its
        // beginning.
        EXPECT_NE(ToUtf8(ui.messages[0].text).find(c.message), std::string::npos) << ToUtf8(ui.messages[0].text);
        EXPECT_EQ(ui.messages[0].caption, u"Test");
        // The valid change must be held back too: the rows are all checked before any field is
        // written.
        EXPECT_EQ(r.wide, u"Wide");
        EXPECT_EQ(r.number, 7);
        EXPECT_EQ(r.ratios, Record().ratios);
        // The text stays for the author to mend.
        EXPECT_EQ(TextOf(page, c.control), QString::fromUtf8(c.text));
    }
}

TEST_F(PropertyPageTest, AComboValueThatIsNoEntryStaysUnlessOneIsChosen) {
    // The entries are 0 to 2, so 9 selects none and the box shows index -1. That counts as
    // untouched, and the read leaves the 9 alone.
    r.mode = 9;
    PageFields page;
    page.AddRows(Rows());
    page.Show();
    EXPECT_EQ(PageControl<QComboBox>(page, 17)->currentIndex(), -1);
    ASSERT_TRUE(page.Read(nullptr, u"Test"));
    EXPECT_EQ(r.mode, 9);
    PageControl<QComboBox>(page, 17)->setCurrentIndex(1);
    ASSERT_TRUE(page.Read(nullptr, u"Test"));
    EXPECT_EQ(r.mode, 1);
}

TEST_F(PropertyPageTest, ANameBoxOpensOnTheFirstEntryStartingWithTheNameAndAVelocityBoxKeepsTwoComponents) {
    // Both "Swift" and "Swift II" start with this when case is ignored; the first of them is the
    // one shown.
    WString name = u"sw";
    // The box shows and writes only z; x and y must come through every read as they are.
    Vector3 velocity(1.5f, -2.0f, 1234.5678f);
    PageOptions names;
    names.items = {u"Hauler", u"Swift", u"Swift II"};
    PageFields page;
    page.AddRows({
        {30, "Name", PageControl::kNameCombo, FieldOf(name), names},
        {31, "Velocity", PageControl::kVelocity, FieldOf(velocity)},
    });
    // A velocity box takes a vector field only.
    float plain = 0;
    EXPECT_EQ(page.AddRow({32, "Wrong", PageControl::kVelocity, FieldOf(plain)}), nullptr);
    page.Show();
    EXPECT_EQ(PageControl<QComboBox>(page, 30)->currentIndex(), 1);
    EXPECT_EQ(TextOf(page, 30), QStringLiteral("Swift"));
    EXPECT_EQ(TextOf(page, 31), QStringLiteral("1234.57"));
    EXPECT_FALSE(page.Changed());
    ASSERT_TRUE(page.Read(nullptr, u"Test"));
    // Opening on "Swift" is only a display: until the row is changed, the short name stays stored.
    EXPECT_EQ(name, u"sw");
    EXPECT_EQ(velocity, Vector3(1.5f, -2.0f, 1234.5678f));

    // The empty name shows empty (no entry), a typed one is stored as typed.
    name.clear();
    page.Show();
    EXPECT_EQ(PageControl<QComboBox>(page, 30)->currentIndex(), -1);
    EXPECT_EQ(TextOf(page, 30), QString());
    TypeInto(page, 30, QStringLiteral("Tank"));
    TypeInto(page, 31, QStringLiteral("12"));
    ASSERT_TRUE(page.Read(nullptr, u"Test"));
    EXPECT_EQ(name, u"Tank");
    EXPECT_EQ(velocity, Vector3(1.5f, -2.0f, 12.0f));
    // Picking an entry stores its full text, replacing the typed name.
    PageControl<QComboBox>(page, 30)->setCurrentIndex(2);
    ASSERT_TRUE(page.Read(nullptr, u"Test"));
    EXPECT_EQ(name, u"Swift II");
}

TEST_F(PropertyPageTest, ARowWhoseFieldIsNotOfItsKindIsLeftOut) {
    LogCapture log{1};
    PageFields page;
    float f = 0;
    EXPECT_EQ(page.AddRow({1, "Wrong", PageControl::kInt, FieldOf(f)}), nullptr);
    // A default FieldRef points at no field, which is refused just like a field of the wrong type.
    EXPECT_EQ(page.AddRow({2, "Nothing", PageControl::kFloat, FieldRef()}), nullptr);
    EXPECT_EQ(page.RowCount(), 0);
    EXPECT_TRUE(log.Contains("has no field of its kind"));
}

TEST_F(PropertyPageTest, AModalPageWritesOnOkOnlyAndAModelessOneOnEachOk) {
    // Cancel leaves everything; OK writes.
    {
        // One page object serves all four modal runs, so each run must start from the record and
        // not from the text left by the run before.
        PropertyPage page(u"Record");
        page.AddRows(Rows());
        ui.onDialog = [&](QDialog& d) {
            TypeInto(d, 10, QStringLiteral("99"));
            // Control 2 is Cancel and control 1, pressed in the next run, is OK.
            return Press(d, 2);
        };
        EXPECT_FALSE(page.RunModal());
        EXPECT_EQ(r.number, 7);
        ui.onDialog = [&](QDialog& d) {
            EXPECT_EQ(TextOf(d, 10), QStringLiteral("7"));  // shown afresh
            TypeInto(d, 10, QStringLiteral("99"));
            return Press(d, 1);
        };
        EXPECT_TRUE(page.RunModal());
        EXPECT_EQ(r.number, 99);
        // An answer of OK that skips the button reads all the same, and a bad value then counts as
        // Cancel.
        ui.onDialog = [&](QDialog& d) {
            TypeInto(d, 10, QStringLiteral("100"));
            return static_cast<int>(QDialog::Accepted);
        };
        EXPECT_TRUE(page.RunModal());
        EXPECT_EQ(r.number, 100);
        ui.onDialog = [&](QDialog& d) {
            TypeInto(d, 10, QStringLiteral("x"));
            return static_cast<int>(QDialog::Accepted);
        };
        // The dialog itself answered Accepted; the refused read turns that into false, and the 100
        // from the run before stays.
        EXPECT_FALSE(page.RunModal());
        EXPECT_EQ(r.number, 100);
    }
    auto page = std::make_unique<PropertyPage>(u"Record");
    page->AddRows(Rows());
    int applied = 0;
    // Returns while the page is still open; the callback runs when OK has been pressed and the
    // fields are written.
    page->ShowModeless([&] { ++applied; });
    EXPECT_TRUE(page->isVisible());
    TypeInto(*page, 12, QStringLiteral("0.5"));
    Press(*page, 1);
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(r.value, 0.5f);
    EXPECT_FALSE(page->isVisible());
}

}  // namespace
}  // namespace zr::test
