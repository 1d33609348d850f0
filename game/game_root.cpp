#include "game/game_root.h"

#include <cmath>
#include <cstring>

#include "core/base/log.h"
#include "game/game_mlp.h"
#include "net/client_socket.h"
#include "net/endpoints.h"
#include "net/net_messages.h"
#include "net/server_socket.h"

namespace zr {

zrGameRoot::zrGameRoot(zrEngine* engine) : zrGameContext(engine) {
    RegisterHandlers();
}

zrGameRoot::zrGameRoot(zrEngine* engine, std::unique_ptr<ServerSocket> server, std::unique_ptr<ClientSocket> client)
    : zrGameContext(engine) {
    RegisterHandlers();
    SetSockets(std::move(server), std::move(client));
}

void zrGameRoot::RegisterHandlers() {
    ZR_HANDLE_MESSAGE(msg::zrDisconnectMessage, OnDisconnect);
    ZR_HANDLE_MESSAGE(msg::zrConfirmMessage, OnConfirm);
    ZR_HANDLE_MESSAGE(msg::zrJoinRefusedMessage, OnJoinRefused);
    ZR_HANDLE_MESSAGE(msg::zrProgressMessage, OnProgress);
    ZR_HANDLE_MESSAGE(msg::zrPingMessage, OnPing);
    ZR_HANDLE_MESSAGE(msg::zrAddPlayerMessage, OnAddPlayer);
    ZR_HANDLE_MESSAGE(msg::zrRaceResults, OnRaceResults);
    ZR_HANDLE_MESSAGE(msg::zrMPLogout, OnGoodbye);
    ZR_HANDLE_MESSAGE(msg::zrLeftRaceMessage, OnLeftRace);
}

void zrGameRoot::ResetTimers() {
    pingTimer_ = 0.0f;
    reportTimer_ = 1.0f;
    lastRoundTrip_ = 0.999f;
    alive_ = 1;
    goodbye_ = false;
    leftDeadGame_ = false;
    serverSilence_ = 0.0f;
    bytesHeard_ = GetClientSocket() ? GetClientSocket()->BytesReceived() : 0;
}

void zrGameRoot::SetSockets(std::unique_ptr<ServerSocket> server, std::unique_ptr<ClientSocket> client) {
    SetSocketObjects(std::move(server), std::move(client));
    StartNetwork();
    ResetTimers();
}

void zrGameRoot::BorrowNetwork(ServerSocket* server, ClientSocket* client) {
    DropGameProcess();
    BorrowSockets(server, client);
    StartNetwork();
    ResetTimers();
    participants.clear();
    serverReady = 0.0f;
    serverCancelled = false;
    joinRefusedText = 0;
    highestServerProgress = 0;
}

void zrGameRoot::ReplaceNetwork(std::unique_ptr<ServerSocket> server, std::unique_ptr<ClientSocket> client) {
    DropGameProcess();
    // The old endpoints let go of the old sockets before these close.
    ReleaseSockets();
    SetSocketObjects(std::move(server), std::move(client));
    StartNetwork();
    ResetTimers();
    participants.clear();
    serverReady = 0.0f;
    serverCancelled = false;
    joinRefusedText = 0;
    highestServerProgress = 0;
}

void zrGameRoot::ForgetBorrowedSockets() {
    if (SocketsBorrowed()) ReleaseSockets();
}

void zrGameRoot::StopReplay() {
    zrGameContext::StopReplay();
    ResetTimers();
}

void zrGameRoot::EndProgressReports() {
    reportTimer_ = kProgressReportsDone;
}

float zrGameRoot::AverageProgress() const {
    if (participants.empty()) return 0.0f;
    float sum = 0.0f;
    for (const ParticipantRecord& p : participants)
        sum += p.progress;
    return sum / static_cast<float>(participants.size());
}

void zrGameRoot::Update(float frameTime) {
    zrGameContext::Update(frameTime);
    if (!GetClientSocket()) return;
    GameMLP* game = GetGameProcess();
    if (game && game->IsLoaded()) {
        pingTimer_ += frameTime;
        if (pingTimer_ > 1.0f) {
            pingStart_ = std::chrono::steady_clock::now();
            zrPingMessage ping;
            if (NetClient* client = GetClientEndpoint()) client->Send(0, msg::zrPingMessage, &ping.value, 1);
            pingTimer_ = 0.0f;
        }
    }
    const bool racing = game && game->IsLoaded() && !GetServerSocket() && serverReady == 1.0f && !LoadFailed();
    // A server that says nothing (stopped, or its machine gone without closing the connection) is
    // given up once it has been silent for as long as a server waits for a silent client; the
    // race then ends as one whose connection is lost. A race that is over (its results are in)
    // waits for its server's goodbye.
    ClientSocket* client = GetClientSocket();
    if (racing && client->IsConnected() && raceResults_.rows.empty()) {
        if (client->BytesReceived() != bytesHeard_) {
            bytesHeard_ = client->BytesReceived();
            serverSilence_ = 0.0f;
        } else if ((serverSilence_ += frameTime) > kServerSilenceLimit) {
            client->CloseForSilence(serverSilence_);
        }
    } else {
        bytesHeard_ = client->BytesReceived();
        serverSilence_ = 0.0f;
    }
    // A player whose server went during the race leaves the dead game for the menus: one dropped or
    // whose server is gone or silent, and one whose server (a host that quit) said goodbye before
    // the race's results. A goodbye after the results is the end of a game that is over: its pages
    // stay.
    if (racing && !client->IsConnected() && !(goodbye_ && !raceResults_.rows.empty()) && !leftDeadGame_) {
        leftDeadGame_ = true;
        if (client->ClosedForSilence()) {
            LogMessage("Network game: the server stopped answering during the race");
            LeaveServerGame(kServerSilentRaceText);
        } else if (goodbye_) {
            LogMessage("Network game: the server ended the game during the race");
            LeaveServerGame(kServerEndedText);
        } else {
            LogMessage("Network game: the connection to the server is lost during the race");
            LeaveServerGame(kServerLostText);
        }
        return;
    }
    if (GetServerSocket() && reportTimer_ >= 0.0f) {
        reportTimer_ += frameTime;
        if (reportTimer_ > 0.25f) {
            const uint8_t value = static_cast<uint8_t>(AverageProgress() * 0.99f * 255.0f);
            if (NetServer* server = GetServerEndpoint()) server->Send(1, msg::zrProgressMessage, &value, 1, 0);
            reportTimer_ = 0.0f;
        }
    }
}

void zrGameRoot::OnPing(void* payload, int32_t size, int32_t sender) {
    if (!payload || size != zrPingMessage::kWireSize) return;
    if (GetServerSocket()) {
        if (sender != 0)
            if (NetServer* server = GetServerEndpoint()) server->SendLossy(1, msg::zrPingMessage, payload, size, sender);
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    lastRoundTrip_ = std::chrono::duration<float>(now - pingStart_).count();
    pingStart_ = now;
    // One a round trip: a detail, not news.
    LogDetail("Ping = %.2fms", lastRoundTrip_ * 1000.0f);
}

void zrGameRoot::OnProgress(void* payload, int32_t size, int32_t sender) {
    if (sender == 0 && zrProgressMessage::IsCancel(payload, size)) {
        // The server cancelled the game: the wait ends and this client leaves.
        LogMessage("Loading: the server cancelled the game; leaving it");
        serverCancelled = true;
        if (ClientSocket* socket = GetClientSocket()) socket->Close();
        return;
    }
    zrProgressMessage m;
    if (!zrProgressMessage::Decode(payload, size, &m)) return;
    if (sender == 0) {
        serverReady = static_cast<float>(m.progress) / 255.0f;
        if (m.progress < 255 && m.progress > highestServerProgress) highestServerProgress = m.progress;
        return;
    }
    if (reportTimer_ < 0.0f) return;
    for (ParticipantRecord& p : participants)
        if (p.clientId == sender) p.progress = static_cast<float>(m.progress) / 255.0f;
    ReportIfAllLoaded();
}

void zrGameRoot::ReportIfAllLoaded() {
    if (reportTimer_ < 0.0f || !GetServerSocket()) return;
    // A participant whose connection is gone counts as loaded: the others do not wait for it.
    for (const ParticipantRecord& p : participants)
        if (p.progress != 1.0f && p.connected) return;
    const uint8_t all = 255;
    if (NetServer* server = GetServerEndpoint()) server->Send(1, msg::zrProgressMessage, &all, 1, 0);
    reportTimer_ = kProgressReportsDone;
}

void zrGameRoot::OnConfirm(void* payload, int32_t size, int32_t) {
    zrConfirmMessage m;
    if (!zrConfirmMessage::Decode(payload, size, &m)) return;
    ClientSocket* socket = GetClientSocket();
    if (!socket) return;
    socket->SetClientId(m.clientId);
    LogMessage("Connecting UDP port for %d", m.clientId);
    socket->OpenUdp(m.clientId);
}

void zrGameRoot::OnJoinRefused(void* payload, int32_t size, int32_t sender) {
    zrJoinRefusedMessage m;
    if (sender != 0 || GetServerSocket() || !zrJoinRefusedMessage::Decode(payload, size, &m)) return;
    joinRefusedText = JoinRefusalText(m.reason);
    LogMessage("Loading: the server refused the join (reason %d); leaving it", static_cast<int>(m.reason));
    if (ClientSocket* socket = GetClientSocket()) socket->Close();
}

void zrGameRoot::OnGoodbye(void*, int32_t, int32_t sender) {
    if (sender == 0 && GetClientSocket()) goodbye_ = true;
}

void zrGameRoot::OnAddPlayer(void* payload, int32_t size, int32_t) {
    zrAddPlayerMessage m;
    if (!zrAddPlayerMessage::Decode(payload, size, &m)) return;
    ParticipantRecord p;
    p.name = GetFixedText(m.name);
    p.slot = m.slot;
    p.computerDriven = m.computerDriven ? 1 : 0;
    participants.push_back(std::move(p));
}

void zrGameRoot::OnDisconnect(void* payload, int32_t size, int32_t) {
    if (!payload || size < static_cast<int32_t>(sizeof(int32_t))) return;
    int32_t id = 0;
    std::memcpy(&id, payload, sizeof(id));
    LogMessage("Received disconnect from ID %d", id);
    if (GetServerSocket()) {
        ParticipantGone(id);
    } else {
        for (ParticipantRecord& p : participants) {
            if (p.clientId == id) {
                p.connected = 0;
                break;
            }
        }
    }
    if (GetClientSocket()) {
        // A lobby race's host is its own client: the others need not wait for the one who left.
        if (GetServerSocket() && !participants.empty()) ReportIfAllLoaded();
        return;
    }
    for (const ParticipantRecord& p : participants)
        if (p.connected) return;
    alive_ = 0;
    LogMessage("Marking game for destroyal");
    // The game's results go with it: a request that the game answers, dropped afterwards.
    RaceResults request;
    request.finishNodeId = GetId();
    HandleMessage(msg::zrRaceResults.Hash(), &request, sizeof(request), 0);
    LogMessage("The game ends with %d result row(s)", static_cast<int32_t>(request.rows.size()));
}

bool zrGameRoot::ParticipantGone(int32_t clientId) {
    ParticipantRecord* gone = nullptr;
    for (ParticipantRecord& p : participants) {
        if (p.clientId == clientId && p.connected) {
            gone = &p;
            break;
        }
    }
    if (!gone || clientId == 0) return false;
    gone->connected = 0;
    if (GameMLP* game = GetGameProcess())
        for (LiveFinishNode* node : game->LiveFinishNodes()) node->ParticipantLeft(clientId);
    return true;
}

void zrGameRoot::OnLeftRace(void* payload, int32_t size, int32_t sender) {
    if (!payload || size != kLeftRaceSize || sender == 0 || !GetServerSocket()) return;
    WString name;
    for (const ParticipantRecord& p : participants)
        if (p.clientId == sender) name = p.name;
    if (!ParticipantGone(sender)) return;
    LogMessage("Network game: %s (client %d) has left the race", name, sender);
    // The others need not wait for it to load either.
    if (!participants.empty()) ReportIfAllLoaded();
}

void zrGameRoot::OnRaceResults(void* payload, int32_t size, int32_t) {
    if (!payload || size != static_cast<int32_t>(sizeof(RaceResults))) return;
    auto* results = static_cast<RaceResults*>(payload);
    if (!results->rows.empty())
        raceResults_ = *results;
    else
        results->rows = raceResults_.rows;
}

}  // namespace zr
