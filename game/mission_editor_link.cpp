#include "game/mission_editor_link.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "core/base/log.h"

namespace zr {

namespace {

struct Link {
    std::atomic<bool> active{false};
    bool started = false;
    EntityRegistry* registry = nullptr;
    MissionEditorSelection selection;
    MissionEditorOpener opener;
    MissionEditorOverlay overlay;
    std::mutex listenersLock;
    std::vector<MissionEditorGameListener*> listeners;
};

Link& TheLink() {
    static Link link;
    return link;
}

}  // namespace

bool MissionEditorActive() {
    return TheLink().active.load();
}

void SetMissionEditorActive(bool active) {
    TheLink().active = active;
}

EntityRegistry* MissionEditorRegistry() {
    return TheLink().registry;
}

void SetMissionEditorRegistry(EntityRegistry* registry) {
    TheLink().registry = registry;
}

void ForgetMissionEditorRegistry(EntityRegistry* registry) {
    Link& link = TheLink();
    if (link.registry == registry) link.registry = nullptr;
    ForgetMissionEditorSelection(registry);
}

const MissionEditorSelection& PublishedMissionEditorSelection() {
    return TheLink().selection;
}

void PublishMissionEditorSelection(std::vector<int32_t> ids, EntityRegistry* registry) {
    Link& link = TheLink();
    link.selection.ids = std::move(ids);
    link.selection.registry = registry;
}

void ForgetMissionEditorSelection(EntityRegistry* registry) {
    Link& link = TheLink();
    if (link.selection.registry != registry) return;
    link.selection.ids.clear();
    link.selection.registry = nullptr;
}

void SetMissionEditorOpener(MissionEditorOpener opener) {
    TheLink().opener = std::move(opener);
}

void RunMissionEditorCommand(zrEngine* engine) {
    Link& link = TheLink();
    link.active = !link.active.load();
    if (link.started) return;
    link.started = true;
    if (!engine) return;
    if (!link.opener) {
        LogMessage("MISSIONEDITOR: this program has no mission editor");
        return;
    }
    WString why;
    if (!link.opener(*engine, &why))
        LogMessage("MISSIONEDITOR: the mission editor could not be opened (%s)",
                   why.empty() ? WString(u"no reason given") : why);
}

bool MissionEditorStarted() {
    return TheLink().started;
}

void ResetMissionEditorLink() {
    Link& link = TheLink();
    link.active = false;
    link.started = false;
    link.registry = nullptr;
    link.selection = MissionEditorSelection();
}

void AddMissionEditorGameListener(MissionEditorGameListener* listener) {
    Link& link = TheLink();
    std::lock_guard<std::mutex> hold(link.listenersLock);
    if (std::find(link.listeners.begin(), link.listeners.end(), listener) == link.listeners.end())
        link.listeners.push_back(listener);
}

void RemoveMissionEditorGameListener(MissionEditorGameListener* listener) {
    Link& link = TheLink();
    std::lock_guard<std::mutex> hold(link.listenersLock);
    link.listeners.erase(std::remove(link.listeners.begin(), link.listeners.end(), listener), link.listeners.end());
}

void NotifyMissionEditorGameEnded(GameMLP* game) {
    Link& link = TheLink();
    std::vector<MissionEditorGameListener*> listeners;
    {
        std::lock_guard<std::mutex> hold(link.listenersLock);
        listeners = link.listeners;
    }
    for (MissionEditorGameListener* l : listeners)
        l->GameEnded(game);
}

void SetMissionEditorOverlay(MissionEditorOverlay overlay) {
    TheLink().overlay = std::move(overlay);
}

void DrawMissionEditorOverlay(GameMLP& game) {
    Link& link = TheLink();
    if (!link.active.load() || !link.registry || !link.overlay) return;
    link.overlay(game, *link.registry);
}

}  // namespace zr
