// Serialisation dumps: a graph of entities stored in a "ZR2" file of kind 5 (mission files are
// dumps of their logic nodes).
//
// Layout (int32 little-endian): "ZR2", 0, 5, version, root count, then one reference per root.
// A reference is an int32 index; an index seen before in the file is that object and nothing
// follows. Otherwise an int32 class id follows: 0 is a null reference, any other id a new object
// of that class whose own fields follow at once (written and read by the object itself, depth
// first). The writer hands out indexes 0, 1, 2, ... in the order references are written, nulls
// included.
//
// An object saves itself when it receives zrSerializeSave (payload: the DumpWriter) and loads
// itself on zrSerializeLoad (payload: the DumpReader). The dump knows nothing of any object's
// fields.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "core/base/strings.h"
#include "core/objects/entity.h"
#include "core/objects/identifiers.h"

namespace zr {

class EntityRegistry;
class Stream;

namespace msg {
inline TypeId zrSerializeSave{"zrSerializeSave"};
inline TypeId zrSerializeLoad{"zrSerializeLoad"};
}  // namespace msg

constexpr int32_t kDumpFileKind = 5;
// Deepest chain of objects introduced inside one another's fields, writing or reading.
constexpr int32_t kMaxDumpNesting = 1000;
// Deepest chain of dumps read from within objects' loads.
constexpr int32_t kMaxNestedDumps = 8;

// Makes the objects of one class for a DumpReader.
class NodeFactory {
public:
    explicit NodeFactory(int32_t classId) : classId_(classId) {}
    virtual ~NodeFactory() = default;
    NodeFactory(const NodeFactory&) = delete;
    NodeFactory& operator=(const NodeFactory&) = delete;

    // A new object of the class, registered nowhere yet.
    virtual Entity* Create() = 0;
    int32_t GetClassId() const { return classId_; }

private:
    int32_t classId_;
};

// The factory of a game class that names itself with ZR_ENTITY_CLASS or ZR_ENTITY_ROOT_CLASS.
template <class T>
class ClassNodeFactory : public NodeFactory {
public:
    ClassNodeFactory() : NodeFactory(T::ClassTypeId().Hash()) {}
    Entity* Create() override { return new T; }
};

class DumpWriter {
public:
    DumpWriter();
    DumpWriter(const DumpWriter&) = delete;
    DumpWriter& operator=(const DumpWriter&) = delete;

    void SetRegistry(EntityRegistry* registry) { registry_ = registry; }
    EntityRegistry* GetRegistry() const { return registry_; }
    void SetVersion(int32_t version) { version_ = version; }
    int32_t GetVersion() const { return version_; }

    // Builds the dump of the roots in memory (see Bytes). False, with a log line, when an object
    // chain nests deeper than kMaxDumpNesting: such a dump could not be read back.
    bool Build(const std::vector<int32_t>& roots);
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    // Whether the last Build wrote the entity of this id (a root, or one that a written object
    // references).
    bool Wrote(int32_t id) const { return id != 0 && indexes_.count(id) != 0; }

    // Builds the dump and writes it to the path (a temporary file renamed over the old one, folders
    // created). False, with a log line, when it could not be built or written; an old file at the
    // path then stays as it was.
    bool Write(WStringView path, const std::vector<int32_t>& roots);
    bool WriteOne(WStringView path, int32_t root) { return Write(path, std::vector<int32_t>{root}); }

    // ---- for the objects' save handlers ------------------------------------------------------
    // A reference to the entity of the given id (0 or an id the registry lacks: null).
    void WriteReference(int32_t id);
    // 8-bit string: int32 count, then the low byte of each character.
    void WriteString(WStringView text);
    // Wide string: int32 count, then each unit, low byte first.
    void WriteWideString(WStringView text);
    void WriteByte(uint8_t value);
    void WriteShort(uint16_t value);
    void WriteInt(int32_t value);
    void WriteDword(uint32_t value);
    void WriteFloat(float value);
    void WriteBytes(const void* bytes, size_t count);

private:
    std::map<int32_t, int32_t> indexes_;
    int32_t nextIndex_ = 0;
    EntityRegistry* registry_ = nullptr;
    int32_t version_ = 0;
    std::vector<uint8_t> bytes_;
    int32_t depth_ = 0;
    bool failed_ = false;
};

class DumpReader {
public:
    DumpReader();
    DumpReader(const DumpReader&) = delete;
    DumpReader& operator=(const DumpReader&) = delete;

