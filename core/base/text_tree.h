// Key/value text: one key and one value per line, read into a case-insensitive map with typed
// reads that fall back to defaults. Configuration scripts' variables, "Config.cfg", property files
// and the argument bags of menu messages all use it.
//
// Text format (see TextNode::Parse):
//   - lines as the shared line reader splits them (CR, LF or CR LF; at most 1,023 characters);
//   - empty lines and lines beginning with ';' are skipped;
//   - the first blank separates the key from the value; the value is everything after it, blanks
//     included; a line without a blank is a key with an empty value;
//   - "FILE name" (any case) includes prefix + name at that point, then stores FILE = name;
//   - a later line with the same key replaces the earlier value.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/base/include_budget.h"
#include "core/base/strings.h"

namespace zr {

class TextValue {
public:
    TextValue() = default;
    TextValue(WStringView text, bool present) : text_(text), present_(present) {}

    const WString& GetText() const { return text_; }
    void SetText(WStringView text) { text_.assign(text); }
    bool IsPresent() const { return present_; }

    // The text read as a number when the key is present (0 for an empty or non-numeric text),
    // else the default.
    int32_t GetInt(int32_t defaultValue) const;
    float GetFloat(float defaultValue) const;
    WString GetString(WStringView defaultValue) const;

    // Number reading from a character offset: leading white space and a sign allowed, 0 when no
    // number starts there. Independent of the C locale.
    static int32_t ToInt(WStringView text, int offset = 0);
    static float ToFloat(WStringView text, int offset = 0);

    // The one value that every failed lookup returns: empty and absent.
    static const TextValue& Missing();

private:
    WString text_;
    bool present_ = false;
};

class TextNode {
public:
    using EntryMap = std::map<WString, TextValue, LessNoCase>;

    // Longest chain of FILE includes (the outer text counts as level 0). The other bounds of a
    // load are IncludeBudget's.
    static constexpr int32_t kMaxIncludeDepth = IncludeBudget::kMaxDepth;

    TextNode() = default;
    // Copies share the linked nodes (they are not owned).
    TextNode(const TextNode&) = default;
    TextNode& operator=(const TextNode&) = default;

    // Parses the text into a fresh node and then replaces this node's entries and links with it.
    // source names the text in log messages and, when it is a file name, counts as already open,
    // so that a file that includes itself is caught at once.
    void Parse(WStringView text, WStringView prefix = WStringView(), WStringView source = WStringView());
    // Parse for text from outside that must not reach other files: a "FILE" line is an entry like
    // any other (nothing is included).
    void ParseWithoutIncludes(WStringView text, WStringView source = WStringView());
    // Reads the named file through the mounted file systems and parses it (prefix + name is
    // opened). False when the file is missing; the node is then left as it was.
    bool ParseFile(WStringView name, WStringView prefix = WStringView());
    // Adds the entries of the text to this node (later keys replace earlier ones); includes are
    // read with the prefix.
    void ParseLines(WStringView text, WStringView prefix = WStringView(), WStringView source = WStringView());

    // Lookups: the node's own entries, then each linked node in order, depth first. A node reached
    // twice (a cycle or a shared link) is searched once.
    const TextValue& Find(WStringView key) const;
    const TextValue* FindValue(WStringView key) const;
    TextValue* FindValue(WStringView key);
    bool HasKey(WStringView key) const { return FindValue(key) != nullptr; }

    // This node's own value of the key, inserted present and empty when missing.
    TextValue& GetOrInsert(WStringView key);
    void Set(WStringView key, WStringView text);
    bool Remove(WStringView key);
    void Clear() { entries_.clear(); }

    // The rule of every key/value line: the key is the text before the first blank, the value
    // everything after it (empty without a blank). The VAR command splits its argument the same way.
    static void SplitAtFirstBlank(WStringView line, WString& key, WString& value);

    const EntryMap& Entries() const { return entries_; }
    size_t Count() const { return entries_.size(); }

    // Writes "VAR key value" CR LF for every entry in key order, as 8-bit text, so that running the
    // file as a script restores every variable. The file is written to a temporary name and
    // renamed over the old one. An entry that could not be read back as it is (a key or value
    // holding CR, LF or NUL, or a key holding a blank) is left out with a log line. Returns false,
    // with a log line, when the file could not be written; the old file then stays as it was.
    bool SaveVars(WStringView path) const;
    // The entries in key order as "key value" CR LF: the text that Parse reads back.
    WString ToText() const;
    // The entries in key order as key="value" followed by one blank, the value escaped for XML.
    WString ToAttributeString() const;

    // Linked nodes are searched after the node's own entries. They are not owned. A link that
    // would make the node reachable from itself is refused with a log line.
    bool AddLink(TextNode* node);
    void RemoveLink(TextNode* node);
    void ClearLinks() { links_.clear(); }
    const std::vector<TextNode*>& Links() const { return links_; }

private:
    struct ParseState;
    void ParseText(WStringView text, WStringView prefix, WStringView source, ParseState& state);
    const TextValue* FindIn(WStringView key, std::vector<const TextNode*>& visited) const;
    bool Reaches(const TextNode* target) const;

    EntryMap entries_;
    std::vector<TextNode*> links_;
};

// The process-wide configuration variables: empty at start, never cleared. Built on first use.
TextNode& ConfigStore();
// Saves the configuration store to the options file ("Config.cfg"); a failed save is logged.
// Main thread only, like the options it saves.
bool SaveOptionsFile();
// The options file's name (tests point it elsewhere).
void SetOptionsFileName(WStringView path);

// The bytes that SaveVars writes for the node (without writing them); refused entries are logged,
// naming the path, and left out.
std::string BuildVarsText(const TextNode& node, WStringView path = WStringView());

// The value escaped for an XML attribute in double quotes.
WString EscapeXmlAttribute(WStringView value);

}  // namespace zr
