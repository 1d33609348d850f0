/*
 * Runs a modeless window that edits one description at a time, while the subclass supplies the
 * reading, showing and writing of its values. Finish builds the widgets and ends by calling the
 * virtual ShowEntry, so the subclass must be ready to show values by then. Switching to another
 * entry, saving and closing go through ReadShown first, and a refusal there stops the action.
 * current_ ties these paths together: at -1 there is no entry, so nothing is read or saved.
 */
#include "editor/app/settings_dialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "core/base/format.h"
#include "core/base/log.h"
#include "core/window/qt/qt_application.h"
#include "editor/nodes/editor_ui.h"

namespace zr {

namespace {

// Collects the warnings and errors the log is told while it lives (the reasons a writer gives for a
// failure).
class LoggedReasons {
public:
    LoggedReasons() {
        GlobalLog().AddSink(&sink_);
        // Warnings and errors are enough, whatever the log's verbosity.
        sink_.SetLevel(1);
    }
    ~LoggedReasons() { GlobalLog().RemoveSink(&sink_); }
    // A copy would skip AddSink yet still call RemoveSink from its destructor.
    LoggedReasons(const LoggedReasons&) = delete;
    LoggedReasons& operator=(const LoggedReasons&) = delete;
    // The lines logged so far, without colour codes, one a line.
    WString Text() {
        WString text;
        for (const WString& line : sink_.Lines()) {
            if (!text.empty()) text += u"\n";
            text += StripColourCodes(line);
        }
        return text;
    }

private:
    MemorySink sink_;
};

}  // namespace

SettingsDialog::SettingsDialog(const char16_t* caption, QWidget* parent) : QDialog(parent), caption_(caption) {
    setWindowTitle(ToQString(caption));
    // Closing destroys the dialog, so it must be created with new, and its pointer must not be
    // used after an accepted close.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::Finish(const std::vector<WString>& names, QWidget* body) {
    auto* layout = new QVBoxLayout(this);
    entries_ = new QComboBox;
    entries_->setObjectName(QStringLiteral("1033"));
    for (const WString& name : names)
        entries_->addItem(ToQString(name));
    layout->addWidget(entries_);
    auto* area = new QScrollArea;
    area->setWidget(body);
    area->setWidgetResizable(true);
    // The body's preferred size plus 24, capped at 700 by 500: a body 400 wide asks for 424, one
    // 900 wide gets 700 and scrolls.
    area->setMinimumSize(std::min(body->sizeHint().width() + 24, 700), std::min(body->sizeHint().height() + 24, 500));
    layout->addWidget(area);
    auto* buttons = new QHBoxLayout;
    save_ = new QPushButton(QStringLiteral("Save"));
    save_->setObjectName(QStringLiteral("1080"));
    auto* close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("1081"));
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter in a field would then
    // press one of them.
    close->setAutoDefault(false);
    save_->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(save_);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    QObject::connect(save_, &QPushButton::clicked, this, [this] { SaveEntry(); });
    QObject::connect(close, &QPushButton::clicked, this, [this] { CloseWindow(); });

    count_ = static_cast<int32_t>(names.size());
    if (count_ == 0) {
        // Nothing to show: every field stays empty and disabled.
        body->setEnabled(false);
        save_->setEnabled(false);
        entries_->setEnabled(false);
        current_ = -1;
        return;
    }
    current_ = 0;
    entries_->setCurrentIndex(0);
    ShowEntry();
    // Connected only now, because filling the combo and choosing index 0 also change its index.
    // When a switch is refused the combo already displays the new entry, so it is set back to
    // current_.
    QObject::connect(entries_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!SelectEntry(index)) SetChoiceQuietly(entries_, current_);
    });
}

void SettingsDialog::SetChoiceQuietly(QComboBox* combo, int32_t index) {
    const QSignalBlocker quiet(combo);
    combo->setCurrentIndex(index);
}

bool SettingsDialog::ReadIfShown() {
    return current_ < 0 || ReadShown();
}

bool SettingsDialog::Switch(QComboBox* combo, int32_t* current, int32_t index, int32_t count,
                            const std::function<void()>& show) {
    if (*current < 0 || index < 0 || index >= count) return false;
    if (index == *current) return true;
    // *current still names the old entry here, so the values land where they belong. Going from
    // entry 2 to 5 reads into 2, then sets 5 and shows it.
    if (!ReadShown()) return false;
    *current = index;
    // A user's choice has already moved the combo; a call from code has not.
    if (combo->currentIndex() != index) SetChoiceQuietly(combo, index);
    show();
    return true;
}

bool SettingsDialog::SelectEntry(int32_t index) {
    return Switch(entries_, &current_, index, count_, [this] { ShowEntry(); });
}

bool SettingsDialog::SaveEntry() {
    if (current_ < 0 || !ReadShown()) return false;
    // Created after ReadShown, so the message quotes only what is logged from the write onwards.
    LoggedReasons reasons;
    if (WriteShown()) return true;
    WString text = FormatString("%s could not be saved; the file on disk is unchanged.", ShownFile());
    const WString why = reasons.Text();
    if (!why.empty()) text += u"\n\n" + why;
    CurrentEditorUi().Inform(this, text, caption_, EditorUi::Icon::kError);
    return false;
}

bool SettingsDialog::CloseWindow() {
    if (!ReadIfShown()) return false;
    // Set before close(), whose closeEvent would otherwise read the values a second time.
    closing_ = true;
    close();
    return true;
}

void SettingsDialog::closeEvent(QCloseEvent* event) {
    // The window's own close button reads the values as Close does.
    if (!closing_ && !ReadIfShown()) {
        event->ignore();
        return;
    }
    closing_ = true;
    event->accept();
}

void SettingsDialog::reject() {
    CloseWindow();
}

}  // namespace zr
