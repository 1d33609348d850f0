// The update button of the online pages: shown while the service says the program's version is no
// longer valid; a click starts the download of the update on a thread of its own, whose progress
// the item shows; the cancel button stops it.
//
// Updates install only when signed: the update list's "MANIFEST" names the build and every file
// with its size and SHA-256 digest, and its signature (the manifest's URL + ".sig") must check
// against the key "UpdatePublicKey" of the configuration (hex, Ed25519; empty: nothing installs).
// The download itself: update_download.h. When it ends, the next frame (PollQlsUpdate, from the
// online client's tick) joins the thread, writes the status line and, when the installer runs,
// ends the program.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/objects/entity.h"
#include "frontend/online/update_download.h"
#include "gui/menu/menu_messages.h"

namespace zr {

// The download's shared state: the cancel flag and the progress (0 to 1), read by the main thread.
struct QlsUpdateProgress : UpdateProgressState {
    std::atomic<bool> running{false};
};
QlsUpdateProgress& GetQlsUpdateProgress();

// Starts the update (one at a time: a click while one runs is ignored). False when nothing starts
// (status line and log line say why).
bool StartQlsUpdate();
// Once a frame: a finished download's thread is joined, its outcome written to the status and the
// log; when the installer was started, the program is asked to stop. True when one finished.
bool PollQlsUpdate();
// Ends a running download (cancel) and joins its thread (exit, tests).
void StopQlsUpdate();
// What the last update did (empty before one) and the installer it started (-1: none).
std::string LastQlsUpdateMessage();
pid_t LastQlsUpdateInstaller();

class zrQLSUpdates : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrQLSUpdates)
public:
    zrQLSUpdates();
    void Enabled(void* payload, int32_t size);
    void Colour(void* payload, int32_t size);
    void Clicked(void* payload, int32_t size);
    void Update(void* payload, int32_t size);
    void Value(void* payload, int32_t size);
    void Text(void* payload, int32_t size);
};

class zrQLSCancelUpdate : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrQLSCancelUpdate)
public:
    zrQLSCancelUpdate();
    void Clicked(void* payload, int32_t size);
};

}  // namespace zr
