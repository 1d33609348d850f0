#include "game/session_launcher.h"

#include <atomic>

#include "core/base/log.h"
#include "game/game_context.h"

namespace zr {

namespace {

std::atomic<zrGameContext*> g_root{nullptr};

}  // namespace

zrGameContext* CurrentGameRoot() {
    return g_root.load();
}

GameSessionLauncher::GameSessionLauncher(zrEngine* engine) : engine_(engine) {}

GameSessionLauncher::~GameSessionLauncher() {
    Shutdown();
}

void GameSessionLauncher::Shutdown() {
    if (!root_) return;
    zrGameContext* root = root_.get();
    g_root.compare_exchange_strong(root, nullptr);
    root_.reset();
}

zrGameContext* GameSessionLauncher::EnsureRoot() {
    if (!root_) {
        root_ = std::make_unique<zrGameContext>(engine_);
        g_root = root_.get();
    }
    return root_.get();
}

void GameSessionLauncher::StopReplay() {
    if (root_) root_->StopReplay();
}

void GameSessionLauncher::StartScriptGame(const WString& missionFile, int32_t flag) {
    if (root_) root_->StartGame(missionFile, flag != 0, true);
}

void GameSessionLauncher::CreateSinglePlayerGame(const WString& missionFile) {
    zrGameContext* root = EnsureRoot();
    root->StopReplay();
    root->StartGame(missionFile, true, true);
}

void GameSessionLauncher::CreateMultiplayerGame(const WString& missionFile) {
    LogMessage("CREATEMPGAME: network games are not available in this program");
}

void GameSessionLauncher::JoinMultiplayerGame(const WString& missionFile) {
    LogMessage("JOINMPGAME: network games are not available in this program");
}

void GameSessionLauncher::StartReplay(const WString& replayFile) {
    LogMessage("LOADREPLAY: replays are not available in this program");
}

}  // namespace zr
