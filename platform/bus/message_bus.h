// The desktop message bus: a connection to the user's or the system's bus (or a bus at a given
// address), objects this process serves on it, and calls to other peers' objects.
//
// Everything runs on the thread that owns the connection: Process dispatches what has arrived
// (incoming calls to the object handlers, replies to the reply callbacks) and never blocks; Wait
// blocks until the connection has something to read or the time is up. Calls to other peers are
// asynchronous: their replies come back through Process.
//
// Texts are UTF-8. A message is read and written in order with typed operations; a read of the
// wrong type or past the end sets a failure flag (BusMessage::Ok) and yields empty values, so a
// handler reads everything and checks once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;

namespace zr {

enum class BusKind { User, System };

// One message: an incoming call or reply to read, or an outgoing call or reply to fill.
class BusMessage {
public:
    explicit BusMessage(sd_bus_message* message) : m_(message) {}

    bool Ok() const { return ok_; }
    // Marks the message as not read as expected (a value outside what the reader accepts).
    void Fail() { ok_ = false; }
    std::string Sender() const;
    std::string Interface() const;
    std::string Member() const;
    std::string Path() const;
    std::string Signature() const;
    // True when the message is an error reply; its name and text.
    bool IsError() const;
    std::string ErrorName() const;
    std::string ErrorText() const;

    // ---- reading --------------------------------------------------------------------------------
    bool ReadBool();
    int32_t ReadInt32();
    int64_t ReadInt64();
    std::string ReadString();
    std::string ReadObjectPath();
    std::vector<uint8_t> ReadBytes();
    // contents: the struct's signature without its brackets ("bs").
    bool EnterStruct(const char* contents);
    // contents: the element's signature ("(bs)", "s", "{ss}").
    bool EnterArray(const char* contents);
    // contents: the entry's signature without its braces ("ss").
    bool EnterDictEntry(const char* contents);
    // Leaves the struct, array or entry entered last (skipping what was not read).
    void Exit();
    // Inside an array: true while elements are left.
    bool More();

    // ---- writing ---------------------------------------------------------------------------------
    void AppendBool(bool value);
    void AppendInt32(int32_t value);
    void AppendInt64(int64_t value);
    void AppendString(const std::string& value);
    void AppendObjectPath(const std::string& value);
    void AppendBytes(const std::vector<uint8_t>& value);
    void OpenStruct(const char* contents);
    void OpenArray(const char* contents);
    void OpenDictEntry(const char* contents);
    void Close();

    sd_bus_message* Raw() const { return m_; }

private:
    bool Check(int result);
    sd_bus_message* m_;
    bool ok_ = true;
};

// An incoming call being handled: its arguments, and the answer (an empty reply unless the
// handler gives an error or fills one).
class BusCall {
public:
    explicit BusCall(sd_bus_message* call) : args(call), call_(call) {}
    BusMessage args;
    // Refuses the call with a named error and a text.
    void Error(const std::string& name, const std::string& text);
    bool Refused() const { return !errorName_.empty(); }
    const std::string& ErrorName() const { return errorName_; }
    const std::string& ErrorText() const { return errorText_; }
    sd_bus_message* RawCall() const { return call_; }

private:
    sd_bus_message* call_;
    std::string errorName_;
    std::string errorText_;
};

class BusConnection {
public:
    // Handles the calls to an exported object: (interface, member) decide; false: no such method.
    using ObjectHandler = std::function<bool(BusCall& call)>;
    // Fills a call's arguments.
    using Arguments = std::function<void(BusMessage& message)>;
    // A call's reply (or error reply).
    using ReplyHandler = std::function<void(BusMessage& reply)>;

    ~BusConnection();
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    // Null, with the reason, when the bus cannot be reached.
    static std::unique_ptr<BusConnection> Open(BusKind kind, std::string* error);
    static std::unique_ptr<BusConnection> OpenAddress(const std::string& address, std::string* error);

    // The name the bus gave this connection (":1.42").
    std::string UniqueName() const;
    // Takes a well-known name (a peer's own name, as a test component does).
    bool RequestName(const std::string& name, std::string* error);
    // The unique name of the connection that owns a well-known name now; empty when none does.
    std::string NameOwner(const std::string& name);
    // Serves calls to the path through the handler (until the connection ends).
    bool ExportObject(const std::string& path, ObjectHandler handler, std::string* error);
    // Sends a call; the reply (or an error) reaches onReply through Process (when given).
    bool Call(const std::string& destination, const std::string& path, const std::string& interface,
              const std::string& member, const Arguments& arguments, ReplyHandler onReply, std::string* error);

    // Dispatches everything that has arrived (never blocks). False when the connection is lost.
    bool Process();
    // Blocks until something can be read or the time is up.
    void Wait(uint64_t microseconds);
    // Sends what is queued.
    void Flush();

private:
    explicit BusConnection(sd_bus* bus);

public:
    // What the connection's callbacks hold (message_bus.cpp).
    struct Export;
    struct Pending;

private:
    sd_bus* bus_;
    std::vector<std::unique_ptr<Export>> exports_;
    std::vector<std::unique_ptr<Pending>> pending_;
};

}  // namespace zr
