// The update button of the online pages: shown while the service says the program's version is no
// longer valid; a click starts the download of the update on a thread of its own, whose progress
// the item shows; the cancel button stops it.
//
// Updates install only when signed: the update list's "MANIFEST" names the build and every file
// with its size and SHA-256 digest, and its signature (the manifest's URL + ".sig") must check
// against the key "UpdatePublicKey" of the configuration (hex, Ed25519; empty: nothing installs).
// Until then, a click says so in a status line and nothing is fetched or run.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/objects/entity.h"
#include "gui/menu/menu_messages.h"

namespace zr {

// The download's shared state: the cancel flag and the progress (0 to 1), read by the main thread.
struct QlsUpdateProgress {
    std::atomic<bool> cancel{false};
    std::atomic<bool> running{false};
    std::atomic<float> progress{0.0f};
};
QlsUpdateProgress& GetQlsUpdateProgress();

// Starts the update (one at a time: a click while one runs is ignored). False when nothing starts
// (status line and log line say why).
bool StartQlsUpdate();
// Ends a running download and joins its thread (exit, tests).
void StopQlsUpdate();

class zrQLSUpdates : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrQLSUpdates)
public:
    zrQLSUpdates();
    void Enabled(void* payload, int32_t size);
    void Colour(void* payload, int32_t size);
    void Clicked(void* payload, int32_t size);
    void Update(void* payload, int32_t size);
    void Value(void* payload, int32_t size);
};

class zrQLSCancelUpdate : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrQLSCancelUpdate)
public:
    zrQLSCancelUpdate();
    void Clicked(void* payload, int32_t size);
};

}  // namespace zr
