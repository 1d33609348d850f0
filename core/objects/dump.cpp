/*
 * Saves a graph of entities as a byte stream and rebuilds it, depth first. On both sides a
 * reference function meets an object for the first time, enters its index and sends it a message;
 * the object's handler then writes or reads its fields and calls back into the same function for
 * the objects it refers to. The index maps therefore keep shared and cyclic references single. The
 * reader also tracks creation order, so a damaged file can be unwound, and it sets its per-file
 * state aside when a load handler starts another dump.
 */
#include "core/objects/dump.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

#include "core/base/file_system.h"
#include "core/base/log.h"
#include "core/base/output_file.h"
#include "core/base/stream.h"
#include "core/objects/registry.h"

namespace zr {

namespace {

// Dumps being read on this thread (a dump read from inside an object's load nests).
thread_local int32_t gDumpsBeingRead = 0;

// The destructor lowers the count on every way out of a read, so an early return cannot use up the
// nesting allowance.
struct ReadingScope {
    ReadingScope() { ++gDumpsBeingRead; }
    ~ReadingScope() { --gDumpsBeingRead; }
};

WStringView NameOf(const Stream* stream) {
    if (!stream || stream->GetName().empty()) return u"(dump)";
    return stream->GetName();
}

}  // namespace

// ---- DumpWriter --------------------------------------------------------------------------------

DumpWriter::DumpWriter() {
    msg::zrSerializeSave.Hash();
}

// A writer can be reused, since all state of the previous dump is reset here. After a failure the
// bytes built so far remain but are not a usable dump. For roots {7, 7} with entity 7 present, the
// second root is written as index 0 alone.
bool DumpWriter::Build(const std::vector<int32_t>& roots) {
    // Indexes belong to one file.
    indexes_.clear();
    nextIndex_ = 0;
    bytes_.clear();
    depth_ = 0;
    failed_ = false;
    // Three magic bytes and four int32 values make 19 bytes, the minimum that ReadFrom demands.
    WriteBytes("ZR2", 3);
    WriteInt(0);
    WriteInt(kDumpFileKind);
    WriteInt(version_);
    WriteInt(static_cast<int32_t>(roots.size()));
    for (int32_t id : roots)
        WriteReference(id);
    return !failed_;
}

bool DumpWriter::Write(WStringView path, const std::vector<int32_t>& roots) {
    // The output file is not opened until the build has succeeded, so a failed build leaves the
    // path untouched.
    if (!Build(roots)) {
        LogMessage("^1%s^7 was not written", path);
        return false;
    }
    // A saved mission is a user's work: the old file stays until the new one is complete.
    AtomicOutputFile file(path);
    file.Write(bytes_.data(), static_cast<int32_t>(bytes_.size()));
    if (!file.Commit()) {
        LogMessage("^1%s^7 could not be written", path);
        return false;
    }
    return true;
}

void DumpWriter::WriteReference(int32_t id) {
    auto known = indexes_.find(id);
    if (known != indexes_.end()) {
        WriteInt(known->second);
        return;
    }
    // A null uses up an index too but is not entered in the map, so each null gets a fresh index
    // followed by class id 0. Roots {0, 0} come out as 0, 0, 1, 0.
    int32_t index = nextIndex_++;
    WriteInt(index);
    Entity* entity = (id != 0 && registry_) ? registry_->FindById(static_cast<uint32_t>(id)) : nullptr;
    if (!entity) {
        WriteInt(0);
        return;
    }
    // The reader applies the same test, so whatever passes here can also be nested on reading.
    // Depths 0 to 999 are accepted. A null is written in the object's place and the build goes on,
    // but Build then returns false.
    if (depth_ >= kMaxDumpNesting) {
        if (!failed_)
            LogMessage(
                "^1DumpWriter^7: objects nest deeper than %d levels at %s %d; the dump cannot be written",
                kMaxDumpNesting, entity->GetTypeName(), id);
        failed_ = true;
        WriteInt(0);
        return;
    }
    // Entered before the fields, so references back to this object come out as its index.
    indexes_[id] = index;
    // The reader looks its factory up by this number, so it must equal the class id the factory
    // was registered with.
    WriteInt(entity->GetTypeId());
    ++depth_;
    entity->HandleMessage(msg::zrSerializeSave, this, static_cast<int32_t>(sizeof(DumpWriter)), 0);
    --depth_;
}

// Characters above 0xFF lose their high byte: 0x0416 is stored as 0x16. Text that needs them
// belongs in WriteWideString.
void DumpWriter::WriteString(WStringView text) {
    WriteInt(static_cast<int32_t>(text.size()));
    for (char16_t c : text)
        bytes_.push_back(static_cast<uint8_t>(c & 0xFF));
}

void DumpWriter::WriteWideString(WStringView text) {
    WriteInt(static_cast<int32_t>(text.size()));
    for (char16_t c : text)
        WriteShort(static_cast<uint16_t>(c));
}

void DumpWriter::WriteByte(uint8_t value) {
    bytes_.push_back(value);
}

void DumpWriter::WriteShort(uint16_t value) {
    bytes_.push_back(static_cast<uint8_t>(value & 0xFF));
    bytes_.push_back(static_cast<uint8_t>(value >> 8));
}

// Shifting fixes the byte order whatever the host's is: 0x11223344 is stored as 44 33 22 11.
void DumpWriter::WriteDword(uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        bytes_.push_back(static_cast<uint8_t>((value >> shift) & 0xFF));
}

void DumpWriter::WriteInt(int32_t value) {
    WriteDword(static_cast<uint32_t>(value));
}

void DumpWriter::WriteFloat(float value) {
    uint32_t bits;
    // Copies the bit pattern, so the value comes back exactly.
    std::memcpy(&bits, &value, 4);
    WriteDword(bits);
}

// No count is stored, so the load handler has to know the length. The source must not lie inside
// bytes_, because the insertion may reallocate it.
void DumpWriter::WriteBytes(const void* bytes, size_t count) {
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    bytes_.insert(bytes_.end(), b, b + count);
}

// ---- DumpReader --------------------------------------------------------------------------------

DumpReader::DumpReader() {
    msg::zrSerializeLoad.Hash();
}

// The pointer is kept as it is, so the factory must outlive its use by this reader.
void DumpReader::RegisterClass(NodeFactory* factory) {
    if (!factory) return;
    classes_.emplace(factory->GetClassId(), factory);
}

bool DumpReader::Read(WStringView path, std::vector<int32_t>& roots, bool flag) {
    std::unique_ptr<Stream> stream(Files().Open(path));
    // The stream dies on return; ReadFrom has put stream_ back by then, so no pointer to it
    // remains.
    return ReadFrom(*stream, roots, flag);
}

bool DumpReader::ReadFrom(Stream& stream, std::vector<int32_t>& roots, bool flag) {
    flag_ = flag;
    if (!stream.IsOpen()) return false;  // a missing file is not an error here
    WStringView name = NameOf(&stream);
    // The count is per thread, not per reader, so a load handler that uses a second DumpReader is
    // limited as well.
    if (gDumpsBeingRead >= kMaxNestedDumps) {
        LogMessage("^1%s^7: dumps nested deeper than %d levels; it was not read", name, kMaxNestedDumps);
        return false;
    }
    if (stream.Remaining() < 19 || !stream.ReadZr2Magic()) {
        LogMessage("^1%s^7 is not a serialisation dump", name);
        return false;
    }
    stream.ReadInt();
    int32_t kind = stream.ReadInt();
    int32_t version = stream.ReadInt();
    if (kind != kDumpFileKind) {
        LogMessage("%s is not a serialisation dump", name);
        return false;
    }
    // Every root takes at least its index.
    int32_t count = stream.ReadCount(4);
    if (stream.Failed()) {
        LogMessage("^1%s^7 is damaged: its root count does not fit the file", name);
        return false;
    }

    ReadingScope scope;
    // Everything that belongs to one file starts afresh; the outer read's state comes back after a
    // nested one.
    Stream* outerStream = stream_;
    int32_t outerVersion = version_;
    std::map<int32_t, int32_t> outerObjects;
    // Swapping with empty containers saves the outer read's state and clears the members in one
    // step.
    outerObjects.swap(objects_);
    std::vector<int32_t> outerCreated;
    outerCreated.swap(created_);
    int32_t outerDepth = depth_;
    bool outerStopped = stopped_;

    stream_ = &stream;
    version_ = version;
    depth_ = 0;
    stopped_ = false;
    // These three span nested reads, so only the outermost read resets them. An enclosing object
    // that is discarded later must still know which objects of a nested dump joined the scene.
    if (!outerStream) {
        inScene_.clear();
        reading_.clear();
        stopReport_ = StopReport();
    }
    roots.assign(static_cast<size_t>(count), 0);
    for (int32_t i = 0; i < count; ++i) {
        int32_t id = 0;
        // The loop runs on after a stop; the remaining roots then come back as 0 at once.
        ReadReference(&id);
        roots[static_cast<size_t>(i)] = id;
    }
    bool ok = !stopped_;

    if (outerStream) {
        stream_ = outerStream;
        version_ = outerVersion;
        objects_.swap(outerObjects);
        created_.swap(outerCreated);
        // After the swap outerCreated holds the nested read's ids. Appending them lets the outer
        // read discard them together with the object that loaded them: {5, 6} and {7} become {5,
        // 6, 7}.
        created_.insert(created_.end(), outerCreated.begin(), outerCreated.end());
        depth_ = outerDepth;
        // A nested dump that stopped does not stop the outer one; its caller learns of it from the
        // return value.
        stopped_ = outerStopped;
    } else {
        stream_ = nullptr;
    }
    return ok;
}

void DumpReader::Stop(StopKind kind, const char* format, int32_t value) {
    if (stopped_) return;
    stopped_ = true;
    // The report keeps the first stop of the whole outermost read, even if an outer dump stops
    // later for another reason.
    if (stopReport_.kind == StopKind::kNone) {
        stopReport_.kind = kind;
        stopReport_.classId = kind == StopKind::kUnknownClass ? value : 0;
        stopReport_.inside = reading_.empty() ? 0 : reading_.back();
        stopReport_.insideKept = stopReport_.inside != 0 && keepPartObjects_;
        if (stopReport_.inside != 0 && registry_)
            if (Entity* e = registry_->FindById(static_cast<uint32_t>(stopReport_.inside))) {
                // The name is taken now because the object may be deleted while the read unwinds.
                stopReport_.insideType = e->GetTypeName();
                const auto at = std::find(created_.begin(), created_.end(), stopReport_.inside);
                // Position plus one: with created_ {5, 6, 7}, object 6 is number 2. It is 0 when a
                // nested dump stops at its roots, since the object being read then belongs to the
                // outer file.
                stopReport_.insideNumber = at == created_.end() ? 0 : static_cast<int32_t>(at - created_.begin()) + 1;
            }
    }
    LogWarning(format, NameOf(stream_), value);
    // Whatever the objects still read comes out as zeros.
    if (stream_) {
        stream_->Seek(0, Stream::kFromEnd);
        stream_->SetFailed();
    }
}

int32_t DumpReader::ReadReference(int32_t* place) {
    // Cleared first, so every early return below leaves a null in the caller's field.
    if (place) *place = 0;
    if (stopped_ || !stream_) return 0;
    int32_t index = stream_->ReadInt();
    if (stream_->Failed()) {
        Stop(StopKind::kCut, "^1%s^7 is damaged: it ends in the middle of a reference");
        return 0;
    }
    auto known = objects_.find(index);
    if (known != objects_.end()) {
        if (place) *place = known->second;
        return known->second;
    }
    int32_t classId = stream_->ReadInt();
    if (stream_->Failed()) {
        Stop(StopKind::kCut, "^1%s^7 is damaged: it ends in the middle of a reference");
        return 0;
    }
    if (classId == 0) return 0;
    auto factory = classes_.find(classId);
    if (factory == classes_.end()) {
        Stop(StopKind::kUnknownClass, "Unknown ClassID while reading %s (class id %d); the rest of the dump was skipped",
             classId);
        return 0;
    }
    if (depth_ >= kMaxDumpNesting) {
        Stop(StopKind::kOther, "^1%s^7: objects nest deeper than %d levels; the rest of the dump was skipped",
             kMaxDumpNesting);
        return 0;
    }
    if (!registry_) {
        Stop(StopKind::kOther, "^1%s^7: no registry to read objects into");
        return 0;
    }
    Entity* object = factory->second->Create();
    if (!object) {
        Stop(StopKind::kOther, "^1%s^7: the factory of class id %d made no object; the rest of the dump was skipped",
             classId);
        return 0;
    }
    int32_t id = static_cast<int32_t>(registry_->NewId());
    if (!registry_->Register(object, static_cast<uint32_t>(id))) {
        // Registration failed, so the object is still owned here and has to be freed.
        delete object;
        Stop(StopKind::kOther, "^1%s^7: an object could not be registered; the rest of the dump was skipped");
        return 0;
    }
    if (place) *place = id;
    // Entered before the fields, so references back to this object resolve to its id.
    objects_[index] = id;
    // Marks where this object and everything made during its load begin in created_, which is the
    // range Discard removes.
    const size_t first = created_.size();
    created_.push_back(id);

    ++depth_;
    reading_.push_back(id);
    object->HandleMessage(msg::zrSerializeLoad, this, static_cast<int32_t>(sizeof(DumpReader)), 0);
    if (stream_->Failed()) Stop(StopKind::kCut, "^1%s^7 is damaged: it ends inside an object's fields");
    reading_.pop_back();
    --depth_;
    // Each enclosing ReadReference comes through here as the calls return, so the whole chain of
    // half-read objects goes, innermost first. Objects finished before the chain began are kept.
    if (stopped_ && !keepPartObjects_) {
        // Its fields end in the damage: it goes, with everything made while it was read.
        Discard(first);
        if (place) *place = 0;
        return 0;
    }

    // Its own fields and those of everything it introduced are read: it joins the scene now.
    if (Entity* e = registry_->FindById(static_cast<uint32_t>(id)); e == object) {
        inScene_.insert(id);
        registry_->SendSceneAdd(object);
    }
    return id;
}

void DumpReader::Discard(size_t from) {
    while (created_.size() > from) {
        const int32_t id = created_.back();
        created_.pop_back();
        // The map is keyed by file index, so finding an id takes a scan of the values. Without
        // this a later reference could resolve to a freed object.
        for (auto it = objects_.begin(); it != objects_.end();)
            it = it->second == id ? objects_.erase(it) : std::next(it);
        Entity* e = registry_ ? registry_->FindById(static_cast<uint32_t>(id)) : nullptr;
        if (!e) continue;  // its own load handler let it go already
        // The erase comes first in the test, so the id leaves inScene_ whether or not the registry
        // is busy.
        if (inScene_.erase(id) || registry_->Busy() > 0)
            registry_->Destroy(e);  // leaves the scene with zrSceneDel; deleted once no walk holds it
        else
            delete e;  // never joined the scene: it leaves the registry without a message
    }
}

// Outside a read there is no stream, and the string comes back empty.
void DumpReader::ReadString(WString& place) {
    if (!stream_) {
        place.clear();
        return;
    }
    place = stream_->ReadString();
}

}  // namespace zr
