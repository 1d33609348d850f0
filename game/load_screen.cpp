/*
 * Runs a level load as a state machine spread over frames, and draws its picture and progress
 * bars. Each Update makes one Step, which goes through the stages in a fixed order and returns
 * early while the current one is unfinished, so the next frame resumes there from the counters and
 * timers kept in the members. The stages write progress_ and fireTimer_, and Render only reads
 * them. Once done_ is set, by the switch to the game or by a failed load, Update does nothing
 * more.
 */
#include "game/load_screen.h"

#include <random>

#include "core/base/file_system.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "core/engine/app_settings.h"
#include "core/engine/command_queue.h"
#include "core/engine/engine.h"
#include "devices/video/sprite_renderer.h"
#include "devices/video/texture.h"
#include "devices/video/video_device.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "game/session/session_records.h"
#include "gui/menu/menu_services.h"
#include "net/client_socket.h"
#include "net/endpoints.h"

namespace zr {

// An empty pattern skips the file search. The early return on no matches also protects the
// distribution: its upper bound is inclusive, and size() - 1 would wrap around on an empty list.
WString zrLoadScreen::PickPicture(WStringView pattern) {
    std::vector<WString> matches;
    if (!pattern.empty()) Files().Find(matches, pattern, false, true);
    if (matches.empty()) return u"Loading.ZRT";
    static std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, matches.size() - 1);
    return matches[pick(random)];
}

// The cast drops the fraction: a 255 pixel texture at 0.5 gives 127.
int32_t zrLoadScreen::BarWidth(float textureWidth, float progress) {
    return static_cast<int32_t>(textureWidth * progress);
}

zrLoadScreen::zrLoadScreen(WStringView picturePattern, zrGameContext* context)
    : MLP(u"Loading"), context_(context) {
    SetFade(1.5f);
    pictureName_ = PickPicture(picturePattern);
    zrEngine* engine = context_ ? context_->GetEngine() : nullptr;
    if (VideoDevice* video = engine ? engine->GetVideoDevice() : nullptr) {
        picture_.reset(video->LoadResource(pictureName_));
        bar_.reset(video->LoadResource(u"LoadingBar.ZRT"));
    }
}

zrLoadScreen::~zrLoadScreen() {
    if (zrEngine* engine = context_ ? context_->GetEngine() : nullptr) engine->RemoveMLP(this);
}

void zrLoadScreen::ContinueLoad(int32_t index) {
    if (index != 0 || !context_ || !context_->GetGameProcess()) return;
    startNodes_ = context_->LoadLevel(context_->GetGameProcess()->GetMissionName(), false, true);
}

void zrLoadScreen::Update(float dt) {
    if (done_ || !context_) return;
    Step(dt);
    // A host serves its players while it loads: what the frame queued for them (the progress
    // reports, everyone loaded, pings) goes out now, not once its own game runs.
    context_->FlushServerEndpoint();
}

