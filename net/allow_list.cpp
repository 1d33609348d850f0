/*
 * Keeps the tables that say which messages a peer may send, and judges whether the entity a frame
 * names may take it. ListNetMessageRows sends every owner's rows through AddRows and MakeRule to
 * Add, the one place that writes rules_. An endpoint then asks Find for a frame's rule and
 * CheckFrameReceiver about its entity. The first rule for a message and direction stays in place,
 * so a found pointer can be used without the lock.
 */
#include "net/allow_list.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include "core/base/log.h"
#include "core/objects/entity.h"
#include "net/frame.h"

namespace zr {

const char* FrameVerdictText(FrameVerdict v) {
    switch (v) {
        case FrameVerdict::kAccept:
            return "accepted";
        case FrameVerdict::kDrop:
            return "addressed to nobody";
        case FrameVerdict::kClosed:
            return "connection closed by its handler";
        case FrameVerdict::kShortLength:
            return "frame length below the header's";
        case FrameVerdict::kLongLength:
            return "frame length above the largest allowed";
        case FrameVerdict::kUnlisted:
            return "message not allowed in this direction";
        case FrameVerdict::kWrongSize:
            return "wrong payload size";
        case FrameVerdict::kWrongDestination:
            return "wrong destination";
        case FrameVerdict::kWrongReceiver:
            return "receiver does not take this message";
        case FrameVerdict::kRefusedSender:
            return "sender may not act for the receiver";
    }
    return "?";
}

// NetSizes(4) gives {4}, EvenUpTo(7) gives {2, 4, 6} and a default NetSizes gives an empty list,
// which Add refuses.
std::vector<int32_t> NetSizes::List() const {
    std::vector<int32_t> sizes;
    for (int32_t s : exact)
        if (s >= 0) sizes.push_back(s);
    for (int32_t s = 2; s <= evenUpTo; s += 2)
        sizes.push_back(s);
    return sizes;
}

bool NetMessageRule::AllowsSize(int32_t size) const {
    return std::find(sizes.begin(), sizes.end(), size) != sizes.end();
}

namespace {

NetMessageRule MakeRule(NetDirection direction, int32_t messageId, std::vector<int32_t> sizes, NetTarget target,
                        int32_t entityClass, NetSenderCheck senderCheck, bool ignored) {
    NetMessageRule rule;
    rule.direction = direction;
    rule.messageId = messageId;
    rule.sizes = std::move(sizes);
    rule.target = target;
    rule.entityClass = entityClass;
    using Function = bool (*)(Entity*, int32_t);
    // Read before the move below, after which the parameter's content is unspecified. A lambda
    // leaves senderFunction null, since target matches only this exact pointer type.
    if (const Function* f = senderCheck.target<Function>()) rule.senderFunction = *f;
    rule.senderCheck = std::move(senderCheck);
    rule.ignored = ignored;
    return rule;
}

// Two rules check their senders alike: neither checks, or both by the same plain function.
bool SameSenderCheck(const NetMessageRule& a, const NetMessageRule& b) {
    if (!a.senderCheck && !b.senderCheck) return true;
    return a.senderCheck && b.senderCheck && a.senderFunction && a.senderFunction == b.senderFunction;
}

// What a second rule of a message says otherwise than the first ("" when nothing).
std::string Difference(const NetMessageRule& first, const NetMessageRule& second) {
    std::string out;
    auto add = [&out](const char* what) { out += (out.empty() ? "" : ", ") + std::string(what); };
    // The lists can be compared as they stand because Add has sorted both and removed repeats: {8,
    // 4, 4} and {4, 8} both arrive as {4, 8}.
    if (first.sizes != second.sizes) add("sizes");
    if (first.target != second.target) add("receiver");
    if (first.entityClass != second.entityClass) add("receiver's class");
    if (!SameSenderCheck(first, second)) add("sender check");
    if (first.ignored != second.ignored) add("whether it is ignored");
    return out;
}

}  // namespace

bool NetAllowList::Allow(NetDirection direction, int32_t messageId, std::vector<int32_t> sizes,
                         NetTarget target, int32_t entityClass, NetSenderCheck senderCheck) {
    return Add(MakeRule(direction, messageId, std::move(sizes), target, entityClass, std::move(senderCheck), false));
}

bool NetAllowList::Ignore(NetDirection direction, int32_t messageId, std::vector<int32_t> sizes, NetTarget target) {
    return Add(MakeRule(direction, messageId, std::move(sizes), target, 0, nullptr, true));
}

bool NetAllowList::Add(NetMessageRule rule) {
    const WString name = MessageName(rule.messageId);
    std::vector<int32_t>& sizes = rule.sizes;
    // Drops sizes no frame can have, as header and payload must fit together in the stream buffer.
    // The others stay: {-1, 8} lists 8 alone.
    sizes.erase(std::remove_if(sizes.begin(), sizes.end(),
                               [](int32_t s) { return s < 0 || s > kStreamBufferSize - kFrameHeaderSize; }),
                sizes.end());
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    if (rule.messageId == 0 || sizes.empty()) {
        LogWarning("NetAllowList: ^1%s^7 refused: no message id or no valid size", name);
        return false;
    }
    // Held from the search to the insertion, so two threads cannot both find a message absent and
    // add it.
    std::unique_lock<std::shared_mutex> lock(mutex_);
    auto found = rules_.find(Key(rule.direction, rule.messageId));
    if (found != rules_.end()) {
        const std::string differs = Difference(*found->second, rule);
        if (differs.empty()) return true;
        LogWarning(
            "NetAllowList: a second row of ^1%s^7 differs from the first in its %s; it is refused and the "
            "first kept",
            name, FromUtf8(differs));
        return false;
    }
    // The list is sorted and not empty here, so back() is its largest size: {4, 20} gives 12 + 20
    // = 32 bytes.
    const int32_t frame = kFrameHeaderSize + sizes.back();
    std::atomic<int32_t>& largest = largest_[static_cast<int>(rule.direction)];
    // Writers hold the exclusive lock, so a relaxed read is enough. LargestFrame reads without the
    // lock, and this store pairs with its acquire.
    if (frame > largest.load(std::memory_order_relaxed)) largest.store(frame, std::memory_order_release);
    const uint64_t key = Key(rule.direction, rule.messageId);
    rules_.emplace(key, std::make_unique<NetMessageRule>(std::move(rule)));
    return true;
}

const NetMessageRule* NetAllowList::Find(NetDirection direction, int32_t messageId) const {
    {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        auto found = rules_.find(Key(direction, messageId));
        // Each rule is a heap object of its own, so later insertions do not move it and the
        // pointer outlives the lock.
        if (found != rules_.end()) return found->second.get();
    }
    // This table's lock is released by now, so a lookup never holds two tables' locks at once.
    const NetAllowList* base = base_.load(std::memory_order_acquire);
    return base ? base->Find(direction, messageId) : nullptr;
}

// A refused row does not stop the loop: the rows after it are still listed, and each refusal is
// logged.
bool NetAllowList::AddRows(NetMessageRows rows, NetTable table) {
    bool all = true;
    for (const NetMessageRow& row : rows) {
        if (!(row.tables & table)) continue;
        if (!row.message) {
            LogWarning("NetAllowList: a row without a message refused");
            all = false;
            continue;
        }
        NetSenderCheck check;
        if (row.senderCheck) check = row.senderCheck;
        const int32_t entityClass = row.entityClass ? row.entityClass().Hash() : 0;
        all &= Add(MakeRule(row.direction, row.message->Hash(), row.sizes.List(), row.target, entityClass,
                            std::move(check), row.ignored));
    }
    return all;
}

size_t NetAllowList::Count() const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return rules_.size();
}

