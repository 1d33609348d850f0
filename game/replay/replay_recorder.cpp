/*
 * Records a session by passing its messages to a ReplayFileWriter, stamped with clock_ or a given
 * time. The recorder id is written when the scene-add message arrives, the session header just
 * before the first event or at the close, so the context's values are taken as they stand then.
 * FinishRecording goes on to playback, DiscardRecording drops the file, and the destructor closes
 * what neither ended; closed_ keeps the file from being ended twice.
 */
#include "game/replay/replay_recorder.h"

#include "core/base/log.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "game/game_context.h"
#include "game/replay/replay_player.h"

namespace zr {

zrReplayRecorder::zrReplayRecorder(WStringView fileName, WStringView missionPath, zrGameContext* context,
                                   const std::string& baseFolder)
    : context_(context), writer_(fileName, missionPath, ReplayAutoFlushSetting(), baseFolder) {
    ZR_HANDLE_MESSAGE(msg::zrSceneAdd, OnSceneAdd);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
}

zrReplayRecorder::~zrReplayRecorder() {
    Close();
    if (context_) context_->ForgetReplayRecorder(this);
}

void zrReplayRecorder::OnSceneAdd(void*) {
    writer_.WriteRecorderId(GetId());
}

void zrReplayRecorder::WriteSessionHeader() {
    // Without a context nothing is written here; Finish then supplies a header with no
    // participants.
    if (writer_.SessionHeaderWritten() || !context_) return;
    writer_.WriteSessionHeader(context_->lapCount, context_->raceKind, context_->participants);
}

void zrReplayRecorder::RecordEvent(int32_t entityId, int32_t messageId, const void* payload, int32_t length,
                                   int32_t flag) {
    WriteEvent(clock_, entityId, messageId, payload, length, flag);
}

void zrReplayRecorder::WriteEvent(float time, int32_t entityId, int32_t messageId, const void* payload,
                                  int32_t length, int32_t flag) {
    if (closed_) return;
    WriteSessionHeader();
    writer_.WriteEvent(time, entityId, messageId, payload, length, flag);
}

bool zrReplayRecorder::Close() {
    if (closed_) return true;
    closed_ = true;
    WriteSessionHeader();
    return writer_.Finish(clock_);
}

zrReplay* zrReplayRecorder::FinishRecording() {
    const WString file = writer_.GetFileName();
    if (!Close()) LogWarning("Replay: ^1%s^7 could not be written in full", file);
    // DestroyEntity may end this object, so the code after it uses only locals. With context_
    // cleared, the destructor does not call the context again.
    zrGameContext* context = context_;
    if (context) context->ForgetReplayRecorder(this);
    context_ = nullptr;
    DestroyEntity();
    if (!context) return nullptr;
    context->ReleaseSockets();
    auto* player = new zrReplay(file, context);
    context->SetReplayPlayer(player);
    player->Restart();
    return player;
}

void zrReplayRecorder::DiscardRecording() {
    if (!closed_) {
        // Set before the file is dropped, so that the destructor's Close returns early.
        closed_ = true;
        LogMessage("Replay: the game was left; %s is not kept", writer_.GetFileName());
        writer_.Discard();
    }
    zrGameContext* context = context_;
    context_ = nullptr;
    if (context) context->ForgetReplayRecorder(this);
    DestroyEntity();
}

}  // namespace zr
