/*
 * Shows log lines in a Qt dialog and turns typed lines into engine commands. Write only queues
 * text under the lock; Pump, on the main thread, moves the queue into the list and then runs Qt's
 * events. Those events lead to Execute or Cancel.
 */
#include "core/window/qt/console_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/engine/process/engine_access.h"

namespace zr {

namespace {

// The dialog keeps Escape from closing it and sends Enter to Execute.
class ConsoleWindow : public QDialog {
public:
    explicit ConsoleWindow(ConsoleDialog& owner) : owner_(owner) {}

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape) {
            owner_.Cancel();
            return;
        }
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            owner_.Execute();
            return;
        }
        QDialog::keyPressEvent(e);
    }
    // QDialog also calls reject when the user closes the window. Since this override does not hide
    // it, the dialog stays open.
    void reject() override { owner_.Cancel(); }

private:
    ConsoleDialog& owner_;
};

}  // namespace

// For example, "^1Hi^^^" becomes "Hi^^": "^1" is dropped, "^^" leaves one caret, and the last
// caret has no partner and is kept.
WString StripCaretPairs(WStringView text) {
    WString out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'^' && i + 1 < text.size()) {
            if (text[i + 1] == u'^') out += u'^';
            ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

ConsoleDialog::ConsoleDialog() {
    name_ = u"zrEngine MFC Console";
    auto* window = new ConsoleWindow(*this);
    // dialog_ owns the window, and the window owns the widgets placed in its layouts, so list_ and
    // edit_ are plain pointers that must not be deleted.
    dialog_.reset(window);
    window->setWindowTitle(ToQString(name_));
    window->resize(520, 520);
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(new QLabel(QStringLiteral("Console output:")));
    list_ = new QListWidget;
    layout->addWidget(list_);
    auto* row = new QHBoxLayout;
    edit_ = new QLineEdit;
    auto* execute = new QPushButton(QStringLiteral("Execute"));
    execute->setAutoDefault(false);
    row->addWidget(edit_);
    row->addWidget(execute);
    layout->addLayout(row);
    layout->addWidget(new QLabel(QStringLiteral("Type 'exit' to shutdown")));
    QObject::connect(execute, &QPushButton::clicked, [this] { Execute(); });
    window->show();
}

ConsoleDialog::~ConsoleDialog() = default;

void ConsoleDialog::Write(WStringView text) {
    std::lock_guard<std::mutex> l(lock_);
    pending_.push_back(StripCaretPairs(text));
}

void ConsoleDialog::Pump() {
    std::vector<WString> lines;
    {
        std::lock_guard<std::mutex> l(lock_);
        // The swap keeps the lock short. It must be free again before processEvents, because
        // Execute can run there and write to the log, which may lead back to Write.
        lines.swap(pending_);
    }
    for (const WString& line : lines) {
        // takeItem gives up ownership, so the row is deleted here. At 33 rows the oldest goes
        // before the new one is added.
        if (list_->count() >= kMaxLines) delete list_->takeItem(0);
        list_->addItem(ToQString(line));
    }
    // Scrolling only for new lines leaves the user's scroll position alone otherwise.
    if (!lines.empty()) list_->scrollToBottom();
    QApplication::processEvents();
}

void ConsoleDialog::Execute() {
    WString line = FromQString(edit_->text());
    if (line.empty()) return;
    edit_->clear();
    if (Log* owner = GetOwner()) owner->Write(0, line);
    // Without a running engine the line is still echoed to the log but not queued.
    if (EngineAccess* engine = CurrentEngine()) engine->QueueConsoleLine(line);
}

void ConsoleDialog::Cancel() {
    edit_->clear();
}

std::vector<WString> ConsoleDialog::ShownLines() const {
    std::vector<WString> out;
    for (int i = 0; i < list_->count(); ++i)
        out.push_back(FromQString(list_->item(i)->text()));
    return out;
}

bool ConsoleDialog::IsVisible() const {
    return dialog_->isVisible();
}

}  // namespace zr