// The map owns each table through a pointer and drops none, so a returned reference stays good
// while other names are added.
NetAllowList& NamedAllowList(std::string_view name) {
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<NetAllowList>, std::less<>> tables;
    std::lock_guard<std::mutex> hold(lock);
    auto found = tables.find(name);
    if (found == tables.end()) found = tables.emplace(std::string(name), std::make_unique<NetAllowList>()).first;
    return *found->second;
}

NetAllowList& NetMessages() {
    static NetAllowList& list = NamedAllowList(kGameAllowList);
    return list;
}

bool ListNetMessageRows(const std::vector<NetMessageRows>& owners) {
    NetAllowList& game = NetMessages();
    NetAllowList& lobby = NamedAllowList(kLobbyAllowList);
    // The race that runs over the lobby's sockets speaks the game's messages.
    lobby.SetBase(&game);
    const std::pair<NetTable, NetAllowList*> tables[] = {
        {kGameTable, &game}, {kServerLobbyTable, &NamedAllowList(kServerLobbyAllowList)}, {kLobbyTable, &lobby}};
    bool all = true;
    // The &= below calls AddRows whatever the result so far, so one refusal does not keep later
    // owners or tables from being filled.
    for (const NetMessageRows& rows : owners)
        for (const auto& [bit, table] : tables)
            all &= table->AddRows(rows, bit);
    return all;
}

// The order matters. A missing entity is settled before the pointer is used, as kDrop, which
// leaves the connection open. The sender check comes last, so it is asked only about an entity of
// the right class that handles the message; a rule without one accepts the client.
FrameVerdict CheckFrameReceiver(const NetMessageRule& rule, Entity* receiver, int32_t senderClientId,
                                bool atServer) {
    if (!receiver) return FrameVerdict::kDrop;
    if (rule.entityClass != 0 && !receiver->IsA(rule.entityClass)) return FrameVerdict::kWrongReceiver;
    if (!receiver->HandlesMessage(rule.messageId)) return FrameVerdict::kWrongReceiver;
    if (atServer && rule.senderCheck && !rule.senderCheck(receiver, senderClientId))
        return FrameVerdict::kRefusedSender;
    return FrameVerdict::kAccept;
}

}  // namespace zr
