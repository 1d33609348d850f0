// zrdata mission <input.txt> <output.zrScript>
//
// Writes a serialisation dump (a "ZR2" file of kind 5, as missions are) from a text source. The
// tool knows no node class: the source gives each node's class by name and its values in the
// order that class writes and reads them. The dump is made by DumpWriter (core/objects/dump.h),
// so references and their indexes come out exactly as the engine writes them.
//
// The source: one statement a line, words separated by blanks, '#' starting a comment (outside a
// quoted string).
//
//   version N              the dump version; at most once, before the first node (default 50)
//   node LABEL CLASS       a new node: LABEL names it within the source, CLASS is its game class
//                          (the class id written is the identifier hash of the name)
//
// After a node line come the node's values, one a line, in the node's dump order:
//
//   int N                  int32
//   float F                float (a finite number)
//   byte N                 one byte, 0 to 255 (-128 to -1 stand for 128 to 255)
//   string "TEXT"          an 8-bit string: the text between the line's first and last double
//                          quote, as written (UTF-8 in the source; each character must be 0-255)
//   vec3 X Y Z             three floats
//   quat X Y Z W           four floats
//   ref LABEL              a reference to the node of that label; "-" is a null reference
//   refs LABEL...          an int32 count, then a reference to each (a list of links; "-" for a
//                          link to nothing; no labels: an empty list)
//   box L T R B            four int32 (a node's editor box)
//
// The first node is the dump's only root; every other node must be reachable from it through
// references (a node that is not would be lost from the file). A node's record is written where
// it is first referenced, depth first, as DumpWriter assigns indexes.
//
// A bad source (unknown statement, a value before the first node, a bad number, an unknown or
// repeated label, an unreachable node) is reported as file:line: reason, and nothing is written
// (exit status 1).

#include <map>
#include <string>
#include <vector>

#include "core/base/strings.h"
#include "core/objects/dump.h"
#include "core/objects/entity.h"
#include "core/objects/identifiers.h"
#include "core/objects/registry.h"
#include "tools/zrdata/commands.h"
#include "tools/zrdata/text_source.h"

namespace zr::tools {

namespace {

constexpr int32_t kDefaultMissionVersion = 50;

enum class ValueKind { kInt, kFloat, kByte, kString, kVec3, kQuat, kRef, kRefs, kBox };

struct Value {
    ValueKind kind = ValueKind::kInt;
    int32_t ints[4] = {0, 0, 0, 0};
    float floats[4] = {0, 0, 0, 0};
    WString text;
    std::vector<std::string> labels;  // "-" for null
    std::vector<int32_t> ids;         // resolved: entity ids, 0 for null
    Line line;
};

struct SourceNode {
    std::string label;
    std::string className;
    Line line;
    std::vector<Value> values;
};

// The stand-in for a node of any class while the dump is written: it answers the class id of its
// source and writes its values when DumpWriter asks.
class DumpNode : public Entity {
public:
    explicit DumpNode(const SourceNode* source)
        : source_(source), classId_(IdentifierHash(source->className)) {}

