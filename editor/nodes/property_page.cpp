/*
 * Turns a list of row descriptions into a Qt form that edits values in place. Each row becomes a
 * field object that shows its value, remembers what it showed, and later tells whether the user
 * changed the control. On OK the changed fields are checked first, and only when all pass are they
 * written, so a refused page leaves the record as it was. The order is Make, Show, Changed, Check,
 * Write. PropertyPage wraps the form in a dialog, modal or modeless, and RunNodePage runs one for
 * a node.
 */
#include "editor/nodes/property_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/base/format.h"
#include "core/base/log.h"
#include "core/window/qt/qt_application.h"
#include "editor/nodes/editor_ui.h"
#include "editor/nodes/trigger_editor_node.h"

namespace zr {

namespace {

// Six significant digits: 1234.5678 shows as "1234.57". The text can thus hold less than the
// stored float, which is one reason why untouched fields are not written back.
constexpr const char* kDefaultFloatFormat = "%.6g";

// A whole number of the int64 range: optional sign, digits, blanks around; false for anything else.
bool ParseWholeNumber(WStringView text, int64_t* out) {
    // Trimming first lets the scan below treat a blank inside the number, as in "1 2", as an
    // error.
    const WString t = WideTrim(text);
    size_t i = 0;
    bool negative = false;
    // The sign is consumed only when there is one; i then stands on the first digit.
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
    // Refuses an empty text or a lone sign. At most 18 digits are taken, leading zeros included,
    // so the sum below stays under 10^18 and cannot overflow an int64.
    if (i >= t.size() || t.size() - i > 18) return false;
    int64_t value = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < u'0' || t[i] > u'9') return false;
        value = value * 10 + (t[i] - u'0');
    }
    *out = negative ? -value : value;
    return true;
}

// A number that a float holds (finite after the conversion).
bool ParseFloatValue(WStringView text, float* out) {
    // Parses into a local, so *out keeps its old value when the text is refused.
    float v = 0.0f;
    if (!TryParseFloat(text, &v) || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// The lines of a box's text, without their line ends.
std::vector<WString> SplitLines(const QString& text) {
    // Empty lines are kept: "a\r\nb\n" gives "a", "b" and an empty third line. Callers that want
    // only filled lines drop the others themselves.
    std::vector<WString> lines;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        lines.push_back(FromQString(line));
    }
    return lines;
}

// The reverse of SplitLines, with a bare line feed between lines and none after the last, which is
// the form a plain text box gives back.
QString JoinLines(const std::vector<WString>& lines) {
    QStringList list;
    for (const WString& line : lines)
        list.push_back(ToQString(line));
    return list.join(QLatin1Char('\n'));
}

}  // namespace

// Tests each UTF-16 unit: "é" (U+00E9) passes, "€" (U+20AC) does not. Empty text passes.
bool FitsEightBits(WStringView text) {
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c <= 0xFF; });
}

// ---- the fields ----------------------------------------------------------------------------------

struct PageFields::Field {
    explicit Field(PageRow r) : row(std::move(r)) {}
    // Virtual because the page owns its fields through pointers to this base.
    virtual ~Field() = default;
    // Creates the control and must run before the other methods, which use the control without
    // testing for null. The widget has no parent yet; adding it to the form gives it one.
    virtual QWidget* Make() = 0;
    // Copies the record's value into the control and remembers it as the state that Changed
    // compares with.
    virtual void Show() = 0;
    // Compares the control with what was last shown, not with the record, so rounding in the
    // display does not count as a change.
    virtual bool Changed() const = 0;
    // Checks the control; the reason when it holds no valid value.
    virtual bool Check(WString* why) = 0;
    // Comes after a successful Check: the number fields write the value that Check parsed and do
    // not read the text again.
    virtual void Write() = 0;
    // What the form shows for the row: the control, or a widget that holds it.
    virtual QWidget* FormWidget() { return control; }

    // The field, when the row gives one of this type.
    template <class V>
    V* Value() const {
        // The row holds a function that finds the value, not a pointer to it. It is asked on each
        // call, so the value may move between showing and writing.
        const auto* locate = std::get_if<std::function<V&()>>(&row.field);
        // Null for a row of another type or an empty function; callers test the result before
        // using it.
        if (!locate || !*locate) return nullptr;
        return &(*locate)();
    }
    WString Label() const {
        // The row's label without blanks and closing colons, for use inside messages: "Speed: "
        // becomes "Speed".
        WString label = WideTrim(MakeWideString(row.label));
        while (!label.empty() && label.back() == u':') label.pop_back();
        return label;
    }

