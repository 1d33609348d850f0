/*
 * Runs the mission editor inside the game's process: a main window with an area of graph views, a
 * tool window beside it, and the missions the views show. Menus, toolbar and shortcuts all reach
 * Execute, which works on the active view and its document. Pump gives the toolkit its turn,
 * erases documents whose last view has closed, and tears the editor down once closing_ is set. A
 * stop request makes WatchForStop write unsaved changes to recovery files and set ending_, after
 * which answers to open questions no longer count. TearDown destroys views, documents and tool
 * window in that order.
 */
#include "editor/app/mission_editor.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QToolBar>
#include <algorithm>
#include <functional>
#include <map>

#include "core/base/file_paths.h"
#include "core/base/file_system.h"
#include "core/base/format.h"
#include "core/base/log.h"
#include "core/engine/stop_request.h"
#include "core/window/qt/qt_application.h"
#include "editor/app/car_settings_dialog.h"
#include "editor/app/character_settings_dialog.h"
#include "editor/app/lost_display.h"
#include "editor/app/tool_window.h"
#include "editor/graph/graph_clipboard.h"
#include "editor/graph/graph_view.h"
#include "editor/graph/mission_document.h"
#include "editor/graph/qt_node_painter.h"
#include "editor/nodes/editor_node.h"
#include "editor/nodes/editor_ui.h"
#include "editor/nodes/option_lists.h"
#include "editor/nodes/race_links.h"
#include "editor/nodes/trigger_editor_node.h"
#include "game/game_mlp.h"
#include "core/window/window.h"
#include "platform/window/app_window.h"

