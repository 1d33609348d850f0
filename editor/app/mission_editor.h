// The mission editor: a multiple-document window ("RelationalEditor") beside the game's, with the
// tool window, on the main thread. MISSIONEDITOR opens it (OpenMissionEditor) as the engine's
// desktop tool: each pass of the main loop pumps its events, and the game's frame runs only while
// the game's window is in front (app/run_application.h).
//
// Its main window and tool window open inside the desktop's available area (not maximised over the
// game), and every child window inside the main window's area.
//
// It starts with the running game's mission (through the file layer: loose files and packages), else
// with a new mission. Each document has one or more views (Window > New Window) in child windows.
// Commands: File New, Open, Save, Save As, Print, Print Preview, the four recent files, Exit; Edit
// Copy, Paste (Cut does nothing); View Toolbar, Status Bar; Window New Window, Cascade, Tile,
// Arrange Icons; Misc Car Settings (car_settings_dialog.h) and Character Settings
// (character_settings_dialog.h); Ctrl+R runs the active mission in the game, the toolbar's Run Selected the
// selected nodes; F6 and Shift+F6 go to the next and previous window.
//
// Closing a modified document (its last view) or the editor asks Save, Discard or Cancel, and so does
// the user's end of the run (EXIT, the game window's close, Quit: a Cancel keeps the game running).
// The editor ends when its main window closes (MISSIONEDITOR then only toggles the editor-active
// flag) or when the run ends. A stop signal (SIGTERM, SIGINT, SIGHUP, SIGQUIT), which waits for no
// answer, keeps every unsaved mission in a recovery file (MissionDocument::WriteRecovery) at once,
// even while a question is open (which it then drops unanswered), and the run ends without a
// question. The display going away (the X server ends, a remote session drops), on which the toolkit
// ends the process, keeps them the same way, and the process ends at once without a crash. The next
// open of that mission offers the recovery (a new mission's, the next start of the editor); its file
// stays until the changes are saved, or declined for good (the mission closed by the user without
// them), so an end before that still finds them. Every change of a mission (the graph, a page, a live light page, a placement
// from the game's view) marks it modified. A game that ends is forgotten by every node.
//
// Save names the nodes that no link from the Mission node reaches, which a mission file cannot hold,
// and asks before it leaves them out.
#pragma once

#include <QMainWindow>
#include <QTimer>
#include <memory>
#include <vector>

#include "core/engine/engine.h"
#include "game/mission_editor_link.h"

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QPrinter;

namespace zr {

class EditorFramePlacement;
class GraphView;
class MissionDocument;

// Where the editor's windows go on the desktop (frame rectangles, desktop pixels): the game's
// window in the available area's top left corner, the tool window beside it as tall as the desktop,
// and the main window in the larger free part beside the tool window or below the game; a tool
// window whose main window goes below the game takes the whole column beside the game (its palette
// reflows to the room). Where the column beside the game is too narrow even for a one-column
// palette, the tool window stands at the right edge over the game and the main window below the
// game or over its lower part, so that the game is never covered whole. Without a game window (an
// empty rectangle) the tool window at the left and the main window beside it. tools: the tool
// window's preferred size (its palette in three columns).
struct EditorLayout {
    QRect game;  // where the game's window goes (as it was when there is none)
    QRect tools;
    QRect main;
};
EditorLayout LayOutBesideTheGame(const QRect& available, const QRect& game, const QSize& tools);
class MissionEditor;
class ToolWindow;

// The editor's main window; its close asks the editor first.
class EditorMainWindow : public QMainWindow {
public:
    explicit EditorMainWindow(MissionEditor& editor);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    MissionEditor& editor_;
};

class MissionEditor : public DesktopTool, public MissionEditorGameListener {
public:
    // Commands of the menus, toolbar and keys.
    enum Command {
        kNew, kOpen, kSave, kSaveAs, kPrint, kPrintPreview, kPrintSetup, kExit,
        kUndo, kCut, kCopy, kPaste, kToolbar, kStatusBar,
        kNewWindow, kCascade, kTile, kArrangeIcons, kNextWindow, kPreviousWindow,
        kRun, kRunSelected, kAbout, kCarSettings, kCharacterSettings, kCommandCount
    };
    static constexpr int kRecentFiles = 4;

    explicit MissionEditor(zrEngine& engine);
    ~MissionEditor() override;
    MissionEditor(const MissionEditor&) = delete;
    MissionEditor& operator=(const MissionEditor&) = delete;

    // Makes the windows and the first document and shows them.
    void Start();
    bool IsOpen() const { return open_; }