    PageRow row;
    // The widget that takes the object name, the focus and the read-only state. It need not be the
    // one placed in the form, see FormWidget.
    QWidget* control = nullptr;
};

namespace {

using Field = PageFields::Field;

// The test a row gives its text (empty text always passes); the reason when it fails.
bool TextAccepted(const PageRow& row, WStringView text, const WString& label, WString* why) {
    // A row without a test accepts everything. The row's refusal text completes a sentence that
    // starts with the quoted label, so it has to read as a predicate.
    if (!row.options.accepts || text.empty() || row.options.accepts(text)) return true;
    *why = FormatString("\"%s\" %s.", label, MakeWideString(row.options.refusal));
    return false;
}

// A line edit whose text is shown and compared.
class LineField : public PageFields::Field {
public:
    using Field::Field;
    QWidget* Make() override {
        edit_ = new QLineEdit;
        return edit_;
    }
    // Text that was edited and then typed back as it was counts as unchanged.
    bool Changed() const override { return edit_->text() != shown_; }

protected:
    void SetText(const QString& text) {
        // The text is remembered together with being set; setting the box alone would make the
        // field look changed by the user.
        shown_ = text;
        edit_->setText(text);
    }
    WString Text() const { return FromQString(edit_->text()); }

    QLineEdit* edit_ = nullptr;
    QString shown_;
};

// A whole number shown with the row's offset added. With an offset of 1, a stored 0 shows as "1",
// and a typed 5 is stored as 4.
class IntField : public LineField {
public:
    using LineField::LineField;
    void Show() override {
        // Widened before the addition, so a value near the end of the int32 range does not
        // overflow when the offset is added.
        if (int32_t* v = Value<int32_t>())
            SetText(QString::number(static_cast<qlonglong>(*v) + row.options.offset));
    }
    bool Check(WString* why) override {
        int64_t shown = 0;
        if (!ParseWholeNumber(Text(), &shown)) {
            *why = FormatString("\"%s\" needs a whole number.", Label());
            return false;
        }
        // The limits below apply to the stored number, after the offset is taken off again.
        const int64_t stored = shown - row.options.offset;
        // Tested in 64 bits before the narrowing cast: 3000000000 with offset 0 is refused here
        // instead of wrapping to a negative number.
        if (stored < INT32_MIN || stored > INT32_MAX) {
            *why = FormatString("The number in \"%s\" is out of range.", Label());
            return false;
        }
        if (stored < row.options.minimum || stored > row.options.maximum) {
            *why = FormatString("\"%s\" takes numbers from %d to %d.", Label(), row.options.minimum,
                                row.options.maximum);
            return false;
        }
        // Kept for Write, which runs only once every changed field of the page has passed.
        value_ = static_cast<int32_t>(stored);
        return true;
    }
    void Write() override {
        if (int32_t* v = Value<int32_t>()) *v = value_;
    }

private:
    int32_t value_ = 0;
};

// A float, shown in degrees when the row asks for it while the record holds radians: a stored
// 1.5708 shows as about 90, and a typed 180 is stored as about 3.14159.
class FloatField : public LineField {
public:
    using LineField::LineField;
    void Show() override {
        if (float* v = Value<float>()) {
            // The conversion is for display only; Write applies the opposite factor, so both must
            // hang on the same option.
            const float shown = row.options.degrees ? *v * kDegreesPerRadian : *v;
            SetText(ToQString(FormatString(row.options.format ? row.options.format : kDefaultFloatFormat,
                                           static_cast<double>(shown))));
        }
    }
    bool Check(WString* why) override {
        if (ParseFloatValue(Text(), &value_)) return true;
        *why = FormatString("\"%s\" needs a number.", Label());
        return false;
    }
    void Write() override {
        if (float* v = Value<float>()) *v = row.options.degrees ? value_ * kRadiansPerDegree : value_;
    }

private:
    float value_ = 0.0f;
};

// A colour component: 0 to 1 in the record, 0 to 255 on the page.
class ColourField : public LineField {
public:
    using LineField::LineField;
    void Show() override {
        // A stored 0.2 shows as 51, and a typed 51 goes back as about 0.2. Fractions are allowed:
        // 0.5 shows as 127.5.
        if (float* v = Value<float>())
            SetText(ToQString(FormatString(kDefaultFloatFormat, static_cast<double>(*v * 255.0f))));
    }
    bool Check(WString* why) override {
        if (ParseFloatValue(Text(), &value_)) return true;
        *why = FormatString("\"%s\" needs a number.", Label());
        return false;
    }
    void Write() override {
        if (float* v = Value<float>()) *v = value_ * (1.0f / 255.0f);
    }

private:
    float value_ = 0.0f;
};

// A slider over 0 to 100 hundredths.
class TrackBarField : public PageFields::Field {
public:
    using Field::Field;
    QWidget* Make() override {
        slider_ = new QSlider(Qt::Horizontal);
        slider_->setRange(0, 100);
        slider_->setTickPosition(QSlider::NoTicks);
        return slider_;
    }
    void Show() override {
        const float* v = Value<float>();
        // Cuts to whole hundredths, so 0.257 puts the slider at 25. Unless the slider is moved,
        // the record keeps its 0.257.
        const double hundredths = v ? std::trunc(static_cast<double>(*v) * 100.0) : 0.0;
        // A NaN or an infinity is replaced by 0 before the clamp and the cast to int, since
        // converting such a value to int is undefined. A stored 1.8 shows as 100.
        shown_ = static_cast<int>(std::clamp(std::isfinite(hundredths) ? hundredths : 0.0, 0.0, 100.0));
        slider_->setValue(shown_);
    }
    bool Changed() const override { return slider_->value() != shown_; }
    // The slider's range admits only valid values, so there is nothing to refuse.
    bool Check(WString*) override { return true; }
    void Write() override {
        if (float* v = Value<float>()) *v = static_cast<float>(slider_->value()) * 0.01f;
    }

private:
    QSlider* slider_ = nullptr;
    int shown_ = 0;
};

// One line of text, for kText8 limited to codes up to U+00FF and for kText without that limit.
class TextField : public LineField {
public:
    TextField(PageRow r, bool eightBit) : LineField(std::move(r)), eightBit_(eightBit) {}
    void Show() override {
        if (WString* v = Value<WString>()) SetText(ToQString(*v));
    }
    bool Check(WString* why) override {
        if (eightBit_ && !FitsEightBits(Text())) {
            *why = FormatString("\"%s\" holds characters that the file cannot store (only codes up to U+00FF).",
                                Label());
            return false;
        }
        // The row's own test comes second, so it sees only text that has passed the character
        // limit.
        return TextAccepted(row, Text(), Label(), why);
    }
    void Write() override {
        if (WString* v = Value<WString>()) *v = Text();
    }

private:
    bool eightBit_;
};

class CheckField : public PageFields::Field {
public:
    using Field::Field;
    QWidget* Make() override {
        // The box carries the label itself; AddRow therefore leaves the form's label column empty
        // for this kind.
        box_ = new QCheckBox(QString::fromLatin1(row.label));
        return box_;
    }
    void Show() override {
        // The row's field has one type at a time, so at most one of these two lines finds a value.
        // The same holds in Write.
        if (uint8_t* b = Value<uint8_t>()) shown_ = *b != 0;
        if (int32_t* i = Value<int32_t>()) shown_ = *i != 0;
        box_->setChecked(shown_);
    }
    bool Changed() const override { return box_->isChecked() != shown_; }
    bool Check(WString*) override { return true; }
    void Write() override {
        const bool on = box_->isChecked();
        // Writes 1 or 0. A stored 5 shows as checked and stays 5 unless the box is changed.
        if (uint8_t* b = Value<uint8_t>()) *b = on ? 1 : 0;
        if (int32_t* i = Value<int32_t>()) *i = on ? 1 : 0;
    }

private:
    QCheckBox* box_ = nullptr;
    bool shown_ = false;
};

// A choice from a fixed list, stored as the entry's index.
class ComboField : public PageFields::Field {
public:
    using Field::Field;
    QWidget* Make() override {
        combo_ = new QComboBox;
        for (const WString& item : row.options.items)
            combo_->addItem(ToQString(item));
        return combo_;
    }
    void Show() override {
        const int32_t* v = Value<int32_t>();
        // An index outside the list shows as no selection. With four entries a stored 7 gives -1,
        // and the 7 stays in the record until the user picks an entry.
        shown_ = v && *v >= 0 && *v < combo_->count() ? *v : -1;
        combo_->setCurrentIndex(shown_);
    }
    bool Changed() const override { return combo_->currentIndex() != shown_; }
    bool Check(WString*) override { return true; }
    void Write() override {
        // The test for an empty selection keeps -1 out of the record.
        if (int32_t* v = Value<int32_t>(); v && combo_->currentIndex() >= 0) *v = combo_->currentIndex();
    }

private:
    QComboBox* combo_ = nullptr;
    int shown_ = -1;
};

// A name typed, or chosen among the entries; the page opens on the first entry that starts with the
// stored name (case ignored), else on the name as stored.
class NameComboField : public PageFields::Field {
public:
    using Field::Field;
    QWidget* Make() override {
        combo_ = new QComboBox;
        combo_->setEditable(true);
        // Typed text must not become a new entry, since the entries belong to the row.
        combo_->setInsertPolicy(QComboBox::NoInsert);
        for (const WString& item : row.options.items)
            combo_->addItem(ToQString(item));
        return combo_;
    }
    void Show() override {
        const WString* v = Value<WString>();
        const WString stored = v ? *v : WString();
        int entry = -1;
        // An empty name is skipped because every entry starts with empty text, and the first one
        // would be taken.
        if (!stored.empty())
            for (size_t i = 0; i < row.options.items.size() && entry < 0; ++i)
                if (WideStartsWithNoCase(row.options.items[i], stored)) entry = static_cast<int>(i);
        combo_->setCurrentIndex(entry);
        // Set after the index, because choosing an entry also changes the edit text. With no match
        // the stored name itself stands in the box.
        combo_->setEditText(entry >= 0 ? combo_->itemText(entry) : ToQString(stored));
        // Read back from the box, so opening on a longer entry is not a change: a stored "Tru"
        // shown as "Truck" stays "Tru" unless the text is edited.
        shown_ = combo_->currentText();
    }
    bool Changed() const override { return combo_->currentText() != shown_; }
    bool Check(WString* why) override {
        const WString text = FromQString(combo_->currentText());
        if (!FitsEightBits(text)) {
            *why = FormatString("\"%s\" holds characters that the file cannot store (only codes up to U+00FF).",
                                Label());
            return false;
        }
        return TextAccepted(row, text, Label(), why);
    }
    void Write() override {
        if (WString* v = Value<WString>()) *v = FromQString(combo_->currentText());
    }

private:
    QComboBox* combo_ = nullptr;
    QString shown_;
};

// The speed along the third axis of a velocity; the other two components are kept and, when they are
// not 0, named beside the box.
class VelocityField : public LineField {
public:
    using LineField::LineField;
    QWidget* Make() override {
        QWidget* edit = LineField::Make();
        // The form gets this holder with the box and the label side by side, while the line edit
        // is returned as the control, so focus and the disabled state go to the box.
        holder_ = new QWidget;
        auto* layout = new QHBoxLayout(holder_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(edit, 1);
        kept_ = new QLabel;
        // Named after the row's control number plus "kept", which tells it apart from the box,
        // whose name is the number alone.
        kept_->setObjectName(QString::number(row.control) + QStringLiteral("kept"));
        layout->addWidget(kept_);
        return edit;
    }
    // Valid only after Make, which creates the holder.
    QWidget* FormWidget() override { return holder_; }
    void Show() override {
        const Vector3* v = Value<Vector3>();
        if (!v) return;
        SetText(ToQString(FormatString(kDefaultFloatFormat, static_cast<double>(v->z))));
        // For a velocity of (1, 0, 5) the box shows 5 and the label "(x 1, y 0 kept)"; for (0, 0,
        // 5) the label is hidden.
        const bool others = v->x != 0.0f || v->y != 0.0f;
        kept_->setText(others ? ToQString(FormatString("(x %.6g, y %.6g kept)", static_cast<double>(v->x),
                                                       static_cast<double>(v->y)))
                              : QString());
        kept_->setVisible(others);
    }
    bool Check(WString* why) override {
        if (ParseFloatValue(Text(), &value_)) return true;
        *why = FormatString("\"%s\" needs a number.", Label());
        return false;
    }
    void Write() override {
        // Only z is assigned, which is what keeps the promise of the label.
        if (Vector3* v = Value<Vector3>()) v->z = value_;
    }

private:
    QWidget* holder_ = nullptr;
    QLabel* kept_ = nullptr;
    float value_ = 0.0f;
};

// A box of lines: numbers or strings.
class LinesField : public PageFields::Field {
public:
    using Field::Field;
    QWidget* Make() override {
        box_ = new QPlainTextEdit;
        // Tab moves on to the next control instead of putting a tab character into the text.
        box_->setTabChangesFocus(true);
        // Without wrapping, one line on the screen is one entry of the list.
        box_->setLineWrapMode(QPlainTextEdit::NoWrap);
        box_->setMaximumHeight(120);
        return box_;
    }
    bool Changed() const override { return box_->toPlainText() != shown_; }

protected:
    void SetLines(const std::vector<WString>& lines) {
        shown_ = JoinLines(lines);
        box_->setPlainText(shown_);
    }
    // The lines that hold more than blanks.
    std::vector<WString> FilledLines() const {
        // The lines are tested trimmed but returned as typed, so blanks around an entry survive.
        std::vector<WString> lines;
        for (const WString& line : SplitLines(box_->toPlainText()))
            if (!WideTrim(line).empty()) lines.push_back(line);
        return lines;
    }