namespace zr {

namespace {

constexpr const char16_t* kCaption = u"RelationalEditor";

// Keeps the last editor even after its windows have closed, until the next opening replaces it; so
// a non-null pointer does not mean an open editor, and IsOpen() has to be asked too.
std::unique_ptr<MissionEditor> g_editor;

// Each use makes its own short-lived QSettings, whose destructor writes pending changes out. The
// class can be neither copied nor moved, so the object has to be built directly in the return
// statement.
QSettings RecentSettings() {
    return QSettings(QStringLiteral("zrgame"), QStringLiteral("RelationalEditor"));
}

// A child window with one view; closing the last view of a modified document asks first.
class ViewWindow : public QMdiSubWindow {
public:
    explicit ViewWindow(GraphView* view) : view_(view) {
        // The window becomes the view's parent and deletes the view along with itself.
        setWidget(view);
        setAttribute(Qt::WA_DeleteOnClose);
    }
    GraphView* View() const { return view_; }
    std::function<bool(GraphView*)> queryClose;

protected:
    void closeEvent(QCloseEvent* event) override {
        // Asked before the base class sees the event: a refused close leaves the window shown and
        // undeleted. Without a callback the window simply closes.
        if (queryClose && !queryClose(view_)) {
            event->ignore();
            return;
        }
        QMdiSubWindow::closeEvent(event);
    }

private:
    GraphView* view_;
};

// The rectangle moved, and shrunk where it is larger, so that it lies inside the bounds.
QRect FitInside(QRect r, const QRect& bounds) {
    // Shrinking comes first, or a rectangle larger than the bounds could not be moved inside them.
    // For bounds 800 wide from 0, a rectangle at x 700 and 200 wide has its right edge at 899;
    // moved to 799 it starts at 600.
    r.setSize(r.size().boundedTo(bounds.size()));
    if (r.right() > bounds.right()) r.moveRight(bounds.right());
    if (r.bottom() > bounds.bottom()) r.moveBottom(bounds.bottom());
    if (r.left() < bounds.left()) r.moveLeft(bounds.left());
    if (r.top() < bounds.top()) r.moveTop(bounds.top());
    return r;
}

// What the desktop offers windows (without its panels), on the screen the window is on.
QRect AvailableGeometry(const QWidget& window) {
    const QScreen* screen = window.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    // Empty when there is no screen at all; LayOutWindows then places nothing.
    return screen ? screen->availableGeometry() : QRect();
}

// The frame's edges around a top-level window's client area, as far as the window system has told
// them (none before it has).
QMargins FrameEdges(const QWidget& window) {
    // A frame starting at (100, 50) around a client area starting at (104, 80) has a left edge of
    // 4 and a top edge of 30.
    const QRect frame = window.frameGeometry(), client = window.geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

// A top-level window given the frame rectangle: moved by its frame's corner, sized by its client
// area (what Qt sets of a top-level window).
void PlaceFrame(QWidget& window, const QRect& frame) {
    // A frame of 800x600 with edges of 4 at the left, right and bottom and 30 at the top gives a
    // client area of 792x566. With edges not yet known (all 0) the client area gets the full
    // 800x600, which is why the placement is repeated later.
    const QMargins edges = FrameEdges(window);
    window.resize((frame - edges).size());
    window.move(frame.topLeft());
}


}  // namespace

// A window manager decorates a window after it is shown, and its frame then grows by the title bar
// and borders: the windows keep their frame rectangles, placed again once the frame's edges are
// known (they change), and not when the designer moves or sizes them.
class EditorFramePlacement : public QObject {
public:
    void Place(QWidget& window, const QRect& frame) {
        // Recorded before the window is placed: when a window is placed a second time the filter
        // is already installed, and the events of that move must find the new frame, not the
        // earlier one.
        wanted_[&window] = {frame, FrameEdges(window)};
        PlaceFrame(window, frame);
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::Move && event->type() != QEvent::Resize && event->type() != QEvent::Show)
            return false;
        auto* window = qobject_cast<QWidget*>(object);
        auto at = wanted_.find(window);
        if (!window || at == wanted_.end()) return false;
        const QMargins edges = FrameEdges(*window);
        // Equal edges mean an ordinary move or resize, which is left alone. New edges are stored
        // before PlaceFrame, because its own move and resize events come back through this filter
        // and would otherwise place the window again and again.
        if (edges != at->second.edges) {
            at->second.edges = edges;
            PlaceFrame(*window, at->second.frame);
        }
        // The event is only watched; the window still handles it itself.
        return false;
    }

private:
    struct Wanted {
        QRect frame;
        QMargins edges;
    };
    // Keyed by plain pointers that are not removed one by one, so this object has to go before the
    // windows do, as TearDown sees to.
    std::map<QWidget*, Wanted> wanted_;
};

// Works out frame rectangles only and moves nothing. Without a game the tool window takes the left
// edge and the main window the rest. With one, the game goes to the desktop's top left corner and
// three arrangements are tried in turn: both windows beside the game, tools beside and main window
// below, and finally over parts of the game.
EditorLayout LayOutBesideTheGame(const QRect& available, const QRect& game, const QSize& toolsSize) {
    // Less than this is no main window to work in.
    const QSize least(480, 360);
    // The narrowest tool window worth showing (its palette in a column or so).
    const int toolsLeast = std::min(toolsSize.width(), std::max(160, toolsSize.width() / 2));
    EditorLayout layout;
    layout.game = game;
    auto area = [](const QRect& r) { return r.isEmpty() ? 0 : r.width() * r.height(); };
    auto fits = [&least](const QRect& r) { return r.width() >= least.width() && r.height() >= least.height(); };
    // A column of the desktop from x, as wide as it is given.
    auto column = [&available](int left, int width) {
        return QRect(left, available.top(), std::max(0, width), available.height());
    };
    // QRect::right() and bottom() are the last pixel inside, not the first one outside; hence the
    // + 1 and - 1 wherever one rectangle starts at the end of another.
    const int toolsWidth = std::min(toolsSize.width(), available.width());
    if (game.isEmpty()) {
        layout.tools = column(available.left(), toolsWidth);
        QRect main(QPoint(layout.tools.right() + 1, available.top()), available.bottomRight());
        // A main window that would be too narrow reaches over the tool window instead. On a
        // desktop 700 wide with tools of 300, only 400 are left, so the left edge moves to 700 -
        // 480 = 220 and the two overlap by 80 pixels.
        if (main.width() < least.width()) main.setLeft(available.right() + 1 - std::min(least.width(), available.width()));
        layout.main = main;
        return layout;
    }
    // The game's rectangle is cut to the desktop only for this calculation; LayOutWindows takes
    // just its corner and leaves the window's size alone.
    const QRect g(available.topLeft(), game.size().boundedTo(available.size()));
    layout.game = g;
    const int besideLeft = g.right() + 1, besideWidth = available.right() - g.right();
    QRect below(QPoint(available.left(), g.bottom() + 1), QPoint(g.right(), available.bottom()));
    QRect main;
    if (besideWidth >= toolsLeast) {
        // The tool window beside the game; the main window beside it when that is the larger room,
        // else below the game, the tool window then taking the whole column.
        const QRect nextToTools = column(besideLeft + toolsWidth, besideWidth - toolsWidth);
        // On a 2560x1440 desktop with a 1280x720 game and tools 300 wide, 1280 pixels lie beside
        // the game. The main window could have 980x1440 there against 1280x720 below the game, so
        // it goes beside, from x 1580, and the tools take x 1280 to 1579.
        if (besideWidth > toolsWidth && fits(nextToTools) && (!fits(below) || area(nextToTools) >= area(below))) {
            layout.tools = column(besideLeft, toolsWidth);
            main = nextToTools;
        } else {
            // On 1920x1080 with the same game and tools, 640 pixels lie beside the game. Less the
            // tools that leaves 340, under the least width of 480, so the tools get all 640 and
            // the main window the 1280x360 below the game, which just fits.
            layout.tools = column(besideLeft, besideWidth);
            if (fits(below)) main = below;
        }
    } else {
        // No room beside the game: at the desktop's right edge, over the game's right part.
        layout.tools = column(available.right() + 1 - toolsWidth, toolsWidth);
        // The strip below the game ends where the tool window begins, so that the main window does
        // not slide under it.
        if (below.right() >= layout.tools.left()) below.setRight(layout.tools.left() - 1);
        if (fits(below)) main = below;
    }
    if (main.isEmpty()) {
        // Over the game's lower part, left of the tool window: the game's upper part stays in sight.
        const int right = std::min(available.right(), layout.tools.left() - 1);
        // The main window starts at least a third down the game and is at most 360 high. On
        // 1366x768 with a 1280x720 game and tools 300 wide, top is the larger of 240 and 768 - 360
        // = 408, and right is 1065: a main window of 1066x360 at the bottom left.
        const int top = std::max(g.top() + g.height() / 3, available.bottom() + 1 - least.height());
        main = QRect(QPoint(available.left(), top), QPoint(right, available.bottom()));
    }
    layout.main = main;
    return layout;
}

namespace {

// A node as the user sees it: its box's title, and its first description line when it has one.
WString NodeLabel(const EditorNode& node) {
    const WString title = FormatString("\"%s\"", node.BoxTitle());
    // Only nodes of this type carry a description. Its leading empty lines are skipped, and a node
    // whose lines are all empty is named by its title alone.
    if (const auto* described = dynamic_cast<const TriggerEditorNode*>(&node))
        for (int32_t i = 0; i < described->Description().Count(); ++i)
            if (!described->Description().Line(i).empty())
                return FormatString("%s (%s)", title, described->Description().Line(i));
    return title;
}

}  // namespace

// ---- EditorMainWindow ------------------------------------------------------------------------------

EditorMainWindow::EditorMainWindow(MissionEditor& editor) : editor_(editor) {
    setWindowTitle(ToQString(kCaption));
}

void EditorMainWindow::closeEvent(QCloseEvent* event) {
    // A refusal, or a save that failed or was cancelled on the way, keeps the whole editor open.
    if (!editor_.QueryClose()) {
        event->ignore();
        return;
    }
    event->accept();
    editor_.MainWindowClosed();
}

// ---- MissionEditor ---------------------------------------------------------------------------------

MissionEditor::MissionEditor(zrEngine& engine) : engine_(engine) {
    // Serves Pump alone: a single shot that ends its wait for events. Qt's default coarse timers
    // may be a few percent off, which would show in the length of the main loop's turns.
    wake_.setSingleShot(true);
    wake_.setTimerType(Qt::PreciseTimer);
    // Fires in every event loop of the thread: the main loop's turns and a question's own loop.
    stopWatch_.setInterval(kStopWatchMs);
    QObject::connect(&stopWatch_, &QTimer::timeout, [this] { WatchForStop(); });
}

MissionEditor::~MissionEditor() {
    // An editor destroyed while still open has asked nothing, so recovery files already written
    // must stay.
    TearDown(false);
}

void MissionEditor::Start() {
    // An editor run without any mounted data works on the working folder.
    if (Files().Count() == 0) Files().Mount(std::make_unique<DirectoryFileSystem>());
    // The pedestrian types the creation node's page offers: those found now.
    CollectEditorPedestrianNames();
    // Made before anything else of the editor's windows, since every GraphView is built with a
    // reference to it; for the same reason TearDown destroys it after the views.
    tools_ = std::make_unique<ToolWindow>();
    main_ = std::make_unique<EditorMainWindow>(*this);
    area_ = new QMdiArea;
    main_->setCentralWidget(area_);
    // The actions come before the menus, which pick them out of actions_ by command.
    MakeActions();
    MakeMenus();
    main_->statusBar()->showMessage(QStringLiteral("Ready"));
    // The area also sends this with a null window when no child is active. The tool window then
    // keeps its view, while the commands are still brought up to date.
    QObject::connect(area_, &QMdiArea::subWindowActivated, main_.get(), [this](QMdiSubWindow* window) {
        if (auto* w = dynamic_cast<ViewWindow*>(window)) tools_->SetView(w->View());
        UpdateCommands();
    });
    AddMissionEditorGameListener(this);
    // Set before any question can come up: WatchForStop does nothing while this is false, and a
    // stop request could then not end the question's loop.
    open_ = true;
    stopWatch_.start();
    // On the desktop beside the game's window, not maximised over it (EditorLayout).
    placement_ = std::make_unique<EditorFramePlacement>();
    LayOutWindows();
    // Shown before the first mission, so that its child window is placed in the area as it is; the
    // tool window after it, above it where they meet.
    main_->show();
    tools_->show();
    tools_->raise();
    GameMLP* game = GameMLP::Current();
    // The game's own mission is opened if it has one. OpenDocument returns null when the file does
    // not exist, and an empty new mission is shown instead.
    if (!game || game->GetMissionName().empty() || !OpenDocument(game->GetMissionName())) NewDocument();
    OfferNewMissionRecoveries();
    UpdateCommands();
}

void MissionEditor::OfferNewMissionRecoveries() {
    for (const WString& recovery : NewMissionRecoveries()) {
        // The question below runs an event loop of its own, in which a stop request may arrive.
        // The remaining recoveries are then left on disk for the next start.
        if (ending_ || !open_) return;
        LogMessage("Mission editor: a new mission has changes that were not saved, kept in ^3%s^7", recovery);
        const bool take = CurrentEditorUi().Confirm(
            main_.get(),
            FormatString("A new mission has changes that were not saved when the game ended, kept in %s. Open them? "
                         "(No leaves them there, offered again at the next start; opened, they are deleted once "
                         "you save the mission under a name of its own or close it.)",
                         recovery),
            kCaption);
        if (!take || ending_) continue;
        documents_.push_back(std::make_unique<MissionDocument>());
        MissionDocument* document = documents_.back().get();
        // Opened with an empty path, because this mission has no file of its own yet.
        if (!document->OpenRecovery(WString(), recovery, GameMLP::Current()))
            CurrentEditorUi().Inform(main_.get(),
                                     FormatString("%s could not be read completely. %s What was read is shown.", recovery,
                                                  document->ReadProblem()),
                                     kCaption, EditorUi::Icon::kWarning);
        AddView(*document);
    }
}

QRect MissionEditor::GameFrame() const {
    platform::AppWindow* game = engine_.GetWindow() ? engine_.GetWindow()->GetPlatformWindow() : nullptr;
    // A hidden or full-screen game gives an empty rectangle too, so the layout treats it as if
    // there were no game window to keep clear of.
    if (!game || !game->IsVisible() || game->IsFullScreen()) return QRect();
    const platform::WindowRect f = game->GetFrameRect();
    return QRect(f.left, f.top, f.Width(), f.Height());
}

void MissionEditor::LayOutWindows() {
    const QRect available = main_ ? AvailableGeometry(*main_) : QRect();
    if (available.isEmpty() || !placement_) return;
    const QRect gameFrame = GameFrame();
    // Remembered so that FollowTheGamesFrame can tell a new size from the one laid out for. Only
    // the size counts: dragging the game's window does not move the editor's.
    laidOutFor_ = gameFrame.size();
    const EditorLayout layout = LayOutBesideTheGame(available, gameFrame, tools_->sizeHint());
    // A non-empty frame means that GameFrame found both the engine's window and its platform
    // window, so neither pointer needs another test here.
    if (!gameFrame.isEmpty() && layout.game.topLeft() != gameFrame.topLeft())
        engine_.GetWindow()->GetPlatformWindow()->MoveFrameTo(layout.game.left(), layout.game.top());
    placement_->Place(*main_, layout.main);
    placement_->Place(*tools_, layout.tools);
}

void MissionEditor::FollowTheGamesFrame() {
    // The game's frame grows by its title bar and borders once a window manager has decorated it
    // (after a full-screen game went into a window, that comes well after the editor opened): the
    // windows go where the grown frame leaves room.
    const QRect frame = GameFrame();
    // Laid out for 1280x720, a frame grown to 1288x754 places the windows once more; LayOutWindows
    // stores the new size, so the next turn does nothing.
    if (frame.isEmpty() || frame.size() == laidOutFor_) return;
    LogMessage("Mission editor: the game's window is now %dx%d: the editor's windows are placed again",
               frame.width(), frame.height());
    LayOutWindows();
}

void MissionEditor::MakeActions() {
    struct Entry {
        Command command;
        const char* text;
        std::vector<QKeySequence> keys;
    };
    const Entry entries[] = {
        {kNew, "&New", {QKeySequence(Qt::CTRL | Qt::Key_N)}},
        {kOpen, "&Open...", {QKeySequence(Qt::CTRL | Qt::Key_O)}},
        {kSave, "&Save", {QKeySequence(Qt::CTRL | Qt::Key_S)}},
        {kSaveAs, "Save &As...", {}},
        {kPrint, "&Print...", {QKeySequence(Qt::CTRL | Qt::Key_P)}},
        {kPrintPreview, "Print Pre&view", {}},
        {kPrintSetup, "P&rint Setup...", {}},
        {kExit, "E&xit", {}},
        {kUndo, "&Undo", {QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::ALT | Qt::Key_Backspace)}},
        {kCut, "Cu&t", {QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::SHIFT | Qt::Key_Delete)}},
        {kCopy, "&Copy", {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)}},
        {kPaste, "&Paste", {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)}},
        {kToolbar, "&Toolbar", {}},
        {kStatusBar, "&Status Bar", {}},
        {kNewWindow, "&New Window", {}},
        {kCascade, "&Cascade", {}},
        {kTile, "&Tile", {}},
        {kArrangeIcons, "&Arrange Icons", {}},
        {kNextWindow, "Next Pane", {QKeySequence(Qt::Key_F6)}},
        {kPreviousWindow, "Previous Pane", {QKeySequence(Qt::SHIFT | Qt::Key_F6)}},
        {kRun, "Run", {QKeySequence(Qt::CTRL | Qt::Key_R)}},
        {kRunSelected, "Run Selected", {}},
        {kAbout, "&About RelationalEditor...", {}},
        {kCarSettings, "Car Settings", {}},
        {kCharacterSettings, "Character Settings", {}},
    };
    for (const Entry& entry : entries) {
        auto* action = new QAction(QString::fromLatin1(entry.text), main_.get());
        // The first key of the list is the one shown in the menu; the others work without being
        // shown.
        action->setShortcuts(QList<QKeySequence>(entry.keys.begin(), entry.keys.end()));
        // Application-wide, so that the keys also work while the tool window, a top-level window
        // of its own, has the focus.
        action->setShortcutContext(Qt::ApplicationShortcut);
        // Copied out of the table, which is local to this method: the handler runs long after it
        // is gone.
        const Command command = entry.command;
        QObject::connect(action, &QAction::triggered, main_.get(), [this, command] { Execute(command); });
        actions_[command] = action;
        // Next Pane and Previous Pane stand in no menu or toolbar, and a shortcut works only for
        // an action that belongs to a widget.
        main_->addAction(action);
    }
    actions_[kToolbar]->setCheckable(true);
    actions_[kToolbar]->setChecked(true);
    actions_[kStatusBar]->setCheckable(true);
    actions_[kStatusBar]->setChecked(true);
    // Without a handler.
    actions_[kPrintSetup]->setEnabled(false);
    actions_[kUndo]->setEnabled(false);
    actions_[kAbout]->setEnabled(false);
    actions_[kRun]->setStatusTip(QStringLiteral("Run the active script"));
}