    WString GetTypeName() const override { return WidenString(source_->className); }
    int32_t GetTypeId() const override { return classId_; }
    bool IsA(int32_t typeId) const override { return typeId == classId_; }
    bool HandlesMessage(int32_t messageId) override { return messageId == msg::zrSerializeSave.Hash(); }
    int32_t HandleMessage(int32_t messageId, void* payload, int32_t size, int32_t) override {
        if (messageId != msg::zrSerializeSave.Hash() || size != static_cast<int32_t>(sizeof(DumpWriter)) || !payload)
            return 0;
        Write(*static_cast<DumpWriter*>(payload));
        return 1;
    }

private:
    void Write(DumpWriter& w) const {
        for (const Value& v : source_->values) {
            switch (v.kind) {
                case ValueKind::kInt: w.WriteInt(v.ints[0]); break;
                case ValueKind::kFloat: w.WriteFloat(v.floats[0]); break;
                case ValueKind::kByte: w.WriteByte(static_cast<uint8_t>(v.ints[0])); break;
                case ValueKind::kString: w.WriteString(v.text); break;
                case ValueKind::kVec3:
                    for (int i = 0; i < 3; ++i)
                        w.WriteFloat(v.floats[i]);
                    break;
                case ValueKind::kQuat:
                    for (int i = 0; i < 4; ++i)
                        w.WriteFloat(v.floats[i]);
                    break;
                case ValueKind::kRef: w.WriteReference(v.ids[0]); break;
                case ValueKind::kRefs:
                    w.WriteInt(static_cast<int32_t>(v.ids.size()));
                    for (int32_t id : v.ids)
                        w.WriteReference(id);
                    break;
                case ValueKind::kBox:
                    for (int i = 0; i < 4; ++i)
                        w.WriteInt(v.ints[i]);
                    break;
            }
        }
    }

    const SourceNode* source_;
    int32_t classId_;
};

class Source {
public:
    explicit Source(std::string path) : path_(std::move(path)) {}

    bool Read(const std::string& text) {
        for (const Line& line : SplitLines(text))
            if (!Statement(line)) return false;
        if (nodes_.empty()) {
            PrintError(path_ + ": the source has no node");
            return false;
        }
        return Resolve();
    }

    int32_t Version() const { return version_; }
    const std::vector<SourceNode>& Nodes() const { return nodes_; }

private:
    bool Fail(const Line& line, const std::string& reason) {
        PrintError(Where(path_, line) + reason);
        return false;
    }

    bool Numbers(const Line& line, size_t count, Value* v, bool integers) {
        if (line.words.size() != count + 1)
            return Fail(line, line.words[0] + " takes " + std::to_string(count) +
                                  (count == 1 ? " value" : " values"));
        for (size_t i = 0; i < count; ++i) {
            const bool ok = integers ? ToInt(line.words[i + 1], &v->ints[i]) : ToFloat(line.words[i + 1], &v->floats[i]);
            if (!ok)
                return Fail(line, line.words[i + 1] + (integers ? " is not a whole number" : " is not a finite number"));
        }
        return true;
    }

    bool Statement(const Line& line) {
        const std::string& what = line.words[0];
        if (what == "version") {
            int32_t v;
            if (!nodes_.empty() || versionGiven_) return Fail(line, "version comes once, before the first node");
            if (line.words.size() != 2 || !ToInt(line.words[1], &v)) return Fail(line, "expected: version N");
            version_ = v;
            versionGiven_ = true;
            return true;
        }
        if (what == "node") {
            if (line.words.size() != 3) return Fail(line, "expected: node LABEL CLASS");
            if (line.words[1] == "-") return Fail(line, "\"-\" cannot be a label");
            if (labels_.count(line.words[1])) return Fail(line, "label " + line.words[1] + " is given twice");
            labels_[line.words[1]] = nodes_.size();
            nodes_.push_back({line.words[1], line.words[2], line, {}});
            return true;
        }
        Value v;
        v.line = line;
        if (what == "int") {
            v.kind = ValueKind::kInt;
            if (!Numbers(line, 1, &v, true)) return false;
        } else if (what == "float") {
            v.kind = ValueKind::kFloat;
            if (!Numbers(line, 1, &v, false)) return false;
        } else if (what == "byte") {
            v.kind = ValueKind::kByte;
            if (!Numbers(line, 1, &v, true)) return false;
            if (v.ints[0] < -128 || v.ints[0] > 255) return Fail(line, "a byte lies between -128 and 255");
        } else if (what == "vec3") {
            v.kind = ValueKind::kVec3;
            if (!Numbers(line, 3, &v, false)) return false;
        } else if (what == "quat") {
            v.kind = ValueKind::kQuat;
            if (!Numbers(line, 4, &v, false)) return false;
        } else if (what == "box") {
            v.kind = ValueKind::kBox;
            if (!Numbers(line, 4, &v, true)) return false;
        } else if (what == "ref") {
            v.kind = ValueKind::kRef;
            if (line.words.size() != 2) return Fail(line, "expected: ref LABEL (or ref -)");
            v.labels.push_back(line.words[1]);
        } else if (what == "refs") {
            v.kind = ValueKind::kRefs;
            v.labels.assign(line.words.begin() + 1, line.words.end());
        } else if (what == "string") {
            v.kind = ValueKind::kString;
            const size_t first = line.raw.find('"');
            const size_t last = line.raw.rfind('"');
            if (first == std::string::npos || last == first) return Fail(line, "expected: string \"TEXT\"");
            // Nothing but blanks and a comment may follow the closing quote.
            const std::string tail = line.raw.substr(last + 1);
            const size_t rest = tail.find_first_not_of(" \t");
            if (rest != std::string::npos && tail[rest] != '#') return Fail(line, "text after the closing quote");
            v.text = FromUtf8(line.raw.substr(first + 1, last - first - 1));
            for (char16_t c : v.text)
                if (c > 0xFF) return Fail(line, "a string holds only characters 0 to 255");
        } else {
            return Fail(line, "unknown statement " + what);
        }
        if (nodes_.empty()) return Fail(line, "a value before the first node");
        nodes_.back().values.push_back(std::move(v));
        return true;
    }