void zrLoadScreen::Step(float dt) {
    zrEngine* engine = context_->GetEngine();
    SetFade(std::min(GetFade() + (engine ? engine->GetFrameTime() : dt), 1.0f));
    context_->PollNetwork(dt);
    context_->Update(dt);
    const bool client = context_->GetClientSocket() != nullptr;
    reportTimer_ += dt;
    // The timer restarts from zero, so a frame longer than the interval sends one report, not
    // several. The value sent is the one the previous frame left, because the stages run further
    // down.
    if (reportTimer_ > kLoadScreenReportInterval) {
        if (client)
            if (NetClient* endpoint = context_->GetClientEndpoint()) {
                const zrProgressMessage m = zrProgressMessage::FromProgress(progress_);
                endpoint->Send(0, msg::zrProgressMessage, &m.progress, 1);
            }
        reportTimer_ = 0.0f;
    }
    if (GetFade() < 1.0f) return;
    // From the end of the fade-in to the last stage, each frame runs a stage: they follow each
    // other as fast as the stages end, not at the frame rate's pace. The wait for the server and
    // the fade to black keep the pace.
    SetFlags(GetFlags() | kUnpacedFrames);
    if (warmUp_ < kLoadScreenWarmUpFrames) {
        ++warmUp_;
        progress_ = static_cast<float>(warmUp_) * 0.01f;
        return;
    }
    GameMLP* game = context_->GetGameProcess();
    if (!game) return;
    if (!game->IsLoaded()) {
        // The stages fill the bar between 0.1 and 0.9: a returned 0.25 shows as 0.3.
        progress_ = 0.1f + 0.8f * game->RunNextLoadStep();
        return;
    }
    if (missionCounter_ < kLoadScreenMissionFrames) {
        // The counter is passed before it is raised, so the first of these frames reads the
        // mission and the other nine only move the bar from 0.92 to 1.
        ContinueLoad(missionCounter_);
        ++missionCounter_;
        // A mission that cannot be played: the screen went to the menus, which drop this load.
        zrEngine* engine = context_->GetEngine();
        if (context_->LoadFailed() && engine && engine->GetTopMLP() != this) {
            // Without this, later frames would reach SwitchToGame and put the game process over
            // the menus.
            done_ = true;
            return;
        }
        progress_ = 0.9f + static_cast<float>(missionCounter_) * 0.01f;
        return;
    }
    progress_ = 1.0f;
    SetFlags(GetFlags() & ~kUnpacedFrames);
    if (client && !waitEnded_) {
        waitTime_ += dt;
        if (!context_->ServerWaitOver(waitTime_)) return;
        // Remembered because the fade takes several more frames, which must not ask about the wait
        // again.
        waitEnded_ = true;
        // The server refused or dropped this player: the menus took the screen and say why.
        zrEngine* engine = context_->GetEngine();
        if (context_->LoadFailed() && engine && engine->GetTopMLP() != this) {
            done_ = true;
            return;
        }
    }
    // Zero marks the first frame of the fade. The addition below moves the timer off zero for a
    // positive dt, so the start nodes fire once.
    if (fireTimer_ == 0.0f) context_->FireTriggers(startNodes_);
    // Twice dt makes the fade half a second long: frames of 0.125 s add 0.25 each and the fourth
    // reaches 1.
    fireTimer_ += 2.0f * dt;
    if (fireTimer_ >= 1.0f) {
        fireTimer_ = 1.0f;
        SwitchToGame();
    }
}

void zrLoadScreen::SwitchToGame() {
    done_ = true;
    zrEngine* engine = context_->GetEngine();
    if (!engine) return;
    if (GameMLP* game = context_->GetGameProcess()) engine->SetTopMLP(game, true);
    ApplicationSettings* settings = engine->GetSettings();
    // Unblocks only a queue whose counter is below zero; otherwise the queue is left as it is.
    if (settings && settings->commandQueue && settings->commandQueue->GetBlockCounter() < 0)
        settings->commandQueue->Unblock();
}

void zrLoadScreen::Render() {
    SpriteRenderer* sprites = MenuSprites();
    zrEngine* engine = context_ ? context_->GetEngine() : nullptr;
    VideoDevice* video = engine ? engine->GetVideoDevice() : nullptr;
    if (!sprites || !video) return;
    const float width = static_cast<float>(video->GetBackBufferWidth());
    const float height = static_cast<float>(video->GetBackBufferHeight());
    const ColorF white{1.0f, 1.0f, 1.0f, 1.0f};
    if (picture_) {
        const RectF whole{0.0f, 0.0f, picture_->GetWidth(), picture_->GetHeight()};
        sprites->DrawQuad(picture_.get(), whole, RectF{0.0f, 0.0f, width, height}, white, sprites->GetAlphaShader());
    }
    if (bar_) {
        auto drawBar = [&](float value, float offset) {
            // Cutting the source rectangle uncovers the bar from the left instead of stretching
            // it.
            const float w = static_cast<float>(BarWidth(bar_->GetWidth(), value));
            const RectF source{0.0f, 0.0f, w, bar_->GetHeight()};
            sprites->DrawSprite(bar_.get(), source, 20, Vector2(0.0f, offset), 20, white, sprites->GetAlphaShader());
        };
        drawBar(progress_, -14.0f);
        if (context_->GetClientSocket()) drawBar(context_->serverReady, -28.0f);
    }
    // Drawn last so that the black covers the picture and both bars, with the timer as its
    // opacity.
    if (fireTimer_ > 0.0f)
        sprites->FillRect(RectF{0.0f, 0.0f, width, height}, ColorF{0.0f, 0.0f, 0.0f, fireTimer_},
                          sprites->GetAlphaShader());
}

}  // namespace zr