void MissionEditor::MakeMenus() {
    QMenu* file = main_->menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(actions_[kNew]);
    file->addAction(actions_[kOpen]);
    file->addAction(actions_[kSave]);
    file->addAction(actions_[kSaveAs]);
    file->addSeparator();
    file->addAction(actions_[kPrint]);
    file->addAction(actions_[kPrintPreview]);
    file->addAction(actions_[kPrintSetup]);
    file->addSeparator();
    recentMenu_ = file->addMenu(QStringLiteral("Recent File"));
    // The entries are made once, without text, and keep their index for good. UpdateRecentMenu
    // gives them their texts and hides those not in use.
    for (int i = 0; i < kRecentFiles; ++i) {
        recent_[i] = recentMenu_->addAction(QString());
        QObject::connect(recent_[i], &QAction::triggered, main_.get(), [this, i] { OpenRecentFile(i); });
    }
    file->addSeparator();
    file->addAction(actions_[kExit]);

    QMenu* edit = main_->menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->addAction(actions_[kUndo]);
    edit->addSeparator();
    edit->addAction(actions_[kCut]);
    edit->addAction(actions_[kCopy]);
    edit->addAction(actions_[kPaste]);

    QMenu* view = main_->menuBar()->addMenu(QStringLiteral("&View"));
    view->addAction(actions_[kToolbar]);
    view->addAction(actions_[kStatusBar]);

    QMenu* misc = main_->menuBar()->addMenu(QStringLiteral("Misc"));
    misc->addAction(actions_[kCarSettings]);
    misc->addAction(actions_[kCharacterSettings]);

    QMenu* window = main_->menuBar()->addMenu(QStringLiteral("&Window"));
    window->addAction(actions_[kNewWindow]);
    window->addAction(actions_[kCascade]);
    window->addAction(actions_[kTile]);
    window->addAction(actions_[kArrangeIcons]);

    QMenu* help = main_->menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(actions_[kAbout]);

    QToolBar* bar = main_->addToolBar(QStringLiteral("Toolbar"));
    bar->setObjectName(QStringLiteral("Toolbar"));
    for (Command c : {kNew, kOpen, kSave})
        bar->addAction(actions_[c]);
    bar->addSeparator();
    for (Command c : {kCut, kCopy, kPaste})
        bar->addAction(actions_[c]);
    bar->addSeparator();
    bar->addAction(actions_[kRun]);
    bar->addSeparator();
    bar->addAction(actions_[kRunSelected]);
    bar->addAction(actions_[kAbout]);
    // The bars follow the check mark through these connections. Execute is called for the same
    // click but has no case for the two commands, so it only refreshes titles and commands.
    QObject::connect(actions_[kToolbar], &QAction::toggled, bar, &QToolBar::setVisible);
    QObject::connect(actions_[kStatusBar], &QAction::toggled, main_->statusBar(), &QStatusBar::setVisible);
    UpdateRecentMenu();
}

