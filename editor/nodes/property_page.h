// The page builder of the editor's property dialogs: a page is made from a table of rows, each row
// one control bound to one field of the record it edits:
//
//     RunNodePage(node, parent, u"Volume Trigger", {
//         {1107, "Radius:", PageControl::kFloat, FieldOf(node.radius)},
//         {1033, "Auto Destroy", PageControl::kCheck, FieldOf(node.autoDestroy)},
//     });
//
// A row's control is named after its number (objectName "1107"), so tests and later pages find it.
// Values are copied into the controls when the page is shown and back only when the page is
// confirmed, and then only from the controls the author changed: an untouched control leaves its
// field as it was, bit for bit (a float shown with six digits is not rounded by an OK). Numbers are
// read with the project's own parsers, never through the toolkit's locale; a control that holds no
// valid value keeps the page open, names the field in a message and changes nothing.
//
// Control kinds and the fields they take:
//   kInt          int32_t      a whole number; PageOptions::offset is added for display
//   kFloat        float        "%.6g" unless PageOptions::format says otherwise; PageOptions::degrees
//                              shows radians as degrees and stores the typed degrees as radians
//   kText8        WString      text stored as 8-bit: units above U+00FF are refused
//   kText         WString      wide text
//   kCheck        uint8_t or int32_t   ticked when not 0; written as 1 or 0
//   kCombo        int32_t      the index of PageOptions::items; a stored value that is no entry
//                              shows no entry and stays unless one is chosen
//   kNameCombo    WString      a name typed or chosen among PageOptions::items (kept in the order
//                              given); the page opens on the first entry that starts with the stored
//                              name, case ignored, else on the name as stored; stored as 8-bit text
//   kNumberList   std::vector<float>   one number a line (PageOptions::format); empty lines are
//                              skipped; fewer than PageOptions::minimumCount values are refused
//   kTextList     std::vector<WString> one string a line, 8-bit; empty lines are skipped
//   kColour       float        a colour component (0 to 1) shown on the scale 0 to 255; stored as the
//                              typed value times the float 1/255
//   kTrackBar     float        a slider 0 to 100 at the value times 100 (truncated); stored as the
//                              position times 0.01
//   kMultiLine    WString      text of several lines, stored as 8-bit like kText8
//   kMultiSelect  std::vector<WString> the selected entries of PageOptions::items (compared without
//                              case); a stored name that is no entry is listed too, marked, and kept
//                              while it stays selected
//   kVelocity     Vector3      the speed along the third axis (as kFloat); a change writes that
//                              component only, the other two stay (they are named beside the box
//                              when they are not 0)
//
// A field is given as a function that yields it (FieldOf for a fixed variable), so a page can follow a
// record that changes under it (the car a settings dialog shows).
#pragma once

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "core/base/strings.h"
#include "core/math/vector.h"

class QFormLayout;
class QScrollArea;

