// How the mission editor talks to its user outside its windows: message boxes, the refusal beep,
// the save question, the file choosers and modal dialogs. Everything the editor asks or tells goes
// through the current EditorUi, so that tests answer in place of a user (tests/editor set a
// scripted one); the program's is QtEditorUi (Qt's message boxes and file dialogs).
//
// Property dialogs of nodes run through RunModal: a test's EditorUi fills the dialog's fields and
// answers OK or Cancel without a nested event loop.
#pragma once

#include "core/base/strings.h"

class QDialog;
class QWidget;

namespace zr {

class EditorUi {
public:
    enum class Icon { kInformation, kWarning, kError };
    enum class SaveAnswer { kSave, kDiscard, kCancel };

    virtual ~EditorUi() = default;
    // A message box with an OK button.
    virtual void Inform(QWidget* parent, WStringView text, WStringView caption, Icon icon) = 0;
    // The warning beep of a refused link.
    virtual void Beep() = 0;
    // Save, Discard or Cancel for the document's unsaved changes.
    virtual SaveAnswer AskToSave(QWidget* parent, WStringView documentName) = 0;
    // A question with Yes and No (No when the user closes it); true for Yes.
    virtual bool Confirm(QWidget* parent, WStringView text, WStringView caption) = 0;
    // A file to open or to save as: a path of the data folder ("Scripts\Race.zrScript") or on disk;
    // empty when the user cancels. current: the document's path, empty for a new one.
    virtual WString ChooseFileToOpen(QWidget* parent) = 0;
    virtual WString ChooseFileToSave(QWidget* parent, WStringView current) = 0;
    // Runs the dialog modally; its result (QDialog::Accepted or Rejected).
    virtual int RunModal(QDialog& dialog) = 0;
    // The colour chooser, starting at red, green, blue (0 to 255 each); false when the user
    // cancels, else the choice in chosen.
    virtual bool ChooseColour(QWidget* parent, const int (&start)[3], int (&chosen)[3]) = 0;
};

// The current one (the program's unless a test set another).
EditorUi& CurrentEditorUi();
// A test's (not owned; null: back to the program's).
void SetEditorUi(EditorUi* ui);

// The program's: Qt's message boxes, file dialogs (filter "Mission files (*.zrScript)") and the
// application's beep.
class QtEditorUi : public EditorUi {
public:
    void Inform(QWidget* parent, WStringView text, WStringView caption, Icon icon) override;
    void Beep() override;
    SaveAnswer AskToSave(QWidget* parent, WStringView documentName) override;
    bool Confirm(QWidget* parent, WStringView text, WStringView caption) override;
    WString ChooseFileToOpen(QWidget* parent) override;
    WString ChooseFileToSave(QWidget* parent, WStringView current) override;
    int RunModal(QDialog& dialog) override;
    bool ChooseColour(QWidget* parent, const int (&start)[3], int (&chosen)[3]) override;
};

}  // namespace zr