void MissionEditor::UpdateCommands() {
    // Without windows there is nothing to update; TearDown leaves main_ null.
    if (!main_) return;
    const bool document = ActiveDocument() != nullptr;
    for (Command c : {kSave, kSaveAs, kPrint, kPrintPreview, kCut, kCopy, kPaste, kNewWindow, kCascade, kTile,
                      kArrangeIcons, kRun, kRunSelected, kCarSettings, kCharacterSettings})
        actions_[c]->setEnabled(document);
}

void MissionEditor::UpdateTitles() {
    if (!area_) return;
    for (MissionDocument* document : Documents()) {
        const std::vector<GraphView*> views = Views(document);
        for (size_t i = 0; i < views.size(); ++i) {
            // Climbs from the view to its child window, since the view need not be a direct child
            // of it.
            QWidget* window = views[i]->parentWidget();
            while (window && !dynamic_cast<ViewWindow*>(window)) window = window->parentWidget();
            if (!window) continue;
            QString title = ToQString(document->Title());
            // Two views of a mission titled "a" read "a:1" and "a:2", in the order in which they
            // were opened; when one closes, the other loses its number at the next update. Qt
            // shows the "[*]" as an asterisk while the window is marked modified and drops it
            // otherwise.
            if (views.size() > 1) title += QStringLiteral(":%1").arg(i + 1);
            title += QStringLiteral("[*]");
            // Set only when it changes: a maximised child writes its title into the main window's,
            // and every write of that reaches the window manager (a pump sets it hundreds of times
            // a second).
            if (window->windowTitle() != title) window->setWindowTitle(title);
            if (window->isWindowModified() != document->IsModified())
                window->setWindowModified(document->IsModified());
        }
    }
}

