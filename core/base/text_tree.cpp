/*
 * Parses lines of keys and values into nodes, looks values up through linked nodes, and writes
 * nodes out as text, VAR lines or XML attributes. Parse, ParseWithoutIncludes and ParseFile fill a
 * fresh node and then replace the entries and drop the links, while ParseLines adds to what is
 * there. They share ParseText, which calls itself for included files and hands one ParseState
 * down. A lookup tries a node's own entries before its links. AddLink keeps the raw pointer, so a
 * linked node must stay alive until the link is removed. The configuration store is one such node,
 * shared by the whole program.
 */
#include "core/base/text_tree.h"

#include <algorithm>
#include <memory>

#include "core/base/file_paths.h"
#include "core/base/file_system.h"
#include "core/base/include_budget.h"
#include "core/base/line_reader.h"
#include "core/base/log.h"
#include "core/base/output_file.h"

namespace zr {

namespace {

// Reads a whole file of the mounted file systems as 8-bit text. False when it is missing.
bool ReadTextFile(WStringView name, WString& text) {
    std::unique_ptr<Stream> stream(Files().Open(name));
    // text is left as it was when the file is missing.
    if (!stream->IsOpen()) return false;
    text = ReadStreamText(*stream);
    return true;
}

// Writes a temporary file beside the path and renames it over the path.
bool WriteFileAtomically(WStringView path, const std::string& bytes) {
    AtomicOutputFile file(path);
    // Empty bytes skip the write but still reach Commit, so a node with nothing to save is
    // committed as an empty file.
    if (!bytes.empty()) file.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    return file.Commit();
}

}  // namespace

// ---- TextValue ---------------------------------------------------------------------------------

int32_t TextValue::ToInt(WStringView text, int offset) {
    return ParseIntAt(text, offset);
}

float TextValue::ToFloat(WStringView text, int offset) {
    return ParseFloatAt(text, offset);
}

// The default stands in only for an absent value. A present value that holds no number gives 0:
// "abc" with default 5 returns 0, not 5.
int32_t TextValue::GetInt(int32_t defaultValue) const {
    return present_ ? ToInt(text_) : defaultValue;
}

float TextValue::GetFloat(float defaultValue) const {
    return present_ ? ToFloat(text_) : defaultValue;
}

WString TextValue::GetString(WStringView defaultValue) const {
    return present_ ? text_ : WString(defaultValue);
}

const TextValue& TextValue::Missing() {
    // One instance lasts for the rest of the program, so the reference that Find returns for an
    // unknown key stays valid.
    static const TextValue missing;
    return missing;
}

// ---- parsing -----------------------------------------------------------------------------------

struct TextNode::ParseState {
    explicit ParseState(WStringView source) : budget(source) {}
    // Passed by reference through every nested include, so its limits cover the whole parse and
    // not each file separately.
    IncludeBudget budget;
    bool includes = true;
};

void TextNode::SplitAtFirstBlank(WStringView line, WString& key, WString& value) {
    // Only the first blank separates: "TITLE Hello world" gives "TITLE" and "Hello world". Further
    // blanks stay in the value, and a line that starts with a blank gets an empty key.
    size_t blank = line.find(u' ');
    if (blank == WStringView::npos) {
        key.assign(line);
        value.clear();
    } else {
        key.assign(line.substr(0, blank));
        value.assign(line.substr(blank + 1));
    }
}

void TextNode::Parse(WStringView text, WStringView prefix, WStringView source) {
    TextNode fresh;
    ParseState state(source);
    fresh.ParseText(text, prefix, source, state);
    // The old entries are replaced only after the whole text has been parsed. The links go as
    // well, so lookups see nothing but the new entries until AddLink is called again.
    entries_ = std::move(fresh.entries_);
    links_.clear();
}

void TextNode::ParseWithoutIncludes(WStringView text, WStringView source) {
    TextNode fresh;
    ParseState state(source);
    // With includes off, a FILE line is stored like any other pair and no file is opened, which is
    // why the prefix can be empty.
    state.includes = false;
    fresh.ParseText(text, WStringView(), source, state);
    entries_ = std::move(fresh.entries_);
    links_.clear();
}

bool TextNode::ParseFile(WStringView name, WStringView prefix) {
    // The prefix is joined as it stands, so a folder must bring its own separator. A missing file
    // returns before Parse and leaves the node's entries and links unchanged.
    WString path = WString(prefix) + WString(name);
    WString text;
    if (!ReadTextFile(path, text)) {
        LogMessage("Script %s not found", path);
        return false;
    }
    Parse(text, prefix, path);
    return true;
}

void TextNode::ParseLines(WStringView text, WStringView prefix, WStringView source) {
    // Each call starts a new include budget. Existing entries stay, and a line whose key is
    // already there overwrites its value.
    ParseState state(source);
    ParseText(text, prefix, source, state);
}

void TextNode::ParseText(WStringView text, WStringView prefix, WStringView source, ParseState& state) {
    const WStringView where = source.empty() ? WStringView(u"(text)") : source;
    LineReader reader(text, source);
    TextLine line;
    WString key, value;
    while (reader.Next(line)) {
        // The format is 8-bit text: only the low byte of each character counts.
        for (char16_t& c : line.text)
            c = static_cast<char16_t>(c & 0xFF);
        // Only a semicolon in the first column makes a comment; one further along belongs to the
        // key or value.
        if (line.text.empty() || line.text[0] == u';') continue;
        SplitAtFirstBlank(line.text, key, value);
        if (state.includes && StringEqualsNoCase(key, "FILE")) {
            const WString path = WString(prefix) + value;
            // Data files come from anywhere: an include stays inside the mounted folders (the name
            // is checked as the file layer will read it, blanks around it dropped).
            IncludeBudget::Verdict verdict = IsSafeRelativePath(NormalizeFileName(value))
                                                 ? state.budget.Check(path, false)
                                                 : IncludeBudget::kUnsafeName;
            // Opened before the switch because the budget needs the file's size. A missing file
            // keeps the verdict kAllowed and is reported in that case below.
            std::unique_ptr<Stream> stream;
            if (verdict == IncludeBudget::kAllowed) {
                stream.reset(Files().Open(path));
                if (stream->IsOpen()) verdict = state.budget.Take(stream->GetSize());
            }
            switch (verdict) {
                case IncludeBudget::kAllowed:
                    if (!stream->IsOpen()) {
                        LogMessage("Script %s not found", path);
                    } else {
                        const WString included = ReadStreamText(*stream);
                        // The text is already in memory, so the file is closed before the
                        // recursion; nested includes then do not hold one open file per level.
                        stream.reset();
                        // Enter and Leave must stay paired around the nested parse: the budget
                        // tells a file that includes itself, and the nesting depth, from the paths
                        // entered and not yet left.
                        state.budget.Enter(path);
                        // The prefix is passed on unchanged, so names in an included file do not
                        // start from that file's folder. With prefix "data/", a line "FILE b.txt"
                        // inside data/sub/a.txt opens data/b.txt.
                        ParseText(included, prefix, path, state);
                        state.budget.Leave();
                    }
                    break;
                case IncludeBudget::kUnsafeName:
                    LogMessage("^1%s^7 line %d: %s is not a plain relative name; the include was skipped",
                               where, line.number, value);
                    break;
                case IncludeBudget::kOpenAlready:
                    LogMessage("^1%s^7 line %d: %s includes itself; the include was skipped", where,
                               line.number, path);
                    break;
                case IncludeBudget::kTooDeep:
                    LogMessage("^1%s^7 line %d: includes nested deeper than %d levels; %s was skipped", where,
                               line.number, kMaxIncludeDepth, path);
                    break;
                default:
                    LogMessage("^1%s^7 line %d: %s %s; the include was skipped", where, line.number, path,
                               IncludeBudget::Reason(verdict));
                    break;
            }
        }
        Set(key, value);
    }
}

// ---- lookups -----------------------------------------------------------------------------------

const TextValue* TextNode::FindIn(WStringView key, std::vector<const TextNode*>& visited) const {
    // A node reached over several links is searched once, which also ends the recursion should the
    // links form a ring. The node's own entry wins, then the links are followed depth first in the
    // order they were added.
    if (std::find(visited.begin(), visited.end(), this) != visited.end()) return nullptr;
    visited.push_back(this);
    auto it = entries_.find(key);
    if (it != entries_.end()) return &it->second;
    for (const TextNode* link : links_)
        if (link)
            if (const TextValue* v = link->FindIn(key, visited)) return v;
    return nullptr;
}

const TextValue* TextNode::FindValue(WStringView key) const {
    std::vector<const TextNode*> visited;
    return FindIn(key, visited);
}

TextValue* TextNode::FindValue(WStringView key) {
    // Linked nodes are held as non-const references, so the value found may be changed.
    return const_cast<TextValue*>(static_cast<const TextNode*>(this)->FindValue(key));
}

const TextValue& TextNode::Find(WStringView key) const {
    const TextValue* v = FindValue(key);
    return v ? *v : TextValue::Missing();
}

TextValue& TextNode::GetOrInsert(WStringView key) {
    // Looks only at the node's own entries. Setting a key that just a linked node holds adds an
    // entry here, which hides the linked one and leaves it unchanged.
    auto it = entries_.find(key);
    if (it == entries_.end()) it = entries_.emplace(WString(key), TextValue(WStringView(), true)).first;
    return it->second;
}

void TextNode::Set(WStringView key, WStringView text) {
    GetOrInsert(key).SetText(text);
}

bool TextNode::Remove(WStringView key) {
    // Linked nodes are not touched, so a key removed here may still be found through a link.
    auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    entries_.erase(it);
    return true;
}

// ---- links -------------------------------------------------------------------------------------

bool TextNode::Reaches(const TextNode* target) const {
    std::vector<const TextNode*> visited;
    std::vector<const TextNode*> pending{this};
    while (!pending.empty()) {
        const TextNode* n = pending.back();
        pending.pop_back();
        // The starting node itself counts as reached, which is how AddLink comes to refuse a link
        // from a node to itself.
        if (n == target) return true;
        if (std::find(visited.begin(), visited.end(), n) != visited.end()) continue;
        visited.push_back(n);
        for (const TextNode* link : n->links_)
            if (link) pending.push_back(link);
    }
    return false;
}

bool TextNode::AddLink(TextNode* node) {
    if (!node) return false;
    // If A already links to B, B.AddLink(A) finds B reachable from A and refuses, so links added
    // here form no ring.
    if (node->Reaches(this)) {
        LogMessage("^1TextNode^7: a link that would lead back to the node itself was refused");
        return false;
    }
    links_.push_back(node);
    return true;
}

void TextNode::RemoveLink(TextNode* node) {
    // AddLink does not look for duplicates and this drops only the first match, so a node linked
    // twice needs two removals.
    EraseFirstPointer(links_, node);
}

// ---- writing -----------------------------------------------------------------------------------

namespace {

bool HoldsLineBreakOrNul(WStringView text) {
    // The length is given explicitly because a view built from the bare literal would end at the
    // NUL and not search for it.
    return text.find_first_of(WStringView(u"\r\n\0", 3)) != WStringView::npos;
}

}  // namespace

std::string BuildVarsText(const TextNode& node, WStringView path) {
    std::string out;
    for (const auto& [key, value] : node.Entries()) {
        const WString& text = value.GetText();
        const char* fault = nullptr;
        // A faulty entry is logged and left out while the others are still written. Blanks are
        // refused in names only, as the first blank after the name starts the value: name "my key"
        // with value "5" would read as name "my" with value "key 5".
        if (HoldsLineBreakOrNul(key))
            fault = "its name holds a line break or NUL";
        else if (key.find(u' ') != WString::npos)
            fault = "its name holds a blank";
        else if (HoldsLineBreakOrNul(text))
            fault = "its value holds a line break or NUL";
        if (fault) {
            LogMessage("^1%s^7: the variable %s was not saved: %s",
                       path.empty() ? WStringView(u"(vars)") : path, key, fault);
            continue;
        }
        out += "VAR ";
        // Narrowing loses characters above 255: they are saved as '?'.
        out += ToNarrowString(key);
        out += ' ';
        out += ToNarrowString(text);
        out += "\r\n";
    }
    return out;
}

bool TextNode::SaveVars(WStringView path) const {
    std::string text = BuildVarsText(*this, path);
    // The result speaks for the file alone: entries that BuildVarsText left out do not make it
    // false.
    if (!WriteFileAtomically(path, text)) {
        LogMessage("^1%s^7 could not be written; the variables were not saved", path);
        return false;
    }
    return true;
}

WString TextNode::ToText() const {
    WString out;
    // Covers the node's own entries only, without following links, in the line form that ParseText
    // reads.
    for (const auto& [key, value] : entries_) {
        out += key;
        out += u' ';
        out += value.GetText();
        out += u"\r\n";
    }
    return out;
}

WString EscapeXmlAttribute(WStringView value) {
    WString out;
    out.reserve(value.size());
    // One pass over the input, so the ampersands of the references added here are not escaped a
    // second time.
    for (char16_t c : value) {
        switch (c) {
            case u'&':
                out += u"&amp;";
                break;
            case u'<':
                out += u"&lt;";
                break;
            case u'>':
                out += u"&gt;";
                break;
            case u'"':
                out += u"&quot;";
                break;
            // A reader turns literal tabs and line ends in attributes into blanks; references keep them.
            case u'\t':
                out += u"&#9;";
                break;
            case u'\n':
                out += u"&#10;";
                break;
            case u'\r':
                out += u"&#13;";
                break;
            default:
                // XML cannot carry the other control characters at all, not even as references.
                if (c >= 0x20) out += c;
                break;
        }
    }
    return out;
}

WString TextNode::ToAttributeString() const {
    WString out;
    for (const auto& [key, value] : entries_) {
        out += key;
        out += u"=\"";
        out += EscapeXmlAttribute(value.GetText());
        // Each pair ends with a blank, including the last, so the result can be followed directly
        // by more attributes.
        out += u"\" ";
    }
    return out;
}

// ---- the configuration store -------------------------------------------------------------------

TextNode& ConfigStore() {
    // Created on the first call, so code that runs during static initialisation can use it too.
    static TextNode store;
    return store;
}

namespace {

WString& OptionsFileName() {
    // Returned by reference so that SetOptionsFileName and SaveOptionsFile share one name; this
    // default applies until the setter is called.
    static WString name = u"Config.cfg";
    return name;
}

}  // namespace

bool SaveOptionsFile() {
    return ConfigStore().SaveVars(OptionsFileName());
}
void SetOptionsFileName(WStringView path) {
    // Changes the name only: nothing is loaded or written until the next SaveOptionsFile.
    OptionsFileName() = WString(path);
}

}  // namespace zr
