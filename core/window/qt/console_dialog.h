// The server console as a desktop window: the latest log lines in a list and an edit line whose
// commands go to the engine's console line queue. It lives on the main thread and is pumped from
// the main loop.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "core/base/log.h"
#include "core/window/qt/qt_application.h"

class QApplication;
class QDialog;
class QLineEdit;
class QListWidget;

namespace zr {

// Drops colour codes the way the console window shows lines: a caret and the character after it
// go, two carets in a row leave one, a caret at the very end stays.
WString StripCaretPairs(WStringView text);

class ConsoleDialog : public LogSink {
public:
    static constexpr int kMaxLines = 33;

    // Needs a Qt application (EnsureQtApplication, qt_application.h). The dialog is shown at once.
    ConsoleDialog();
    ~ConsoleDialog() override;

    // Any thread: the line waits until the next Pump.
    void Write(WStringView text) override;
    // Main thread: shows the waiting lines and handles the window's events.
    void Pump();
    // What the Execute button and the Enter key do.
    void Execute();
    // What the Escape key does: clears the edit line; the dialog stays.
    void Cancel();

    // For tests and the main loop.
    QLineEdit* Edit() const { return edit_; }
    std::vector<WString> ShownLines() const;
    bool IsVisible() const;

private:
    std::unique_ptr<QDialog> dialog_;
    QLineEdit* edit_ = nullptr;
    QListWidget* list_ = nullptr;
    std::mutex lock_;
    std::vector<WString> pending_;
};

}  // namespace zr