// ---- documents and views ---------------------------------------------------------------------------

MissionDocument* MissionEditor::NewDocument() {
    // A document lives only as long as it has a view, because Pump erases those without one.
    // Whatever adds a document here must therefore add a view for it as well.
    documents_.push_back(std::make_unique<MissionDocument>());
    MissionDocument* document = documents_.back().get();
    document->NewMission(GameMLP::Current());
    AddView(*document);
    return document;
}

MissionDocument* MissionEditor::OpenDocument(WStringView path) {
    const WString file = MissionPathOf(path);
    // One file is open as one document at most: two would overwrite each other's saves. A mission
    // already open is brought to the front instead, and new missions, which have no path, are
    // passed over.
    for (MissionDocument* open : Documents())
        if (!open->Path().empty() && SameFileName(open->Path(), file)) {
            std::vector<GraphView*> views = Views(open);
            if (!views.empty()) area_->setActiveSubWindow(dynamic_cast<QMdiSubWindow*>(views.front()->parentWidget()));
            return open;
        }
    if (!Files().Exists(file)) {
        CurrentEditorUi().Inform(main_.get(), FormatString("%s does not exist.", file), kCaption,
                                 EditorUi::Icon::kWarning);
        return nullptr;
    }
    documents_.push_back(std::make_unique<MissionDocument>());
    MissionDocument* document = documents_.back().get();
    // Changes the end of an earlier run kept beside the file are offered first. Taken or not, their
    // file stays until they are saved or declined for good (the mission closed without them): an end
    // before that still finds them.
    const WString recovery = MissionRecoveryPath(file);
    bool read = false;
    if (Files().Exists(recovery)) {
        LogMessage("Mission editor: ^3%s^7 has changes that were not saved, kept in ^3%s^7", file, recovery);
        document->SetRecoveryFile(recovery);
        const bool take = CurrentEditorUi().Confirm(
            main_.get(),
            FormatString("%s has changes that were not saved when the game ended, kept in %s. Open them? (No "
                         "opens the saved file; the kept changes are deleted once you save it or close it.)",
                         file, recovery),
            kCaption);
        if (take && !ending_) read = document->OpenRecovery(file, recovery, GameMLP::Current());
    }
    // The saved file is read when the kept changes were declined, or when reading them failed and
    // left the document unmodified. A recovery read only in part that did modify the document is
    // shown as it is, with the warning below.
    if (!read && !document->IsModified()) read = document->Open(file, GameMLP::Current());
    if (!read)
        CurrentEditorUi().Inform(main_.get(),
                                 FormatString("%s could not be read completely. %s What was read is shown; Save will "
                                              "ask for a new file name so that the original stays as it is.",
                                              file, document->ReadProblem()),
                                 kCaption, EditorUi::Icon::kWarning);
    AddView(*document);
    AddRecentFile(document->Path());
    return document;
}

void MissionEditor::OpenFile() {
    const WString path = CurrentEditorUi().ChooseFileToOpen(main_.get());
    // An empty path means that the choice was cancelled.
    if (!path.empty()) OpenDocument(path);
}

bool MissionEditor::Save(MissionDocument& document) {
    // Handed over before the question about unreachable nodes, which SaveAs asks itself; otherwise
    // the user would get it twice.
    if (!document.CanSaveInPlace()) return SaveAs(document);
    if (!AgreeToLeaveOut(document)) return false;
    WString why;
    if (!document.SaveMission(document.Path(), &why)) {
        CurrentEditorUi().Inform(main_.get(), why, kCaption, EditorUi::Icon::kError);
        return false;
    }
    document.SetModified(false);
    // Only after the save has succeeded: until then the recovery file may be the only copy of the
    // changes. On every failure above it stays.
    document.DropRecovery();
    TellSaved(document);
    UpdateTitles();
    return true;
}

bool MissionEditor::SaveAs(MissionDocument& document) {
    if (!AgreeToLeaveOut(document)) return false;
    const WString path = CurrentEditorUi().ChooseFileToSave(main_.get(), document.Path());
    // A cancelled choice counts as not saved, so a close that led here is called off too.
    if (path.empty()) return false;
    // What a file read in part lost is lost from the original too once it is saved over.
    if (document.ReadInPart() && !document.Path().empty() && SameFileName(MissionPathOf(path), document.Path()) &&
        !CurrentEditorUi().Confirm(main_.get(),
                                   FormatString("%s was read only in part: saved over, it loses the nodes that could "
                                                "not be read. Replace it with what is shown?",
                                                document.Path()),
                                   kCaption))
        return false;
    WString why;
    if (!document.SaveAs(path, &why)) {
        CurrentEditorUi().Inform(main_.get(), why, kCaption, EditorUi::Icon::kError);
        return false;
    }
    document.DropRecovery();
    AddRecentFile(document.Path());
    TellSaved(document);
    return true;
}

