/*
 * Runs one update download at a time on a worker thread and hands its outcome back to the frame
 * loop. StartQlsUpdate builds the request and launches the thread, the thread leaves its result
 * behind a mutex, and PollQlsUpdate collects it, joins the thread and asks the engine to stop if
 * an installer was started. Progress, cancel and running are atomics that the menu items read
 * without the lock. The running flag stays set until a poll or StopQlsUpdate clears it, so no new
 * download starts before the last one is collected.
 */
#include "frontend/online/qls_update.h"

#include <mutex>
#include <thread>

#include "core/base/format.h"
#include "core/base/log.h"
#include "core/base/strings.h"
#include "core/base/threads.h"
#include "core/engine/engine.h"
#include "core/engine/process/engine_access.h"
#include "frontend/menus/simple_functions.h"
#include "gui/menu/menu_links.h"
#include "core/base/text_tree.h"
#include "frontend/online/qls_menus.h"
#include "gui/widgets/slider.h"
#include "net/http_client_setup.h"
#include "net/online/qls_connection.h"
#include "net/online/qls_state.h"

namespace zr {

namespace {

// The lock guards finished, result, lastMessage and installer. The thread member is started and
// joined outside it, so starting, polling and stopping belong on one thread.
struct UpdateThread {
    std::thread thread;
    std::mutex lock;
    bool finished = false;
    UpdateResult result;
    std::string lastMessage;
    pid_t installer = -1;
};

// Built on first use, so no other static object can reach it before it exists.
UpdateThread& T() {
    static UpdateThread t;
    return t;
}

// Must not be called with the lock held: the worker takes the same lock to store its result, and
// the join would then wait forever.
void JoinUpdateThread() {
    if (T().thread.joinable()) T().thread.join();
}

}  // namespace

QlsUpdateProgress& GetQlsUpdateProgress() {
    static QlsUpdateProgress progress;
    return progress;
}

bool StartQlsUpdate() {
    QlsUpdateProgress& u = GetQlsUpdateProgress();
    // One download at a time: a second click is ignored.
    if (u.running.load()) return false;
    // Assigning to a std::thread that is still joinable ends the program, so an earlier thread is
    // joined before the member is reused.
    JoinUpdateThread();
    {
        std::lock_guard<std::mutex> hold(T().lock);
        // Forgets the previous installer, so a failed start reports -1 and not an old process.
        T().installer = -1;
    }
    // The list is copied here, on the main thread, at the click.
    UpdateRequest request;
    std::string error;
    // A refused request never sets running, so no poll follows and the reason has to be stored and
    // shown right here.
    if (!MakeUpdateRequest(GetQlsState().updateList, ToUtf8(QlsProgramVersion()),
                           ToUtf8(ConfigStore().Find(u"UpdatePublicKey").GetText()), &request, &error)) {
        LogMessage("QLS: the update is not installed: %s", error);
        AddQlsStatusLine(FromUtf8("The update is not installed: " + error));
        std::lock_guard<std::mutex> hold(T().lock);
        T().lastMessage = error;
        return false;
    }
    request.caFile = QlsCAFileFromConfig();
    request.cacheFolder = UpdateCacheFolder();
    LogMessage("QLS: downloading the update (%d files) to %s", static_cast<int32_t>(request.urls.size()),
               request.cacheFolder);
    // These are set before the thread exists. Resetting cancel later could wipe out a cancel
    // click, and a stale one would end the new download at once.
    u.cancel = false;
    u.progress = 0.0f;
    u.running = true;
    {
        std::lock_guard<std::mutex> hold(T().lock);
        T().finished = false;
        T().lastMessage = "downloading";
    }
    // The HTTP client is set up here, on the main thread, before the download's thread uses it.
    RequestHttpClientLibrary();
    // The request is moved into the lambda, so the worker owns its copy and does not depend on
    // this function's locals.
    T().thread = std::thread([request = std::move(request)] {
        NameCurrentThread("zrUpdate");
        UpdateResult result = UpdateDownload(request, GetQlsUpdateProgress());
        // Taken only after the download has returned, so the menu can read the last message during
        // a long transfer without waiting.
        std::lock_guard<std::mutex> hold(T().lock);
        T().result = std::move(result);
        T().finished = true;
    });
    return true;
}

bool PollQlsUpdate() {
    UpdateResult result;
    {
        std::lock_guard<std::mutex> hold(T().lock);
        if (!T().finished) return false;
        // Clearing the flag under the lock makes each result count once: the next poll returns
        // false.
        T().finished = false;
        result = T().result;
        T().lastMessage = result.message;
        T().installer = result.installer;
    }
    // The worker sets finished as its last act, so this join waits only for the thread to wind
    // down.
    JoinUpdateThread();
    GetQlsUpdateProgress().running = false;
    if (result.started) {
        LogMessage("QLS: %s; the game ends", result.message);
        AddQlsStatusLine(FromUtf8("The update is being installed"));
        // The front end's engine is asked first; the current engine access is the fallback when
        // there is none.
        if (zrEngine* engine = FrontEndEngine())
            engine->RequestStop();
        else if (EngineAccess* access = CurrentEngine())
            access->RequestStop();
    } else {
        LogMessage("QLS: the update is not installed: %s", result.message);
        AddQlsStatusLine(FromUtf8("The update is not installed: " + result.message));
    }
    return true;
}

// The join comes before the poll, so that the worker has already stored its result and the poll is
// sure to find it. If the installer was started before the cancel was noticed, the poll still
// reports it and asks the engine to stop.
void StopQlsUpdate() {
    GetQlsUpdateProgress().cancel = true;
    JoinUpdateThread();
    PollQlsUpdate();
    GetQlsUpdateProgress().running = false;
}

std::string LastQlsUpdateMessage() {
    std::lock_guard<std::mutex> hold(T().lock);
    return T().lastMessage;
}

pid_t LastQlsUpdateInstaller() {
    std::lock_guard<std::mutex> hold(T().lock);
    return T().installer;
}

zrQLSUpdates::zrQLSUpdates() {
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, Enabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuColor, Colour);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
    ZR_HANDLE_MESSAGE(msg::zrGameMenuUpdate, Update);
    ZR_HANDLE_MESSAGE(msg::zrMenuValue, Value);
    ZR_HANDLE_MESSAGE(msg::zrMenuText, Text);
}