    // Enters the factory under its class id unless that id has one already (the first stays). The
    // factory is not owned.
    void RegisterClass(NodeFactory* factory);

    void SetRegistry(EntityRegistry* registry) { registry_ = registry; }
    EntityRegistry* GetRegistry() const { return registry_; }
    void SetContext(void* context) { context_ = context; }
    void* GetContext() const { return context_; }
    bool GetFlag() const { return flag_; }
    int32_t GetVersion() const { return version_; }
    // The stream being read (null outside Read); objects read their plain fields from it.
    Stream* GetStream() const { return stream_; }

    // Reads the dump at the path of the mounted file systems; roots gets one id per root (0 for
    // a null root or one that could not be read). See ReadFrom.
    bool Read(WStringView path, std::vector<int32_t>& roots, bool flag);
    // Reads a dump from the stream's position. A missing file, a foreign or damaged header or an
    // impossible root count leaves roots as they were. Once a reference cannot be read (unknown
    // class, end of the data, nesting too deep) the reader logs it once and stops: every later
    // reference reads as null without touching the file. An object whose fields were being read
    // when the reader stopped is half read: it is freed, and so is every object made while it was
    // read (those that had joined the scene leave it with zrSceneDel), so nothing half read stays
    // registered; its place reads as null. Objects whose reads had finished before stay. With
    // KeepPartObjects set, half-read objects stay as well (what they read after the stop read as
    // zeros), with every object made while they were read. True when the whole dump was read.
    bool ReadFrom(Stream& stream, std::vector<int32_t>& roots, bool flag);

    // Keep half-read objects (for a reader that shows what a damaged file holds: the editor's).
    void KeepPartObjects(bool keep) { keepPartObjects_ = keep; }

    // Why the last read stopped early, and where.
    enum class StopKind { kNone, kUnknownClass, kCut, kOther };
    struct StopReport {
        StopKind kind = StopKind::kNone;
        int32_t classId = 0;  // kUnknownClass: the class id the file names
        // The object whose fields were being read when it stopped (0: at the dump's roots), and
        // whether it is still registered.
        int32_t inside = 0;
        bool insideKept = false;
        // That object's type name and its number among the objects the file made (1: the first),
        // kept for a reader that does not keep the object itself.
        WString insideType;
        int32_t insideNumber = 0;
    };
    const StopReport& GetStopReport() const { return stopReport_; }

    // ---- for the objects' load handlers ------------------------------------------------------
    // Reads one reference, stores the id in the place (when given) and returns it; 0 for null.
    int32_t ReadReference(int32_t* place);
    // 8-bit string: int32 count, then count bytes, each one character 0 to 255.
    void ReadString(WString& place);

    // True after the reader stopped early.
    bool Stopped() const { return stopped_; }
    // Ids of the objects the last read made and kept, in creation order.
    const std::vector<int32_t>& Created() const { return created_; }

private:
    void Stop(StopKind kind, const char* format, int32_t value = 0);
    // Frees the objects made from created_[from] on, newest first.
    void Discard(size_t from);

    std::map<int32_t, NodeFactory*> classes_;
    std::map<int32_t, int32_t> objects_;
    bool flag_ = false;
    EntityRegistry* registry_ = nullptr;
    Stream* stream_ = nullptr;
    int32_t version_ = 0;
    void* context_ = nullptr;
    std::vector<int32_t> created_;
    // Ids of the objects that were sent zrSceneAdd.
    std::set<int32_t> inScene_;
    int32_t depth_ = 0;
    bool stopped_ = false;
    bool keepPartObjects_ = false;
    // Ids of the objects whose fields are being read, outermost first.
    std::vector<int32_t> reading_;
    StopReport stopReport_;
};

}  // namespace zr