void MissionEditor::TellSaved(const MissionDocument& document) {
    // On the status line: a save is no question, and a box to close after every save is in the way.
    const WString text = FormatString("Mission saved: %s", document.Path());
    LogMessage("Mission editor: %s", text);
    if (main_) main_->statusBar()->showMessage(ToQString(text));
    // A race that the game cannot run says so, link by link (saved all the same: work in progress).
    const std::vector<MissingRaceLink> missing = FindMissingRaceLinks(document.Nodes());
    if (missing.empty()) return;
    WString lacks = FormatString("%s is saved, but its race lacks links without which the game runs no race:",
                                 document.Path());
    for (const MissingRaceLink& m : missing) lacks += FormatString("\n- %s: %s", NodeLabel(*m.node), m.what);
    LogMessage("Mission editor: %s", lacks);
    CurrentEditorUi().Inform(main_.get(), lacks, kCaption, EditorUi::Icon::kWarning);
}

bool MissionEditor::AgreeToLeaveOut(MissionDocument& document) {
    // Without a root nothing is saved (the save says so).
    if (!document.Root()) return true;
    const std::vector<EditorNode*> left = document.NodesNotSaved();
    if (left.empty()) return true;
    WString names;
    // With a limit of 5, eight unreachable nodes are listed as five names followed by " and 3
    // more"; the limit keeps the question to a readable size.
    const size_t named = std::min<size_t>(left.size(), kNamedLeftOut);
    for (size_t i = 0; i < named; ++i)
        names += (i == 0 ? WString() : WString(u", ")) + NodeLabel(*left[i]);
    if (left.size() > named) names += FormatString(" and %d more", static_cast<int32_t>(left.size() - named));
    const WString text =
        left.size() == 1
            ? FormatString("The node %s is not reached by any link from the Mission node, so the mission file "
                           "cannot hold it: it will be missing when the mission is opened again. Save without it? "
                           "(No saves nothing: link it from the Mission node, or from a node it reaches, first.)",
                           names)
            : FormatString("%d nodes are not reached by any link from the Mission node, so the mission file "
                           "cannot hold them: %s. They will be missing when the mission is opened again. Save "
                           "without them? (No saves nothing: link them from the Mission node, or from a node it "
                           "reaches, first.)",
                           static_cast<int32_t>(left.size()), names);
    // A stop request during the question makes the answer void: nothing is written to the mission
    // file, as the changes are already in the recovery file.
    return CurrentEditorUi().Confirm(main_.get(), text, kCaption) && !ending_;
}

GraphView* MissionEditor::AddView(MissionDocument& document) {
    auto* view = new GraphView(document, *tools_);
    auto* window = new ViewWindow(view);
    // Set before the window is shown, so that no close can get past the question.
    window->queryClose = [this](GraphView* v) { return QueryCloseView(v); };
    // The area takes the window over, and the window owns the view; the pointers held here are
    // only borrowed.
    area_->addSubWindow(window);
    window->resize(640, 480);
    window->show();
    // The area places it; whatever of it would lie outside the area (a small main window, the
    // cascade's offset) is brought inside.
    const QRect inside = FitInside(window->geometry(), area_->viewport()->rect());
    if (inside != window->geometry()) window->setGeometry(inside);
    area_->setActiveSubWindow(window);
    // Done directly, without waiting for the area's activation signal, so that the tool window
    // works on the new view at once.
    tools_->SetView(view);
    UpdateTitles();
    UpdateCommands();
    return view;
}

std::vector<MissionDocument*> MissionEditor::Documents() const {
    // A copy of the pointers, so that a caller's loop stays valid if documents_ grows while a
    // question is open. The pointers hold until Pump or TearDown erases the documents.
    std::vector<MissionDocument*> list;
    for (const auto& d : documents_)
        list.push_back(d.get());
    return list;
}

std::vector<GraphView*> MissionEditor::Views(const MissionDocument* document) const {
    std::vector<GraphView*> views;
    // With a null document the views of all documents are returned. Without an area, as during
    // TearDown, there are none.
    if (!area_) return views;
    for (QMdiSubWindow* window : area_->subWindowList()) {
        auto* w = dynamic_cast<ViewWindow*>(window);
        // A window that has closed waits hidden for its deletion.
        if (!w || w->isHidden()) continue;
        if (!document || &w->View()->Document() == document) views.push_back(w->View());
    }
    return views;
}

GraphView* MissionEditor::ActiveView() const {
    if (!area_) return nullptr;
    auto* w = dynamic_cast<ViewWindow*>(area_->activeSubWindow());
    // activeSubWindow() may be null while another top-level window, such as the tool window, has
    // the focus. The current child is then the one last worked in, so the commands stay available
    // and act on it.
    if (!w) w = dynamic_cast<ViewWindow*>(area_->currentSubWindow());
    return w ? w->View() : nullptr;
}

MissionDocument* MissionEditor::ActiveDocument() const {
    GraphView* view = ActiveView();
    return view ? &view->Document() : nullptr;
}

bool MissionEditor::QueryCloseView(GraphView* view) {
    MissionDocument& document = view->Document();
    // The view being closed is not hidden yet and still counts, so a count of 1 means it is the
    // last. Only the last view of a modified mission asks; with others left, the changes live on
    // in them.
    if (Views(&document).size() > 1 || !document.IsModified()) return true;
    switch (CurrentEditorUi().AskToSave(main_.get(), document.Title())) {
        case EditorUi::SaveAnswer::kSave: return Save(document);
        case EditorUi::SaveAnswer::kDiscard: return true;
        case EditorUi::SaveAnswer::kCancel: return false;
    }
    return false;
}