    QPlainTextEdit* box_ = nullptr;
    QString shown_;
};

// Text of several lines, 8-bit.
class MultiLineField : public LinesField {
public:
    using LinesField::LinesField;
    void Show() override {
        const WString* v = Value<WString>();
        shown_ = v ? ToQString(*v) : QString();
        box_->setPlainText(shown_);
    }
    bool Check(WString* why) override {
        if (FitsEightBits(FromQString(box_->toPlainText()))) return true;
        *why = FormatString("\"%s\" holds characters that the file cannot store (only codes up to U+00FF).", Label());
        return false;
    }
    void Write() override {
        if (WString* v = Value<WString>()) *v = FromQString(box_->toPlainText());
    }
};

// A list of floats, one per line. Blank lines are skipped and do not count towards the minimum.
class NumberListField : public LinesField {
public:
    using LinesField::LinesField;
    void Show() override {
        std::vector<WString> lines;
        if (std::vector<float>* v = Value<std::vector<float>>())
            for (float f : *v)
                lines.push_back(FormatString(row.options.format ? row.options.format : kDefaultFloatFormat,
                                             static_cast<double>(f)));
        SetLines(lines);
    }
    bool Check(WString* why) override {
        // Check can run more than once on the same page, so the numbers of an earlier, refused
        // attempt must go first.
        values_.clear();
        for (const WString& line : FilledLines()) {
            float f = 0.0f;
            if (!ParseFloatValue(line, &f)) {
                *why = FormatString("\"%s\": \"%s\" is not a number.", Label(), WideTrim(line));
                return false;
            }
            values_.push_back(f);
        }
        // Counts the parsed numbers: with a minimum of 2, a single filled line is refused with
        // "needs at least 2 values", followed by the row's hint if there is one.
        if (static_cast<int32_t>(values_.size()) < row.options.minimumCount) {
            *why = FormatString("\"%s\" needs at least %d %s", Label(), row.options.minimumCount,
                                row.options.minimumCount == 1 ? u"value" : u"values");
            if (row.options.countHint) *why += FormatString(" (%s)", row.options.countHint);
            *why += u".";
            return false;
        }
        return true;
    }
    void Write() override {
        if (std::vector<float>* v = Value<std::vector<float>>()) *v = values_;
    }

private:
    std::vector<float> values_;
};

// A list of strings, one per line; blank lines are dropped on writing, so an emptied box stores an
// empty list.
class TextListField : public LinesField {
public:
    using LinesField::LinesField;
    void Show() override {
        const std::vector<WString>* v = Value<std::vector<WString>>();
        SetLines(v ? *v : std::vector<WString>());
    }
    // Each line is stored as 8-bit text.
    bool Check(WString* why) override {
        for (const WString& line : FilledLines())
            if (!FitsEightBits(line)) {
                *why = FormatString("\"%s\": %s holds characters that the file cannot store (only codes up to U+00FF).",
                                    Label(), line);
                return false;
            }
        return true;
    }
    void Write() override {
        if (std::vector<WString>* v = Value<std::vector<WString>>()) *v = FilledLines();
    }
};

// Several names chosen from a list. Names are matched without case, and stored names that the
// entries lack are added at the end, so that writing the page does not lose them.
class MultiSelectField : public PageFields::Field {
public:
    using Field::Field;
    QWidget* Make() override {
        list_ = new QListWidget;
        list_->setSelectionMode(QAbstractItemView::MultiSelection);
        list_->setMaximumHeight(120);
        return list_;
    }
    void Show() override {
        // Read shows the page again after writing, so the rows of the earlier call have to be
        // removed first.
        list_->clear();
        const std::vector<WString>* stored = Value<std::vector<WString>>();
        std::vector<WString> names = stored ? *stored : std::vector<WString>();
        auto storedMatch = [&](WStringView item) -> const WString* {
            for (const WString& n : names)
                if (WideEqualsNoCase(n, item)) return &n;
            return nullptr;
        };
        for (const WString& item : row.options.items) {
            auto* entry = new QListWidgetItem(ToQString(item), list_);
            // The bare name is kept beside the displayed text, because the extra rows below show a
            // mark that must not be written.
            entry->setData(Qt::UserRole, ToQString(item));
            entry->setSelected(storedMatch(item) != nullptr);
        }
        // Stored names without an entry: listed after the entries, marked.
        std::vector<WString> missing;
        for (const WString& n : names) {
            const bool listed = std::any_of(row.options.items.begin(), row.options.items.end(),
                                            [&](const WString& item) { return WideEqualsNoCase(item, n); });
            const bool seen = std::any_of(missing.begin(), missing.end(),
                                          [&](const WString& m) { return WideEqualsNoCase(m, n); });
            // A name that is stored twice, even in different case, gets one extra row.
            if (listed || seen) continue;
            missing.push_back(n);
            auto* entry = new QListWidgetItem(ToQString(n) + QString::fromLatin1(row.options.missingMark), list_);
            entry->setData(Qt::UserRole, ToQString(n));
            QFont font = entry->font();
            font.setItalic(true);
            entry->setFont(font);
            entry->setForeground(Qt::darkRed);
            // Selected from the start, as it is in the record; the user removes the name by
            // deselecting it.
            entry->setSelected(true);
        }
        // Taken after all rows exist, since the remembered state is a list of row numbers.
        shown_ = Selected();
    }
    bool Changed() const override { return Selected() != shown_; }
    bool Check(WString* why) override {
        for (const WString& name : SelectedNames())
            if (!FitsEightBits(name)) {
                *why = FormatString("\"%s\": the name %s holds characters that the file cannot store.", Label(), name);
                return false;
            }
        return true;
    }
    void Write() override {
        std::vector<WString>* stored = Value<std::vector<WString>>();
        if (!stored) return;
        // Gathered in a new list because the old one is still searched for spellings. The result
        // follows the order of the rows, not the stored order.
        std::vector<WString> names;
        for (const WString& name : SelectedNames()) {
            // A name stored before keeps its spelling.
            auto before = std::find_if(stored->begin(), stored->end(),
                                       [&](const WString& s) { return WideEqualsNoCase(s, name); });
            // With "bob" stored and "Bob" among the entries, "bob" is written again.
            names.push_back(before != stored->end() ? *before : name);
        }
        *stored = std::move(names);
    }

private:
    std::vector<int> Selected() const {
        std::vector<int> rows;
        for (int i = 0; i < list_->count(); ++i)
            if (list_->item(i)->isSelected()) rows.push_back(i);
        return rows;
    }
    std::vector<WString> SelectedNames() const {
        std::vector<WString> names;
        for (int i : Selected())
            names.push_back(FromQString(list_->item(i)->data(Qt::UserRole).toString()));
        return names;
    }

