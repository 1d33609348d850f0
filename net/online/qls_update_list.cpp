/*
 * Fetches the update list on a thread of its own and stores it in QlsState. StartQlsUpdateList
 * reads the host from the configuration and hands a connected client to RunUpdateLoop, which
 * repeats the request until a reply has come or a stop is asked for. OnReply parses the reply,
 * stores the list and marks the client done. StopQlsUpdateList sets the stop flag, wakes the loop
 * and joins the thread.
 */
#include "net/online/qls_update_list.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "core/base/format.h"
#include "core/base/log.h"
#include "core/base/threads.h"
#include "core/base/language.h"
#include "core/engine/process/engine_access.h"
#include "gui/menu/game_menu.h"
#include "net/online/qls_connection.h"
#include "net/online/qls_state.h"
#include "net/online/qls_text.h"

namespace zr {

namespace {

constexpr int32_t kDefaultUpdatePort = 443;

// The lock guards only stop, the one member both threads use. The others are read and written
// without it, so starting, stopping and asking whether it runs belong on one thread.
struct Runner {
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread;
    bool running = false;
    bool toldNoHost = false;
};

Runner& TheRunner() {
    static Runner runner;
    return runner;
}

// The current language's name: its file's name without folder and extension.
WString LanguageName() {
    EngineAccess* engine = CurrentEngine();
    if (!engine) return WString();
    WString path = engine->GetLanguage().GetPath();
    // The folder goes before the extension, so a dot in a folder name cannot cut the path:
    // "v1.2\english" gives "english".
    const size_t slash = path.find_last_of(u"\\/");
    if (slash != WString::npos) path.erase(0, slash + 1);
    const size_t dot = path.rfind(u'.');
    if (dot != WString::npos) path.erase(dot);
    return path;
}

// Owns the client, which is destroyed when the loop ends; script and body are copies, so nothing
// here refers to the starter's variables.
void RunUpdateLoop(std::unique_ptr<QlsUpdateListClient> client, WString script, WString body) {
    NameCurrentThread("zrQLSUpdates");
    Runner& r = TheRunner();
    using Clock = std::chrono::steady_clock;
    Clock::time_point next = Clock::now();
    while (!client->Done()) {
        {
            // Held only for the look at the flag, so a stop never waits for the lock while a
            // request is under way.
            std::unique_lock<std::mutex> hold(r.lock);
            if (r.stop) break;
        }
        // True on the first pass, so the first request goes out at once; later ones follow after
        // the retry time if no reply has finished the job.
        if (Clock::now() >= next) {
            client->Request(script, body);
            next = Clock::now() + std::chrono::milliseconds(static_cast<int>(kQlsUpdateRetrySeconds * 1000));
        }
        client->Read();
        if (client->Done()) break;
        if (client->IsBusy()) {
            client->Wait(100);
        } else {
            std::unique_lock<std::mutex> hold(r.lock);
            // The notification of a stop ends this wait early, and the predicate catches a stop
            // set just before it began.
            r.wake.wait_for(hold, std::chrono::milliseconds(100), [&] { return r.stop; });
        }
    }
}

}  // namespace

QlsUpdateListClient::QlsUpdateListClient() {
    SetTls(true);
    SetCaFile(QlsCAFileFromConfig());
}

void QlsUpdateListClient::OnReply(WStringView, const uint8_t* payload, int32_t length) {
    TextNode list;
    ParseQlsUpdateList(std::string_view(reinterpret_cast<const char*>(payload), payload ? length : 0), &list);
    SetQlsUpdateList(list);
    // Set after the list is stored, and for an empty or unreadable list too: the first reply ends
    // the fetching.
    done_ = true;
}

void ParseQlsUpdateList(std::string_view text, TextNode* list) {
    TextNode all;
    all.ParseWithoutIncludes(FromUtf8(std::string(text)), u"update list");
    list->Clear();
    size_t kept = 0;
    for (const auto& entry : all.Entries()) {
        // Tested before an entry is added, so a list of exactly the limit is kept whole and logs
        // nothing. Only the key and text of an entry are copied, not what is nested below it.
        if (kept == kQlsUpdateListLimit) {
            LogMessage("QLS: the update list holds %d entries; %d are kept", static_cast<int32_t>(all.Count()),
                       static_cast<int32_t>(kQlsUpdateListLimit));
            break;
        }
        list->Set(entry.first, entry.second.GetText());
        ++kept;
    }
}

void SetQlsUpdateList(const TextNode& list) {
    QlsState& s = GetQlsState();
    if (s.isServer) {
        s.updateList = list;
        return;
    }
    // This runs on the update thread while the screens read the record on the main thread, so the
    // copy is made under their mutex.
    SmartMutex& mutex = MenuMutex();
    mutex.Lock();
    s.updateList = list;
    mutex.Unlock();
}

bool StartQlsUpdateList() {
    // Assigning to a std::thread that is still joinable ends the program, so the old one is joined
    // first.
    StopQlsUpdateList();
    Runner& r = TheRunner();
    const WString hostText = WideTrim(ConfigStore().Find(u"QLS_UpdateHost").GetString(u""));
    WString host;
    int32_t port = 0;
    if (hostText.empty()) {
        // No update host is set up (the shipped options name none): nothing is wrong.
        LogDetail("QLS: no update host (QLS_UpdateHost); the update list is not fetched");
        return false;
    }
    if (!SplitQlsHostPort(hostText, kDefaultUpdatePort, &host, &port)) {
        // A malformed host is logged once per run of the program, however often the start is
        // tried.
        if (!r.toldNoHost)
            LogMessage("QLS: no update host (QLS_UpdateHost %s); the update list is not fetched", hostText);
        r.toldNoHost = true;
        return false;
    }
    auto client = std::make_unique<QlsUpdateListClient>();
    client->Connect(host, port);
    const WString script = ConfigStore().Find(u"QLS_UpdateURL").GetString(u"");
    const WString body = u"Language=" + QlsFormValue(LanguageName());
    {
        std::lock_guard<std::mutex> hold(r.lock);
        // Left set by an earlier stop, the flag would end the new loop on its first pass.
        r.stop = false;
    }
    r.thread = std::thread(RunUpdateLoop, std::move(client), script, body);
    r.running = true;
    return true;
}

void StopQlsUpdateList() {
    Runner& r = TheRunner();
    if (!r.running) return;
    {
        // Setting the flag under the lock keeps it from falling between the loop's check and its
        // sleep, where the wake-up would be lost.
        std::lock_guard<std::mutex> hold(r.lock);
        r.stop = true;
    }
    r.wake.notify_all();
    if (r.thread.joinable()) r.thread.join();
    r.running = false;
}

bool QlsUpdateListRunning() {
    // Stays true after the list has arrived, until StopQlsUpdateList joins the finished thread.
    return TheRunner().running;
}

}  // namespace zr
