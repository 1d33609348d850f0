#include "editor/nodes/editor_ui.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

#include "core/window/qt/qt_application.h"

namespace zr {

namespace {

EditorUi* g_testUi = nullptr;

const QString kMissionFilter = QStringLiteral("Mission files (*.zrScript)");

// Where the game looks for missions: the data folder's Scripts folder (the working folder's), or
// the working folder when it has none.
QString MissionFolder() {
    const QDir here = QDir::current();
    return here.exists(QStringLiteral("Scripts")) ? here.filePath(QStringLiteral("Scripts")) : here.path();
}

}  // namespace

EditorUi& CurrentEditorUi() {
    static QtEditorUi program;
    return g_testUi ? *g_testUi : program;
}

void SetEditorUi(EditorUi* ui) {
    g_testUi = ui;
}

void QtEditorUi::Inform(QWidget* parent, WStringView text, WStringView caption, Icon icon) {
    QMessageBox::Icon qtIcon = QMessageBox::Information;
    if (icon == Icon::kWarning) qtIcon = QMessageBox::Warning;
    if (icon == Icon::kError) qtIcon = QMessageBox::Critical;
    QMessageBox box(qtIcon, ToQString(caption), ToQString(text), QMessageBox::Ok, parent);
    box.exec();
}

void QtEditorUi::Beep() {
    QApplication::beep();
}

EditorUi::SaveAnswer QtEditorUi::AskToSave(QWidget* parent, WStringView documentName) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("RelationalEditor"),
                    QStringLiteral("Save changes to %1?").arg(ToQString(documentName)),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    switch (box.exec()) {
        case QMessageBox::Save: return SaveAnswer::kSave;
        case QMessageBox::Discard: return SaveAnswer::kDiscard;
        default: return SaveAnswer::kCancel;
    }
}

bool QtEditorUi::Confirm(QWidget* parent, WStringView text, WStringView caption) {
    return QMessageBox::question(parent, ToQString(caption), ToQString(text), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

WString QtEditorUi::ChooseFileToOpen(QWidget* parent) {
    QFileDialog dialog(parent, QStringLiteral("Open"), MissionFolder(), kMissionFilter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Any typed name is taken, as Save As takes it: "Scripts\X.zrScript" is a path of the data
    // folder, not a file of the folder shown; the editor says when there is no such mission.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("zrScript"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return WString();
    return FromQString(dialog.selectedFiles().first());
}

WString QtEditorUi::ChooseFileToSave(QWidget* parent, WStringView current) {
    QString start = ToQString(current);
    start.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A new mission goes where CREATESPGAME finds it.
    if (start.isEmpty()) start = MissionFolder();
    QFileDialog dialog(parent, QStringLiteral("Save As"), start, kMissionFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("zrScript"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return WString();
    return FromQString(dialog.selectedFiles().first());
}

int QtEditorUi::RunModal(QDialog& dialog) {
    return dialog.exec();
}

bool QtEditorUi::ChooseColour(QWidget* parent, const int (&start)[3], int (&chosen)[3]) {
    const QColor colour = QColorDialog::getColor(QColor(start[0], start[1], start[2]), parent);
    if (!colour.isValid()) return false;
    chosen[0] = colour.red();
    chosen[1] = colour.green();
    chosen[2] = colour.blue();
    return true;
}

}  // namespace zr