bool MissionEditor::QueryClose() {
    // Asks about the modified missions one after another. A cancel halfway keeps everything open:
    // missions saved before it stay saved, and those answered with discard are still open with
    // their changes.
    for (MissionDocument* document : Documents()) {
        if (!document->IsModified()) continue;
        switch (CurrentEditorUi().AskToSave(main_.get(), document->Title())) {
            case EditorUi::SaveAnswer::kSave:
                if (!Save(*document)) return false;
                break;
            case EditorUi::SaveAnswer::kDiscard: break;
            case EditorUi::SaveAnswer::kCancel: return false;
        }
    }
    return true;
}

// ---- commands --------------------------------------------------------------------------------------

void MissionEditor::Execute(Command command) {
    GraphView* view = ActiveView();
    MissionDocument* document = ActiveDocument();
    switch (command) {
        case kNew: NewDocument(); break;
        case kOpen: OpenFile(); break;
        case kSave:
            if (document) Save(*document);
            break;
        case kSaveAs:
            if (document) SaveAs(*document);
            break;
        case kPrint:
            if (document) {
                QPrinter printer;
                QPrintDialog dialog(&printer, main_.get());
                if (CurrentEditorUi().RunModal(dialog) == QDialog::Accepted) PaintPages(printer);
            }
            break;
        case kPrintPreview:
            if (document) {
                QPrintPreviewDialog preview(main_.get());
                // The preview asks for the pages again whenever its layout changes, so they are
                // painted from the document on each request and not just once.
                QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, main_.get(),
                                 [this](QPrinter* printer) { PaintPages(*printer); });
                CurrentEditorUi().RunModal(preview);
            }
            break;
        case kExit:
            // Takes the same way as closing the window by hand, so closeEvent still asks about
            // unsaved missions.
            if (main_) main_->close();
            break;
        case kCut: break;
        case kCopy:
            if (view) view->Copy();
            break;
        case kPaste:
            if (view) view->Paste();
            break;
        case kNewWindow:
            if (document) AddView(*document);
            break;
        case kCascade: area_->cascadeSubWindows(); break;
        case kTile: area_->tileSubWindows(); break;
        case kArrangeIcons: area_->cascadeSubWindows(); break;
        case kNextWindow: area_->activateNextSubWindow(); break;
        case kPreviousWindow: area_->activatePreviousSubWindow(); break;
        case kRun:
            if (view) view->RunMission();
            break;
        case kRunSelected:
            if (view) view->RunSelectedNodes();
            break;
        case kCarSettings:
            if (document) OpenCarSettings(main_.get());
            break;
        case kCharacterSettings:
            if (document) OpenCharacterSettings(main_.get());
            break;
        default: break;
    }
    // A command may have changed a title, the modified mark or whether any mission is open. Both
    // calls return quietly if the windows are gone.
    UpdateTitles();
    UpdateCommands();
}

void MissionEditor::PaintPages(QPrinter& printer) {
    MissionDocument* document = ActiveDocument();
    if (!document) return;
    QPainter painter(&printer);
    // The extent is measured from the origin, with 100 units of margin added below. In 64 bits
    // that addition cannot overflow for a node placed far out.
    int64_t right = 0, bottom = 0;
    for (EditorNode* node : document->Nodes()) {
        right = std::max<int64_t>(right, node->GetRect().right);
        bottom = std::max<int64_t>(bottom, node->GetRect().bottom);
    }
    // The whole graph on the page, at most at the page's own scale.
    const QRect page = painter.viewport();
    // The smaller ratio wins, so that the graph fits both ways. Nodes reaching to 1900 and 900 on
    // a page of 4000x5000 give 4000 / 2000 = 2 and 5000 / 1000 = 5, hence a scale of 2. The cap of
    // 4 limits how far a small graph is enlarged, and the lower bound of 1 keeps the division
    // valid.
    const double scale = std::min({1.0 * page.width() / std::max<int64_t>(right + 100, 1),
                                   1.0 * page.height() / std::max<int64_t>(bottom + 100, 1), 4.0});
    painter.scale(scale, scale);
    GraphView* view = ActiveView();
    PaintGraph(painter, *document, view ? view->Selection().Links() : std::vector<SelectedLink>());
}

// ---- recent files ----------------------------------------------------------------------------------

std::vector<WString> MissionEditor::RecentFiles() const {
    std::vector<WString> files;
    for (const QString& file : RecentSettings().value(QStringLiteral("RecentFiles")).toStringList())
        files.push_back(FromQString(file));
    return files;
}

void MissionEditor::AddRecentFile(WStringView path) {
    if (path.empty()) return;
    QStringList files = RecentSettings().value(QStringLiteral("RecentFiles")).toStringList();
    const QString entry = ToQString(path);
    // Removed before it is put in front, so a file opened again moves up instead of appearing
    // twice: a, b, c becomes b, a, c when b is opened.
    files.removeAll(entry);
    files.prepend(entry);
    while (files.size() > kRecentFiles) files.removeLast();
    RecentSettings().setValue(QStringLiteral("RecentFiles"), files);
    UpdateRecentMenu();
}

void MissionEditor::UpdateRecentMenu() {
    if (!recentMenu_) return;
    const std::vector<WString> files = RecentFiles();
    for (int i = 0; i < kRecentFiles; ++i) {
        const bool used = i < static_cast<int>(files.size());
        recent_[i]->setVisible(used);
        // The first entry reads "&1 " and its path, the digit being its key in the menu. The path
        // is filled in last, so a percent sign in it is not taken for a place marker.
        if (used) recent_[i]->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(ToQString(files[static_cast<size_t>(i)])));
    }
    // Greyed until files are recorded.
    recentMenu_->setEnabled(!files.empty());
}

void MissionEditor::OpenRecentFile(int index) {
    const std::vector<WString> files = RecentFiles();
    // The list is read afresh, so the index is checked against what is stored now and not against
    // what the menu showed.
    if (index >= 0 && index < static_cast<int>(files.size())) OpenDocument(files[static_cast<size_t>(index)]);
}