namespace zr {

class TriggerEditorNode;

// An angle on a page: radians shown as degrees, typed degrees stored as radians.
constexpr float kDegreesPerRadian = 57.29578f;
constexpr float kRadiansPerDegree = 0.017453293f;

enum class PageControl {
    kInt,
    kFloat,
    kText8,
    kText,
    kCheck,
    kCombo,
    kNumberList,
    kTextList,
    kMultiSelect,
    kColour,
    kTrackBar,
    kMultiLine,
    kNameCombo,
    kVelocity,
};

// Where a row's value lives.
using FieldRef = std::variant<std::function<int32_t&()>, std::function<uint8_t&()>, std::function<float&()>,
                              std::function<WString&()>, std::function<std::vector<float>&()>,
                              std::function<std::vector<WString>&()>, std::function<Vector3&()>>;

// A field that stays where it is for the page's life.
template <class V>
FieldRef FieldOf(V& value) {
    V* at = &value;
    return std::function<V&()>([at]() -> V& { return *at; });
}
// A field found anew each time the page reads or shows it.
template <class V, class Locate>
FieldRef FieldAt(Locate locate) {
    return std::function<V&()>(std::move(locate));
}

struct PageOptions {
    // kInt: the control shows the stored value plus this.
    int32_t offset = 0;
    // kFloat and kNumberList: the text of one value (null: "%.6g").
    const char* format = nullptr;
    // kFloat: an angle kept in radians and shown in degrees.
    bool degrees = false;
    // kNumberList: the fewest values a read accepts, and what they stand for (for the message).
    int32_t minimumCount = 0;
    const char* countHint = nullptr;
    // kCombo, kNameCombo and kMultiSelect: the entries.
    std::vector<WString> items;
    // kMultiSelect: appended to a stored name that is no entry.
    const char* missingMark = " (missing)";
    // kInt: the values the record takes (what its node accepts when it loads).
    int32_t minimum = INT32_MIN;
    int32_t maximum = INT32_MAX;
    // Text kinds: the test a non-empty text must pass (the one its node applies when it loads), and
    // what the refusal says after the field's name.
    bool (*accepts)(WStringView text) = nullptr;
    const char* refusal = "must name a file inside the game's folder";
    // Shown but not editable (a value the record keeps but its file does not).
    bool readOnly = false;
};

struct PageRow {
    PageRow(int32_t control, const char* label, PageControl kind, FieldRef field, PageOptions options = {},
            std::function<void()> written = {})
        : control(control), label(label), kind(kind), field(std::move(field)), options(std::move(options)),
          written(std::move(written)) {}

    int32_t control = 0;
    const char* label = "";
    PageControl kind = PageControl::kInt;
    FieldRef field;
    PageOptions options;
    // Runs after the row has written its field.
    std::function<void()> written;
};

// The rows of a page in a form: labels on the left, controls on the right.
class PageFields : public QWidget {
public:
    explicit PageFields(QWidget* parent = nullptr);
    ~PageFields() override;

    // Adds the row below the others; its control (named after its number) is returned.
    QWidget* AddRow(PageRow row);
    void AddRows(std::vector<PageRow> rows);
    // A heading between rows.
    void AddSection(const char* title);

    // Copies every field into its control; every control counts as untouched afterwards.
    void Show();
    // Whether any control differs from what Show put there.
    bool Changed() const;
    // Checks every changed control. When one holds no valid value the user is told (in a message
    // naming the field, with the caption), the control gets the focus and nothing is written: false.
    // Else each changed control writes its field, the page shows the fields afresh: true.
    bool Read(QWidget* messageParent, WStringView caption);
    // Only the check of Read: the user is told of the first bad value; nothing is written.
    bool Check(QWidget* messageParent, WStringView caption) const;
    int32_t RowCount() const { return static_cast<int32_t>(fields_.size()); }

    // One row's control and its binding (property_page.cpp).
    struct Field;

private:
    QFormLayout* form_;
    std::vector<std::unique_ptr<Field>> fields_;
};

// A property dialog: the rows with OK and Cancel below. OK reads the page (a bad value keeps it
// open); Cancel, or closing the window, leaves every field as it was.
class PropertyPage : public QDialog {
public:
    explicit PropertyPage(WStringView title, QWidget* parent = nullptr);
    ~PropertyPage() override;

    PageFields& Fields() { return *fields_; }
    void AddRows(std::vector<PageRow> rows) { fields_->AddRows(std::move(rows)); }

    // Shows the values and runs the page modally through the editor's UI. True when it ended with
    // OK and its values were read.
    bool RunModal();
    // Shows the values and the page without waiting; each OK that reads the values runs applied.
    void ShowModeless(std::function<void()> applied);

    // OK: reads the page, and closes it only when that succeeded.
    void accept() override;

private:
    void FitToRows();

    QScrollArea* area_ = nullptr;
    PageFields* fields_;
    std::function<void()> applied_;
    bool read_ = false;
};

// The node pages' pattern: a modal page over the node's fields; on OK the node's description lines
// (and colours) are rewritten. True on OK.
bool RunNodePage(TriggerEditorNode& node, QWidget* parent, WStringView title, std::vector<PageRow> rows);

// Whether every unit of the text fits in 8 bits.
bool FitsEightBits(WStringView text);

}  // namespace zr
