// What the Misc menu's settings windows (cars, characters) share: a modeless window over a list of
// descriptions loaded once and shared with the running game. The entry combo (1033) picks the
// description shown; Save (1080) reads the shown values and writes the description's file; Close
// (1081), Escape or the window's close button read the values and close the window, which then
// deletes itself. Reading writes only the values the designer changed; a value that is refused keeps
// the window on its entry with a message. Without any entry everything is disabled and nothing is
// read or written. A failed save says why; the old file stays.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/base/strings.h"

class QComboBox;
class QPushButton;
class QVBoxLayout;

namespace zr {

class SettingsDialog : public QDialog {
public:
    ~SettingsDialog() override;

    // The index of the entry shown, -1 without entries.
    int32_t CurrentIndex() const { return current_; }
    QComboBox* EntryChoice() const { return entries_; }
    // Reads the changed values into the shown entry, then shows another. False (the shown entry
    // stays) when a value was refused or the index is no entry.
    bool SelectEntry(int32_t index);
    // Reads the changed values, then writes the shown entry's file. False, with a message saying
    // why, when a value was refused or the file could not be written.
    bool SaveEntry();
    // Reads the changed values and closes the window (which then deletes itself). False (it stays
    // open) when a value was refused.
    bool CloseWindow();

protected:
    SettingsDialog(const char16_t* caption, QWidget* parent);

    // Lays the window out: the entry combo with the names, the body (scrolling), Save and Close;
    // then shows entry 0 through ShowEntry, or disables the body without entries. The subclass
    // calls it last in its constructor.
    void Finish(const std::vector<WString>& names, QWidget* body);

    // Reads the changed values into the shown entry; false (the user was told) when one is refused.
    virtual bool ReadShown() = 0;
    // Shows the values of the entry at CurrentIndex().
    virtual void ShowEntry() = 0;
    // Writes the shown entry's file; the file's name for the message when that fails.
    virtual bool WriteShown() = 0;
    virtual WString ShownFile() const = 0;

    // Reads the shown values, then makes index the one chosen in the combo (*current, of count
    // entries) and runs show. False (nothing switches) when a value was refused, nothing is shown
    // (*current < 0) or the index is no entry.
    bool Switch(QComboBox* combo, int32_t* current, int32_t index, int32_t count, const std::function<void()>& show);
    // Sets a combo to an entry without the switch its change would start (putting it back after a
    // refused switch).
    static void SetChoiceQuietly(QComboBox* combo, int32_t index);
    const char16_t* Caption() const { return caption_; }

    void closeEvent(QCloseEvent* event) override;
    // Escape closes as Close does.
    void reject() override;

private:
    bool ReadIfShown();

    const char16_t* caption_;
    QComboBox* entries_ = nullptr;
    QPushButton* save_ = nullptr;
    int32_t count_ = 0;
    int32_t current_ = -1;
    bool closing_ = false;
};

}  // namespace zr
