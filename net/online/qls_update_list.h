// The update list: key and value texts that the auto-update screen reads, fetched once at start
// from the update host (QLS_UpdateHost, "host[:port]", port 443 when none is named) with the script
// QLS_UpdateURL and the body "Language=<name>".
//
// The client runs on a thread of its own (StartQlsUpdateList, from InitQlsState): it asks, reads
// the reply, and asks again every 5 seconds until an answer comes; StopQlsUpdateList (at exit) ends
// and joins it, also while the host does not answer. Requests always go over https, the host
// checked against QLS_CAFile (else the system's store). An empty host starts no thread (logged
// once).
//
// An answer (any message of the reply; its payload is the list's text) replaces the list in
// QlsState, under the menu mutex except in the dedicated server. It is read without includes (a
// "FILE x" line is an entry), and at most kQlsUpdateListLimit entries are kept.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "core/base/text_tree.h"
#include "net/master_server_client.h"

namespace zr {

constexpr size_t kQlsUpdateListLimit = 256;
// Seconds between the requests while no answer has come.
constexpr float kQlsUpdateRetrySeconds = 5.0f;

class QlsUpdateListClient : public MasterServerClient {
public:
    // https, checked against QLS_CAFile.
    QlsUpdateListClient();
    void OnReply(WStringView token, const uint8_t* payload, int32_t length) override;
    bool Done() const { return done_.load(); }

private:
    std::atomic<bool> done_{false};
};

// The list of an answer's text: no includes, at most kQlsUpdateListLimit entries (logged beyond).
void ParseQlsUpdateList(std::string_view text, TextNode* list);
// Replaces QlsState's update list (under the menu mutex unless this is the dedicated server).
void SetQlsUpdateList(const TextNode& list);

// Starts the client's thread (one at a time: a running one is stopped first). False without a host.
bool StartQlsUpdateList();
// Ends the thread and joins it.
void StopQlsUpdateList();
// The thread runs (tests).
bool QlsUpdateListRunning();

}  // namespace zr
