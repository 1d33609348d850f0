/*
 * Shows one character at a time in a settings window: a combo of its joints, the fields of the
 * chosen joint and the fields of the character itself. The rows are bound once, in AddRows, to
 * accessors that look up the current character or joint at every access, so a switch only changes
 * an index and shows the fields again. The overrides give the base dialog the character's part of
 * reading, showing and writing. ShowEntry refills the joint combo and hands over to ShowJoint,
 * which also serves SelectJoint.
 */
#include "editor/app/character_settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <type_traits>
#include <utility>

#include "actors/characters/character_data.h"
#include "core/base/format.h"
#include "core/window/qt/qt_application.h"

namespace zr {

namespace {

constexpr const char16_t* kCaption = u"Character Settings";

}  // namespace

// A joint of depth 2 with parent "a" and child "b" gives "+ + a - b"; at depth 0 there is no
// prefix.
WString JointEntryText(const JointDesc& joint) {
    WString text;
    for (int32_t level = 0; level < joint.depth; ++level)
        text += u"+ ";
    return text + FormatString("%s - %s", joint.parent, joint.child);
}

CharacterSettingsDialog::CharacterSettingsDialog(std::vector<CharacterData*> characters, QWidget* parent)
    : SettingsDialog(kCaption, parent), characters_(std::move(characters)) {
    std::vector<WString> names;
    for (const CharacterData* c : characters_)
        names.push_back(c->name);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    joints_ = new QComboBox;
    joints_->setObjectName(QStringLiteral("1034"));
    layout->addWidget(joints_);
    jointFields_ = new PageFields;
    characterFields_ = new PageFields;
    AddRows();
    layout->addWidget(jointFields_);
    layout->addWidget(characterFields_);
    layout->addStretch();
    // By the time this runs the combo already shows the new entry. A refused switch leaves joint_
    // as it was, so the combo is set back to it.
    QObject::connect(joints_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!SelectJoint(index)) SetChoiceQuietly(joints_, joint_);
    });
    // The names stand in the order of characters_, which lets Current() use the entry's index on
    // that vector directly.
    Finish(names, body);
}

CharacterSettingsDialog::~CharacterSettingsDialog() = default;

CharacterData* CharacterSettingsDialog::Current() const {
    const int32_t i = CurrentIndex();
    return i >= 0 && i < static_cast<int32_t>(characters_.size()) ? characters_[static_cast<size_t>(i)] : nullptr;
}

// Points into the character's own joints vector, so the result holds only until that vector
// changes size; it is looked up anew at each use.
JointDesc* CharacterSettingsDialog::CurrentJoint() const {
    CharacterData* c = Current();
    if (!c || joint_ < 0 || joint_ >= static_cast<int32_t>(c->joints.size())) return nullptr;
    return &c->joints[static_cast<size_t>(joint_)];
}

void CharacterSettingsDialog::AddRows() {
    // The values of the shown joint (a row is read and shown only while there is one).
    auto joint = [this](auto JointDesc::*member) {
        using V = std::remove_reference_t<decltype(std::declval<JointDesc&>().*member)>;
        // V is deduced from the member pointer, so one helper binds members of whatever type. The
        // accessor dereferences CurrentJoint() without a test, so these rows must not be read or
        // shown while there is no joint.
        return FieldAt<V>([this, member]() -> V& { return CurrentJoint()->*member; });
    };
    const PageControl F = PageControl::kFloat;
    const PageControl C = PageControl::kCheck;
    jointFields_->AddRow({1126, "Mass:", F, joint(&JointDesc::mass)});
    jointFields_->AddSection("First limit");
    jointFields_->AddRows({
        {1146, "Limit Angle", C, joint(&JointDesc::limit1)},
        {1139, "Min angle 1:", F, joint(&JointDesc::minAngle1)},
        {1140, "Max angle 1:", F, joint(&JointDesc::maxAngle1)},
        {1143, "Stop CFM:", F, joint(&JointDesc::stopCfm1)},
        {1144, "Stop ERP:", F, joint(&JointDesc::stopErp1)},
    });
    jointFields_->AddSection("Second limit");
    jointFields_->AddRows({
        {1149, "Limit Angle", C, joint(&JointDesc::limit2)},
        {1141, "Min angle 2:", F, joint(&JointDesc::minAngle2)},
        {1142, "Max angle 2:", F, joint(&JointDesc::maxAngle2)},
        {1147, "Stop CFM:", F, joint(&JointDesc::stopCfm2)},
        {1148, "Stop ERP:", F, joint(&JointDesc::stopErp2)},
    });
    // The shown character's own.
    characterFields_->AddRow({1150, "Actions", PageControl::kTextList,
                              FieldAt<std::vector<WString>>(
                                  [this]() -> std::vector<WString>& { return Current()->comboNames; })});
}

bool CharacterSettingsDialog::ReadShown() {
    // Both groups are checked before either writes: a refused value leaves the character as it was.
    if (CurrentJoint() && !jointFields_->Check(this, Caption())) return false;
    if (!characterFields_->Check(this, Caption())) return false;
    if (CurrentJoint() && !jointFields_->Read(this, Caption())) return false;
    return characterFields_->Read(this, Caption());
}

void CharacterSettingsDialog::ShowEntry() {
    CharacterData* c = Current();
    {
        // Clearing and filling the combo moves its current index. Unblocked, that signal would run
        // SelectJoint in the middle of the refill, with joint_ still belonging to the previous
        // character.
        const QSignalBlocker quiet(joints_);
        joints_->clear();
        for (const JointDesc& j : c->joints)
            joints_->addItem(ToQString(JointEntryText(j)));
        // Set before ShowJoint, which finds its joint through joint_. Index -1 leaves the combo
        // without a choice.
        joint_ = c->joints.empty() ? -1 : 0;
        joints_->setCurrentIndex(joint_);
    }
    ShowJoint();
    characterFields_->Show();
}

void CharacterSettingsDialog::ShowJoint() {
    const bool shown = CurrentJoint() != nullptr;
    joints_->setEnabled(shown);
    jointFields_->setEnabled(shown);
    if (shown) {
        jointFields_->Show();
        return;
    }
    // No joint: the controls hold nothing (they are neither read nor shown until a joint is).
    for (QLineEdit* edit : jointFields_->findChildren<QLineEdit*>())
        edit->clear();
    for (QCheckBox* box : jointFields_->findChildren<QCheckBox*>())
        box->setChecked(false);
}

bool CharacterSettingsDialog::SelectJoint(int32_t index) {
    CharacterData* c = Current();
    const int32_t count = c ? static_cast<int32_t>(c->joints.size()) : 0;
    // Without a character the count is 0, so no index is a joint.
    return Switch(joints_, &joint_, index, count, [this] { ShowJoint(); });
}

bool CharacterSettingsDialog::WriteShown() {
    return Current()->Save();
}

WString CharacterSettingsDialog::ShownFile() const {
    return FormatString("Characters\\%s.ZRC", Current()->name);
}

CharacterSettingsDialog* OpenCharacterSettings(QWidget* parent) {
    // Loaded first, because Count and Get below read the loaded list. The dialog gets plain
    // pointers in the list's order and does not own the characters.
    CharacterDataList::Load();
    std::vector<CharacterData*> characters;
    for (int32_t i = 0; i < CharacterDataList::Count(); ++i)
        characters.push_back(CharacterDataList::Get(i));
    auto* dialog = new CharacterSettingsDialog(std::move(characters), parent);
    dialog->show();
    return dialog;
}

}  // namespace zr