    // ---- documents ------------------------------------------------------------------------
    MissionDocument* NewDocument();
    // Opens (or activates, when it is open already) the file; null when it does not exist.
    MissionDocument* OpenDocument(WStringView path);
    // Asks for a file and opens it.
    void OpenFile();
    // Save: in place, or Save As for a new document or one read in part. True when it was saved.
    // Either names the nodes the file cannot hold (those no link from the Mission node reaches)
    // and saves only when the user agrees to leave them out. A save drops the document's recovery
    // file.
    bool Save(MissionDocument& document);
    bool SaveAs(MissionDocument& document);
    // Says on the status line (and in the log) that the document was saved, and where; and, in a
    // message box, each link its race lacks (race_links.h).
    void TellSaved(const MissionDocument& document);
    // A further view of the document in a child window of its own.
    GraphView* AddView(MissionDocument& document);
    std::vector<MissionDocument*> Documents() const;
    std::vector<GraphView*> Views(const MissionDocument* document = nullptr) const;
    GraphView* ActiveView() const;
    MissionDocument* ActiveDocument() const;
    void Execute(Command command);
    QAction* Action(Command command) const { return actions_[command]; }
    // The recent files, newest first.
    std::vector<WString> RecentFiles() const;
    void OpenRecentFile(int index);

    // ---- windows --------------------------------------------------------------------------
    EditorMainWindow* MainWindow() const { return main_.get(); }
    ToolWindow* Tools() const { return tools_.get(); }
    QMdiArea* Area() const { return area_; }
    // Asks about every modified document; false when the user cancels.
    bool QueryClose();
    // The main window has closed: the editor ends at the next pump.
    void MainWindowClosed() { closing_ = true; }

    // ---- DesktopTool ----------------------------------------------------------------------
    bool Pump(double waitSeconds) override;
    // Asks about every modified mission as closing the editor does; the editor closes unless the
    // user cancels.
    bool QueryEnd() override;
    // Closes without a question: unsaved missions go to their recovery files first.
    void Close() override;
    // Writes the recovery file of every modified mission whose file does not hold its changes as
    // they are now.
    void KeepUnsaved();
    // Whether a stop signal has reached the editor: its changes are kept, and every question is
    // dropped unanswered until the run ends.
    bool Ending() const { return ending_; }

    // ---- MissionEditorGameListener ---------------------------------------------------------
    void GameEnded(GameMLP* game) override;
    // Nodes placed from the game's view: their mission is modified.
    void NodesPlaced(EntityRegistry* registry, const std::vector<int32_t>& ids) override;

private:
    void MakeActions();
    void MakeMenus();
    void UpdateCommands();
    void UpdateTitles();
    void AddRecentFile(WStringView path);
    void UpdateRecentMenu();
    // A child window is closing: the last view of a modified document asks first.
    bool QueryCloseView(GraphView* view);
    void ViewClosed(GraphView* view);
    void PaintPages(QPrinter& printer);
    // Names the nodes a save of the document leaves out and asks whether to save without them;
    // true when there are none or the user agrees.
    // The game's window's frame on the desktop (empty when it shows none, or full screen).
    QRect GameFrame() const;
    // The game's window, the tool window and the main window laid out (EditorLayout).
    void LayOutWindows();
    // Lays them out again when the game's frame has changed its size since (a window manager's
    // decoration arrived).
    void FollowTheGamesFrame();
    bool AgreeToLeaveOut(MissionDocument& document);
    // Offers the recovery files of new missions an earlier end left (NewMissionRecoveries): Yes opens
    // one as a new mission, modified, whose recovery file it is (gone once it is saved or closed);
    // No leaves it for the next start.
    void OfferNewMissionRecoveries();
    // The stop watch's turn: on a stop signal, keeps every unsaved change at once, then drops the
    // open question (and any that follows).
    void WatchForStop();
    // Lets everything go (windows, documents). dropRecoveries: the user closed the editor, having
    // saved or declined every change, so the documents' recovery files go too.
    void TearDown(bool dropRecoveries);

    zrEngine& engine_;
    // Keeps the windows where the layout put them while a window manager decorates them.
    std::unique_ptr<EditorFramePlacement> placement_;
    // The size of the game's frame the windows were laid out for (empty: no game window then).
    QSize laidOutFor_;
    std::unique_ptr<EditorMainWindow> main_;
    std::unique_ptr<ToolWindow> tools_;
    QMdiArea* area_ = nullptr;
    std::vector<std::unique_ptr<MissionDocument>> documents_;
    QAction* actions_[kCommandCount] = {};
    QAction* recent_[kRecentFiles] = {};
    QMenu* recentMenu_ = nullptr;
    QTimer wake_;
    // Looks for a stop signal; as it runs in a question's own event loop too, a signal never waits
    // for an answer.
    QTimer stopWatch_;
    static constexpr int kStopWatchMs = 20;
    static constexpr size_t kNamedLeftOut = 12;
    bool open_ = false;
    bool closing_ = false;
    bool ending_ = false;
};

// MISSIONEDITOR's opener inside this process: starts Qt (false, with the reason, without a display),
// makes the editor and makes it the engine's desktop tool.
bool OpenMissionEditor(zrEngine& engine, WString* why);
// The editor opened by OpenMissionEditor (null before, and after it ended).
MissionEditor* CurrentMissionEditor();

}  // namespace zr
