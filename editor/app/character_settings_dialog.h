// The Misc menu's "Character Settings": a window over the game's character descriptions
// ("Characters\*.ZRC", loaded once and shared with the running game, broken ones too). The designer
// picks a character (1033) and one of its joints (1034, "+ " for each level of the joint's depth in
// the skeleton, then "parent - child"), edits the joint's ragdoll values and the character's actions
// (the combo files, one a line; empty lines are skipped), and writes the character's file with Save.
//
// The values are read into the shown joint and character when the joint or the character is
// switched, saved or the window closed, and only those the designer changed (an untouched value keeps
// its bits). Switching characters shows the new one's first joint. A character without joints shows
// its actions only: the joint's values are empty and disabled. See settings_dialog.h for the rest.
#pragma once

#include <cstdint>
#include <vector>

#include "editor/app/settings_dialog.h"
#include "editor/nodes/property_page.h"

namespace zr {

class CharacterData;
struct JointDesc;

class CharacterSettingsDialog : public SettingsDialog {
public:
    // Over these descriptions, in this order (the program's: every one of CharacterDataList).
    explicit CharacterSettingsDialog(std::vector<CharacterData*> characters, QWidget* parent = nullptr);
    ~CharacterSettingsDialog() override;

    // The character shown (null without characters) and its joint shown (null without joints).
    CharacterData* Current() const;
    JointDesc* CurrentJoint() const;
    int32_t CurrentJointIndex() const { return joint_; }
    bool SelectCharacter(int32_t index) { return SelectEntry(index); }
    // Reads the changed values, then shows another joint of the character. False (the shown joint
    // stays) when a value was refused or the index is no joint.
    bool SelectJoint(int32_t index);
    bool SaveCharacter() { return SaveEntry(); }

    QComboBox* CharacterChoice() const { return EntryChoice(); }
    QComboBox* JointChoice() const { return joints_; }
    PageFields& JointFields() { return *jointFields_; }
    PageFields& CharacterFields() { return *characterFields_; }

protected:
    bool ReadShown() override;
    void ShowEntry() override;
    bool WriteShown() override;
    WString ShownFile() const override;

private:
    void AddRows();
    void ShowJoint();

    std::vector<CharacterData*> characters_;
    QComboBox* joints_ = nullptr;
    PageFields* jointFields_ = nullptr;
    PageFields* characterFields_ = nullptr;
    int32_t joint_ = -1;
};

// The text of a joint's entry in the joint combo.
WString JointEntryText(const JointDesc& joint);

// Command 32827: loads the character descriptions (once), then a new character settings window over
// them (modeless, deleting itself when closed).
CharacterSettingsDialog* OpenCharacterSettings(QWidget* parent);

}  // namespace zr