// ---- the main loop's turn --------------------------------------------------------------------------

bool MissionEditor::Pump(double waitSeconds) {
    if (!open_) return false;
    if (waitSeconds > 0.0) {
        // Without the timer the wait would last until some event happened to come. A wait of 0.25
        // seconds gives 250 ms; one of 0.0004 would be cut to 0 and is raised to 1 ms.
        wake_.start(std::max(1, static_cast<int>(waitSeconds * 1000.0)));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        wake_.stop();
    }
    QCoreApplication::processEvents();
    // processEvents() alone does not carry out deferred deletions when no event loop is running.
    // Closed child windows are deleted here, before the documents their views refer to are erased
    // below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A document whose last view has closed goes: the user saved or declined its changes.
    documents_.erase(std::remove_if(documents_.begin(), documents_.end(),
                                    [this](const std::unique_ptr<MissionDocument>& d) {
                                        if (!Views(d.get()).empty()) return false;
                                        // During a stop the user had no chance to answer, so the
                                        // recovery file stays for the next start.
                                        if (!ending_) d->DropRecovery();
                                        return true;
                                    }),
                     documents_.end());
    if (closing_) {
        // Torn down here, after event processing, and not from the main window's own close event,
        // which would destroy the window while it is still handling that event. Recovery files are
        // dropped only when the user closed the editor.
        TearDown(!ending_);
        return false;
    }
    FollowTheGamesFrame();
    UpdateTitles();
    UpdateCommands();
    return true;
}

bool MissionEditor::QueryEnd() {
    if (!open_) return true;
    // If a stop request came during the questions, the answers do not count and the editor is left
    // as it is; the next Pump goes on from there.
    if (!QueryClose() || ending_) return false;
    TearDown(true);
    return true;
}

void MissionEditor::Close() {
    // No question is asked on this way, so the changes have to be written out before TearDown
    // destroys the documents.
    KeepUnsaved();
    TearDown(false);
}

void MissionEditor::KeepUnsaved() {
    for (MissionDocument* document : Documents()) {
        // This may run several times in one ending, from the stop watch and again from Close; a
        // document whose recovery file already holds its present state is not written again. One
        // that fails is logged and the rest are still tried.
        if (!document->IsModified() || document->RecoveryIsCurrent()) continue;
        WString where, why;
        if (document->WriteRecovery(&where, &why))
            LogMessage("Mission editor: the unsaved changes of ^3%s^7 are kept in ^3%s^7", document->Title(),
                       where);
        else
            LogMessage("Mission editor: the unsaved changes of ^1%s^7 could not be kept: %s",
                       document->Title(), why);
    }
}

void MissionEditor::WatchForStop() {
    if (!open_) return;
    if (!ending_) {
        if (StopRequested().load() == 0) return;
        // Before anything else: the unsaved changes go to their recovery files.
        ending_ = true;
        KeepUnsaved();
    }
    // A question open now, or opened by the code it returns to, is dropped unanswered (a Cancel, a
    // No): the main loop ends the run at its next turn.
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }
}

void MissionEditor::TearDown(bool dropRecoveries) {
    // Makes a second call do nothing: the destructor comes here again after Pump, QueryEnd or
    // Close has already torn the editor down.
    if (!open_ && !main_ && !tools_) return;
    // Closed by the user, who saved or declined every change.
    if (dropRecoveries)
        for (MissionDocument* document : Documents())
            document->DropRecovery();
    stopWatch_.stop();
    open_ = false;
    closing_ = false;
    RemoveMissionEditorGameListener(this);
    // Taken back only if the engine still holds this editor, so that a tool set in its place is
    // not removed.
    if (engine_.GetDesktopTool() == this) engine_.SetDesktopTool(nullptr);
    // The views go before their documents, the tool window after the views.
    area_ = nullptr;
    // It watches both windows through plain pointers and goes before them. The area belongs to the
    // main window and is deleted with it; area_ is already null by then, so calls arriving from
    // the dying windows find no views.
    placement_.reset();
    main_.reset();
    documents_.clear();
    tools_.reset();
    GraphClipboard::Instance().Clear();
    // No further turn of Pump follows, so what is still waiting for deletion is deleted now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void MissionEditor::NodesPlaced(EntityRegistry* registry, const std::vector<int32_t>& ids) {
    // Without new nodes nothing has changed, and the mission must not be marked as modified.
    if (ids.empty()) return;
    for (MissionDocument* document : Documents())
        if (&document->Registry() == registry) document->SetModified(true);
    UpdateTitles();
}

void MissionEditor::GameEnded(GameMLP* game) {
    for (MissionDocument* document : Documents())
        document->GameEnded(game);
    GraphClipboard::Instance().GameEnded(game);
}

// ---- opening ---------------------------------------------------------------------------------------

namespace {

// The display is gone (editor/app/lost_display.h): nothing can be asked, the unsaved missions go to
// their recovery files as on a stop signal, and the process ends.
void KeepWorkWithoutTheDisplay() {
    // May be called at any time after the first opening, also when the editor has since been
    // closed. It touches no window, as their display no longer answers; writing the files is all
    // that can still be done.
    if (!g_editor || !g_editor->IsOpen()) return;
    LogMessage("Mission editor: the display is gone: the game ends at once");
    g_editor->KeepUnsaved();
}

}  // namespace

bool OpenMissionEditor(zrEngine& engine, WString* why) {
    // Has to succeed before the editor is built, since Qt allows no widget without an application
    // object.
    if (!EnsureQtApplication()) {
        if (why) *why = u"no display to show its windows on";
        return false;
    }
    WatchForLostDisplay(KeepWorkWithoutTheDisplay);
    g_editor = std::make_unique<MissionEditor>(engine);
    g_editor->Start();
    // Given to the engine only after Start, so that the engine never calls an editor whose windows
    // and first mission are not there yet.
    engine.SetDesktopTool(g_editor.get());
    return true;
}

MissionEditor* CurrentMissionEditor() {
    return g_editor && g_editor->IsOpen() ? g_editor.get() : nullptr;
}

}  // namespace zr