void zrQLSUpdates::Enabled(void* payload, int32_t size) {
    // The item can be clicked only while the version is not valid.
    if (auto* p = PayloadAs<MenuEnabledPayload>(payload, size)) p->enabled = !QlsVersionIsValid();
}

void zrQLSUpdates::Colour(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuColorPayload>(payload, size);
    // A last colour component of 0 makes the item invisible while the version is valid; otherwise
    // the colour is left as it came.
    if (p && QlsVersionIsValid()) p->colour = ColorF{1.0f, 1.0f, 1.0f, 0.0f};
}

void zrQLSUpdates::Clicked(void* payload, int32_t size) {
    // The item's "Link" (the progress page) opens when the download starts.
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    // StartQlsUpdate stands first in the condition, so the download starts even when the payload
    // or the link is missing; only the page change depends on them.
    if (StartQlsUpdate() && p && p->list && !p->args.Find(u"Link").GetText().empty()) SwitchToMenuLink(p->args, p->list);
}

// The state of the download as the progress page's text: what it does, or why it ended.
void zrQLSUpdates::Text(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    if (!p) return;
    const std::string message = LastQlsUpdateMessage();
    // While running, the share is rounded to a whole percent: 0.504 gives 50.4 + 0.5 = 50.9, cut
    // to 50. With no download and no message the item keeps its own text.
    if (GetQlsUpdateProgress().running.load())
        p->text = FormatString("Downloading the update: %d%%",
                               static_cast<int32_t>(GetQlsUpdateProgress().progress.load() * 100.0f + 0.5f));
    else if (!message.empty())
        p->text = FromUtf8(message);
}

void zrQLSUpdates::Update(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdatePayload>(payload, size);
    if (!p) return;
    // The cast gives null for an item that is no slider, which is then left alone.
    if (auto* slider = dynamic_cast<zrSlider*>(p->item)) slider->SetValue(GetQlsUpdateProgress().progress.load());
}

void zrQLSUpdates::Value(void* payload, int32_t size) {
    if (auto* p = PayloadAs<MenuValuePayload>(payload, size)) p->value = GetQlsUpdateProgress().progress.load();
}

zrQLSCancelUpdate::zrQLSCancelUpdate() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}

// Only raises the flag. The worker notices it during a transfer or between files, and the poll
// then reports the cancelled update.
void zrQLSCancelUpdate::Clicked(void*, int32_t) {
    GetQlsUpdateProgress().cancel = true;
}

}  // namespace zr