    QListWidget* list_ = nullptr;
    std::vector<int> shown_;
};

// Picks the field class for the row's kind. AddRow has checked the value's type by then; a new
// kind needs a case both here and in FieldFitsKind.
std::unique_ptr<Field> MakeField(PageRow row) {
    switch (row.kind) {
        case PageControl::kInt: return std::make_unique<IntField>(std::move(row));
        case PageControl::kFloat: return std::make_unique<FloatField>(std::move(row));
        case PageControl::kText8: return std::make_unique<TextField>(std::move(row), true);
        case PageControl::kText: return std::make_unique<TextField>(std::move(row), false);
        case PageControl::kCheck: return std::make_unique<CheckField>(std::move(row));
        case PageControl::kCombo: return std::make_unique<ComboField>(std::move(row));
        case PageControl::kNumberList: return std::make_unique<NumberListField>(std::move(row));
        case PageControl::kTextList: return std::make_unique<TextListField>(std::move(row));
        case PageControl::kMultiSelect: return std::make_unique<MultiSelectField>(std::move(row));
        case PageControl::kColour: return std::make_unique<ColourField>(std::move(row));
        case PageControl::kTrackBar: return std::make_unique<TrackBarField>(std::move(row));
        case PageControl::kMultiLine: return std::make_unique<MultiLineField>(std::move(row));
        case PageControl::kNameCombo: return std::make_unique<NameComboField>(std::move(row));
        case PageControl::kVelocity: return std::make_unique<VelocityField>(std::move(row));
    }
    return nullptr;
}

// Whether the row's field has the type its kind takes.
bool FieldFitsKind(const PageRow& row) {
    // The null pointer passed in only carries the type V. The row fits when it holds a function
    // for V and that function is not empty.
    auto has = [&](auto* type) {
        using V = std::remove_pointer_t<decltype(type)>;
        const auto* locate = std::get_if<std::function<V&()>>(&row.field);
        return locate && *locate;
    };
    switch (row.kind) {
        case PageControl::kInt:
        case PageControl::kCombo: return has(static_cast<int32_t*>(nullptr));
        case PageControl::kFloat:
        case PageControl::kColour:
        case PageControl::kTrackBar: return has(static_cast<float*>(nullptr));
        case PageControl::kText8:
        case PageControl::kText:
        case PageControl::kMultiLine:
        case PageControl::kNameCombo: return has(static_cast<WString*>(nullptr));
        case PageControl::kVelocity: return has(static_cast<Vector3*>(nullptr));
        // A check box is the one kind that takes two types, a byte or an int32.
        case PageControl::kCheck: return has(static_cast<uint8_t*>(nullptr)) || has(static_cast<int32_t*>(nullptr));
        case PageControl::kNumberList: return has(static_cast<std::vector<float>*>(nullptr));
        case PageControl::kTextList:
        case PageControl::kMultiSelect: return has(static_cast<std::vector<WString>*>(nullptr));
    }
    return false;
}

}  // namespace

// ---- PageFields ----------------------------------------------------------------------------------

PageFields::PageFields(QWidget* parent) : QWidget(parent), form_(new QFormLayout(this)) {
    // Lets boxes and lists widen with the dialog, except those of fixed size.
    form_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
}

// Defined here because destroying the owned fields needs the full Field type, which only this
// source file has.
PageFields::~PageFields() = default;

// Returns the control so that the caller can adjust it, or null when the row was refused. Rows
// appear, are checked and are written in the order of these calls.
QWidget* PageFields::AddRow(PageRow row) {
    if (!FieldFitsKind(row)) {
        // A page built wrong: the row is left out rather than bound to nothing.
        LogWarning("Mission editor: the page row %d (%s) has no field of its kind", row.control, row.label);
        return nullptr;
    }
    // The kind and the label are taken before the row is moved into the field.
    const bool check = row.kind == PageControl::kCheck;
    const QString label = QString::fromLatin1(row.label);
    std::unique_ptr<Field> field = MakeField(std::move(row));
    // Has to precede FormWidget below, which returns what Make created.
    field->control = field->Make();
    field->control->setObjectName(QString::number(field->row.control));
    // A disabled control takes no input, so the user cannot change it and its value is not
    // written.
    if (field->row.options.readOnly) field->control->setEnabled(false);
    if (check)
        form_->addRow(QString(), field->FormWidget());
    else
        form_->addRow(label, field->FormWidget());
    fields_.push_back(std::move(field));
    return fields_.back()->control;
}

void PageFields::AddRows(std::vector<PageRow> rows) {
    for (PageRow& row : rows)
        AddRow(std::move(row));
}

// A bold line across both columns. It is no field, so showing, checking and writing pass over it.
void PageFields::AddSection(const char* title) {
    auto* heading = new QLabel(QString::fromLatin1(title));
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    form_->addRow(heading);
}

void PageFields::Show() {
    for (auto& f : fields_)
        f->Show();
}

bool PageFields::Changed() const {
    return std::any_of(fields_.begin(), fields_.end(), [](const auto& f) { return f->Changed(); });
}

// Reports the first changed field that fails and puts the focus there; later ones come up at the
// next try.
bool PageFields::Check(QWidget* messageParent, WStringView caption) const {
    for (const auto& f : fields_) {
        // A value the user left alone is not tested, so an odd value already in the record does
        // not keep the page from closing.
        if (!f->Changed()) continue;
        WString why;
        if (!f->Check(&why)) {
            CurrentEditorUi().Inform(messageParent, why, caption, EditorUi::Icon::kWarning);
            f->control->setFocus();
            return false;
        }
    }
    return true;
}

bool PageFields::Read(QWidget* messageParent, WStringView caption) {
    // All changed fields are checked before the first write; otherwise a late refusal would leave
    // the record half changed.
    if (!Check(messageParent, caption)) return false;
    // The set is fixed before writing, so a row's written callback cannot alter which fields take
    // part.
    std::vector<Field*> changed;
    for (auto& f : fields_)
        if (f->Changed()) changed.push_back(f.get());
    for (Field* f : changed) {
        f->Write();
        // Called right after its own field is written; changed fields further down still have
        // their old values in the record.
        if (f->row.written) f->row.written();
    }
    // Brings the controls in line with the record and clears the changed state: a typed "+5" now
    // reads "5".
    Show();
    return true;
}

// ---- PropertyPage --------------------------------------------------------------------------------

PropertyPage::PropertyPage(WStringView title, QWidget* parent) : QDialog(parent), fields_(new PageFields) {
    setWindowTitle(ToQString(title));
    auto* layout = new QVBoxLayout(this);
    // A long page scrolls.
    area_ = new QScrollArea;
    // The scroll area takes ownership of the fields widget, so the page does not delete it itself.
    area_->setWidget(fields_);
    area_->setWidgetResizable(true);
    area_->setFrameShape(QFrame::NoFrame);
    layout->addWidget(area_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // The buttons are named by number, as the rows' controls are, so they can be looked up in the
    // same way.
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, &PropertyPage::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, &PropertyPage::reject);
    layout->addWidget(buttons);
}

PropertyPage::~PropertyPage() = default;

void PropertyPage::accept() {
    // On a refusal the dialog stays open with the user's input intact.
    if (!fields_->Read(this, FromQString(windowTitle()))) return;
    // Tells RunModal that the values are already in the record.
    read_ = true;
    // Runs after the values are written and before the dialog closes.
    if (applied_) applied_();
    QDialog::accept();
}

void PropertyPage::FitToRows() {
    const QSize rows = fields_->sizeHint();
    // The size follows the rows up to a cap: rows of 400 by 1000 give a minimum of 424 by 650, and
    // the rest is reached by scrolling.
    area_->setMinimumSize(std::min(rows.width() + 24, 900), std::min(rows.height() + 4, 650));
}

// True when the page ended with OK and its values were accepted, even if nothing was changed.
// Cancel leaves the record alone, since writing happens only in Read.
bool PropertyPage::RunModal() {
    fields_->Show();
    // After Show, because the filled-in values can change the size the rows ask for.
    FitToRows();
    // Cleared for each run, so an OK from an earlier run does not count for this one.
    read_ = false;
    if (CurrentEditorUi().RunModal(*this) != QDialog::Accepted) return false;
    // A run that ended with OK without passing through accept (a test's answer) reads now.
    if (!read_ && !fields_->Read(this, FromQString(windowTitle()))) return false;
    return true;
}

// Returns at once. The page must outlive the call, and so must whatever the rows and the callback
// refer to. The callback runs on each accepted OK, not on Cancel.
void PropertyPage::ShowModeless(std::function<void()> applied) {
    applied_ = std::move(applied);
    fields_->Show();
    FitToRows();
    setModal(false);
    show();
}

bool RunNodePage(TriggerEditorNode& node, QWidget* parent, WStringView title, std::vector<PageRow> rows) {
    // The page lives only for this call, so the rows' functions need to stay valid just until it
    // returns.
    PropertyPage page(title, parent);
    page.AddRows(std::move(rows));
    if (!page.RunModal()) return false;
    // The node's box shows text made from its settings, so it is refreshed after an OK and left as
    // it is after Cancel.
    node.UpdateDescription();
    return true;
}

}  // namespace zr
