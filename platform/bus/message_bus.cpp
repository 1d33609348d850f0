/*
 * Wraps sd-bus so that callers work with C++ values and handlers. A connection owns the sd_bus
 * handle and a heap record for each served object and each call awaiting its reply; sd-bus holds
 * the record's address and passes it back to a callback, which wraps the message and runs the
 * stored handler. Each message keeps a failure flag: once it is cleared, later reads yield empty
 * values and later appends do nothing. Process drives the dispatching, and drops the records of
 * answered calls only after its loop has ended.
 */
#include "platform/bus/message_bus.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstring>

namespace zr {

namespace {

// sd-bus getters give null for a header field the message lacks, and a std::string must not be
// built from null.
std::string Text(const char* s) {
    return s ? std::string(s) : std::string();
}

// sd-bus returns failures as negative errno values, while strerror takes positive ones: -2 is
// looked up as 2, "No such file or directory".
std::string ErrorText(int result) {
    return std::string(std::strerror(result < 0 ? -result : result));
}

}  // namespace

// ---- messages ---------------------------------------------------------------------------------------

bool BusMessage::Check(int result) {
    // Zero counts as failure too: sd-bus returns it when the current container has no element
    // left, so reading past an array's end clears ok_.
    if (result <= 0) ok_ = false;
    return result > 0;
}

std::string BusMessage::Sender() const {
    return Text(sd_bus_message_get_sender(m_));
}
std::string BusMessage::Interface() const {
    return Text(sd_bus_message_get_interface(m_));
}
std::string BusMessage::Member() const {
    return Text(sd_bus_message_get_member(m_));
}
std::string BusMessage::Path() const {
    return Text(sd_bus_message_get_path(m_));
}
std::string BusMessage::Signature() const {
    // The 1 asks for the signature of the whole message, not just of the container entered at the
    // moment.
    return Text(sd_bus_message_get_signature(m_, 1));
}
bool BusMessage::IsError() const {
    // With no name given, an error reply of whatever name matches.
    return sd_bus_message_is_method_error(m_, nullptr) > 0;
}
std::string BusMessage::ErrorName() const {
    const sd_bus_error* e = sd_bus_message_get_error(m_);
    return e ? Text(e->name) : std::string();
}
std::string BusMessage::ErrorText() const {
    const sd_bus_error* e = sd_bus_message_get_error(m_);
    return e ? Text(e->message) : std::string();
}

bool BusMessage::ReadBool() {
    // sd-bus stores a 'b' value as a full int, so a C++ bool here would be overrun.
    int v = 0;
    if (!ok_ || !Check(sd_bus_message_read_basic(m_, 'b', &v))) return false;
    return v != 0;
}
int32_t BusMessage::ReadInt32() {
    int32_t v = 0;
    if (!ok_ || !Check(sd_bus_message_read_basic(m_, 'i', &v))) return 0;
    return v;
}
int64_t BusMessage::ReadInt64() {
    int64_t v = 0;
    if (!ok_ || !Check(sd_bus_message_read_basic(m_, 'x', &v))) return 0;
    return v;
}
std::string BusMessage::ReadString() {
    // The pointer sd-bus gives refers to memory of the message; the returned copy stays valid
    // after the message is gone.
    const char* v = nullptr;
    if (!ok_ || !Check(sd_bus_message_read_basic(m_, 's', &v))) return std::string();
    return Text(v);
}
std::string BusMessage::ReadObjectPath() {
    const char* v = nullptr;
    if (!ok_ || !Check(sd_bus_message_read_basic(m_, 'o', &v))) return std::string();
    return Text(v);
}
// Takes the array in one step instead of byte by byte. The data lies inside the message and is
// copied out; an empty array gives an empty vector and leaves ok_ set.
std::vector<uint8_t> BusMessage::ReadBytes() {
    const void* data = nullptr;
    size_t size = 0;
    if (!ok_ || sd_bus_message_read_array(m_, 'y', &data, &size) < 0) {
        ok_ = false;
        return {};
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}
bool BusMessage::EnterStruct(const char* contents) {
    return ok_ && Check(sd_bus_message_enter_container(m_, 'r', contents));
}
bool BusMessage::EnterArray(const char* contents) {
    return ok_ && Check(sd_bus_message_enter_container(m_, 'a', contents));
}
bool BusMessage::EnterDictEntry(const char* contents) {
    return ok_ && Check(sd_bus_message_enter_container(m_, 'e', contents));
}
// sd-bus refuses to leave a container that still has unread elements. For a struct "bs" of which
// only the bool was read, the loop skips the string, then the exit succeeds.
void BusMessage::Exit() {
    if (!ok_) return;
    // What was not read of the container is skipped first.
    while (sd_bus_message_at_end(m_, 0) == 0)
        if (sd_bus_message_skip(m_, nullptr) < 0) {
            ok_ = false;
            return;
        }
    if (sd_bus_message_exit_container(m_) < 0) ok_ = false;
}
bool BusMessage::More() {
    if (!ok_) return false;
    // The result is 0 while elements are left, positive at the end and negative on failure, so a
    // failure also ends a caller's loop.
    const int r = sd_bus_message_at_end(m_, 0);
    if (r < 0) ok_ = false;
    return r == 0;
}

void BusMessage::AppendBool(bool value) {
    const int v = value ? 1 : 0;
    if (ok_ && sd_bus_message_append_basic(m_, 'b', &v) < 0) ok_ = false;
}
void BusMessage::AppendInt32(int32_t value) {
    if (ok_ && sd_bus_message_append_basic(m_, 'i', &value) < 0) ok_ = false;
}
void BusMessage::AppendInt64(int64_t value) {
    if (ok_ && sd_bus_message_append_basic(m_, 'x', &value) < 0) ok_ = false;
}
void BusMessage::AppendString(const std::string& value) {
    if (ok_ && sd_bus_message_append_basic(m_, 's', value.c_str()) < 0) ok_ = false;
}
void BusMessage::AppendObjectPath(const std::string& value) {
    if (ok_ && sd_bus_message_append_basic(m_, 'o', value.c_str()) < 0) ok_ = false;
}
void BusMessage::AppendBytes(const std::vector<uint8_t>& value) {
    if (ok_ && sd_bus_message_append_array(m_, 'y', value.data(), value.size()) < 0) ok_ = false;
}
void BusMessage::OpenStruct(const char* contents) {
    if (ok_ && sd_bus_message_open_container(m_, 'r', contents) < 0) ok_ = false;
}
void BusMessage::OpenArray(const char* contents) {
    if (ok_ && sd_bus_message_open_container(m_, 'a', contents) < 0) ok_ = false;
}
void BusMessage::OpenDictEntry(const char* contents) {
    if (ok_ && sd_bus_message_open_container(m_, 'e', contents) < 0) ok_ = false;
}
void BusMessage::Close() {
    if (ok_ && sd_bus_message_close_container(m_) < 0) ok_ = false;
}

// Only records the refusal; ObjectCallback sends it once the handler has returned true. An empty
// name leaves Refused false, and the call is then answered as a success.
void BusCall::Error(const std::string& name, const std::string& text) {
    errorName_ = name;
    errorText_ = text;
}

// ---- the connection --------------------------------------------------------------------------------------

struct BusConnection::Export {
    sd_bus_slot* slot = nullptr;
    ObjectHandler handler;
};

struct BusConnection::Pending {
    BusConnection* owner = nullptr;
    sd_bus_slot* slot = nullptr;
    ReplyHandler handler;
};

namespace {

// Runs inside sd_bus_process for messages to an exported path. Returning 0 leaves the message to
// sd-bus, 1 marks it as handled. The error text goes through "%s", so a percent sign in it is not
// taken as a format.
int ObjectCallback(sd_bus_message* message, void* userdata, sd_bus_error*) {
    uint8_t type = 0;
    if (sd_bus_message_get_type(message, &type) < 0 || type != SD_BUS_MESSAGE_METHOD_CALL) return 0;
    auto* e = static_cast<BusConnection::Export*>(userdata);
    BusCall call(message);
    if (!e->handler(call)) return 0;  // the bus answers: no such method
    if (call.Refused())
        sd_bus_reply_method_errorf(message, call.ErrorName().c_str(), "%s", call.ErrorText().c_str());
    else
        sd_bus_reply_method_return(message, nullptr);
    return 1;
}

}  // namespace

BusConnection::BusConnection(sd_bus* bus) : bus_(bus) {}

BusConnection::~BusConnection() {
    // Slots go first, so sd-bus can no longer call back with a record that is about to be freed.
    // Handlers still waiting for a reply are destroyed without being called.
    for (auto& p : pending_) sd_bus_slot_unref(p->slot);
    for (auto& e : exports_) sd_bus_slot_unref(e->slot);
    if (bus_) {
        // Closing does not send what is still queued, so the flush must come before it.
        sd_bus_flush(bus_);
        sd_bus_close_unref(bus_);
    }
}

std::unique_ptr<BusConnection> BusConnection::Open(BusKind kind, std::string* error) {
    sd_bus* bus = nullptr;
    const int r = kind == BusKind::System ? sd_bus_open_system(&bus) : sd_bus_open_user(&bus);
    if (r < 0) {
        if (error) *error = ErrorText(r);
        return nullptr;
    }
    return std::unique_ptr<BusConnection>(new BusConnection(bus));
}

std::unique_ptr<BusConnection> BusConnection::OpenAddress(const std::string& address, std::string* error) {
    sd_bus* bus = nullptr;
    int r = sd_bus_new(&bus);
    // Each step runs only if those before it succeeded, and r keeps the first failure. Address and
    // client mode must be set before the start; client mode makes the connection greet the bus and
    // receive its unique name.
    if (r >= 0) r = sd_bus_set_address(bus, address.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
    if (r >= 0) r = sd_bus_start(bus);
    if (r < 0) {
        if (error) *error = ErrorText(r);
        sd_bus_unref(bus);
        return nullptr;
    }
    return std::unique_ptr<BusConnection>(new BusConnection(bus));
}

std::string BusConnection::UniqueName() const {
    const char* name = nullptr;
    if (sd_bus_get_unique_name(bus_, &name) < 0) return std::string();
    return Text(name);
}

bool BusConnection::RequestName(const std::string& name, std::string* error) {
    // With flags 0 the request neither queues nor replaces an owner: a name held by another peer
    // fails at once with "File exists".
    const int r = sd_bus_request_name(bus_, name.c_str(), 0);
    if (r < 0 && error) *error = ErrorText(r);
    return r >= 0;
}

std::string BusConnection::NameOwner(const std::string& name) {
    sd_bus_error e = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::string owner;
    // Unlike Call, this blocks until the bus answers. A name without an owner comes back as an
    // error, which leaves owner empty.
    if (sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetNameOwner", &e, &reply, "s", name.c_str()) >= 0) {
        const char* unique = nullptr;
        // unique points into the reply, so it is copied before the reply is released.
        if (sd_bus_message_read(reply, "s", &unique) >= 0) owner = Text(unique);
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&e);
    return owner;
}

bool BusConnection::ExportObject(const std::string& path, ObjectHandler handler, std::string* error) {
    // The record lives on the heap because sd-bus keeps its address; growth of exports_ moves only
    // the pointers.
    auto e = std::make_unique<Export>();
    e->handler = std::move(handler);
    const int r = sd_bus_add_object(bus_, &e->slot, path.c_str(), &ObjectCallback, e.get());
    if (r < 0) {
        if (error) *error = ErrorText(r);
        return false;
    }
    exports_.push_back(std::move(e));
    return true;
}

namespace {

int ReplyCallback(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* p = static_cast<BusConnection::Pending*>(userdata);
    BusMessage reply(message);
    if (p->handler) p->handler(reply);
    // An empty handler marks the call as finished for the sweep in Process. The slot is not
    // released here, since sd-bus is still running its callback.
    p->handler = nullptr;
    return 1;
}

}  // namespace

bool BusConnection::Call(const std::string& destination, const std::string& path, const std::string& interface,
                         const std::string& member, const Arguments& arguments, ReplyHandler onReply,
                         std::string* error) {
    sd_bus_message* call = nullptr;
    int r = sd_bus_message_new_method_call(bus_, &call, destination.c_str(), path.c_str(), interface.c_str(),
                                           member.c_str());
    if (r >= 0 && arguments) {
        BusMessage m(call);
        arguments(m);
        // If an argument could not be appended, nothing is sent and the caller gets "Invalid
        // argument".
        if (!m.Ok()) r = -EINVAL;
    }
    if (r >= 0) {
        auto p = std::make_unique<Pending>();
        p->owner = this;
        p->handler = std::move(onReply);
        // Timeout 0 selects the library's default; when it runs out, onReply receives an error
        // reply. If sending fails, the record dies here and onReply is never called.
        r = sd_bus_call_async(bus_, &p->slot, call, &ReplyCallback, p.get(), 0);
        if (r >= 0) pending_.push_back(std::move(p));
    }
    sd_bus_message_unref(call);
    if (r < 0 && error) *error = ErrorText(r);
    return r >= 0;
}

bool BusConnection::Process() {
    for (;;) {
        // Handles one step at a time until 0 says nothing is left. A handler must not call Process
        // itself: sd-bus refuses the nested call, which would look like a lost connection.
        const int r = sd_bus_process(bus_, nullptr);
        if (r < 0) return false;
        if (r == 0) break;
    }
    // Calls whose reply has come are forgotten.
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [](const std::unique_ptr<Pending>& p) {
                                      // A call made without onReply has an empty handler from the
                                      // start, so it is dropped at the next sweep. The slot is
                                      // released before erase frees the record it points to.
                                      if (p->handler) return false;
                                      sd_bus_slot_unref(p->slot);
                                      return true;
                                  }),
                   pending_.end());
    return true;
}

// Returns at once if messages are already waiting, so callers alternate it with Process.
void BusConnection::Wait(uint64_t microseconds) {
    sd_bus_wait(bus_, microseconds);
}

void BusConnection::Flush() {
    sd_bus_flush(bus_);
}

}  // namespace zr