    // Labels to entity ids (node i gets id i + 1), then the check that every node is reachable.
    bool Resolve() {
        std::vector<std::vector<size_t>> links(nodes_.size());
        for (size_t n = 0; n < nodes_.size(); ++n) {
            for (Value& v : nodes_[n].values) {
                for (const std::string& label : v.labels) {
                    if (label == "-") {
                        v.ids.push_back(0);
                        continue;
                    }
                    const auto found = labels_.find(label);
                    if (found == labels_.end()) return Fail(v.line, "no node is labelled " + label);
                    v.ids.push_back(static_cast<int32_t>(found->second + 1));
                    links[n].push_back(found->second);
                }
            }
        }
        std::vector<bool> reached(nodes_.size(), false);
        std::vector<size_t> open{0};
        reached[0] = true;
        while (!open.empty()) {
            const size_t n = open.back();
            open.pop_back();
            for (size_t to : links[n])
                if (!reached[to]) {
                    reached[to] = true;
                    open.push_back(to);
                }
        }
        for (size_t n = 0; n < nodes_.size(); ++n)
            if (!reached[n])
                return Fail(nodes_[n].line, "node " + nodes_[n].label + " is not reachable from the root node " +
                                                nodes_[0].label);
        return true;
    }

    std::string path_;
    int32_t version_ = kDefaultMissionVersion;
    bool versionGiven_ = false;
    std::vector<SourceNode> nodes_;
    std::map<std::string, size_t> labels_;
};

}  // namespace

int RunMission(const std::vector<std::string>& args) {
    const Command& self = *FindCommand("mission");
    std::vector<std::string> positional, options;
    std::string error;
    if (!SplitArguments(args, {}, &positional, &options, &error)) return UsageError(self, error);
    if (positional.size() != 2) return UsageError(self, "expected an input and an output file");
    std::string text;
    if (!ReadInputFile(positional[0], &text)) return kExitData;
    Source source(positional[0]);
    if (!source.Read(text)) return kExitData;

    CountingEntityRegistry registry;
    for (size_t n = 0; n < source.Nodes().size(); ++n)
        registry.Register(new DumpNode(&source.Nodes()[n]), static_cast<uint32_t>(n + 1));
    DumpWriter writer;
    writer.SetRegistry(&registry);
    writer.SetVersion(source.Version());
    if (!writer.Build({1})) {
        PrintError(positional[0] + ": the nodes nest too deeply to be read back");
        return kExitData;
    }
    return WriteOutputFile(positional[1], writer.Bytes()) ? kExitOk : kExitData;
}

}  // namespace zr::tools
