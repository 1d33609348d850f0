/*
 * Reads the scanner source and turns its terminals into a deterministic automaton over UTF-16
 * units. ReadScannerSource evaluates character sets at once but keeps expressions as text.
 * BuildScannerAutomaton parses these later into one shared nondeterministic automaton, divides the
 * characters into classes, and builds the deterministic states from sets of nondeterministic ones.
 * Conflicts between terminals show up in that last step, where a state holds the ends of more than
 * one. Character lists must be sorted and without duplicates before they are combined or compared.
 */
#include "tools/zrdata/grammar_scanner.h"

#include <algorithm>
#include <deque>
#include <set>

#include "tools/zrdata/text_source.h"

namespace zr::tools {

namespace {

using CharSet = std::vector<char16_t>;  // sorted, unique

// Folding comes first because it can disturb the order and make two units equal: with folding, A,
// a and b shrink to two entries. Sorting then brings equal units together, which unique needs.
void Normalise(CharSet& s, bool fold) {
    if (fold)
        for (char16_t& c : s)
            c = FoldCase(c);
    std::sort(s.begin(), s.end());
    s.erase(std::unique(s.begin(), s.end()), s.end());
}

// Removes spaces and tabs at both ends; a text of nothing else gives an empty string.
std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return std::string();
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// A cursor over one definition's right-hand side.
class Cursor {
public:
    // Works on UTF-16 units, the alphabet of the automaton, so a character outside the basic plane
    // counts as two.
    explicit Cursor(const std::string& text) : s_(FromUtf8(text)) {}

    void SkipBlanks() {
        while (pos_ < s_.size() && (s_[pos_] == u' ' || s_[pos_] == u'\t'))
            ++pos_;
    }
    bool AtEnd() {
        SkipBlanks();
        return pos_ >= s_.size();
    }
    // Skips blanks first, so blanks between tokens carry no meaning. Gives u'\0' at the end of the
    // text, which Sequence uses as its stop sign. Bracket and Quoted read their content directly
    // instead, because a blank there is a character.
    char16_t Peek() {
        SkipBlanks();
        return pos_ < s_.size() ? s_[pos_] : u'\0';
    }
    // Blanks before the next unit are skipped even when it is not c.
    bool Take(char16_t c) {
        if (Peek() != c) return false;
        ++pos_;
        return true;
    }

    // The unit after a backslash.
    bool Escape(char16_t* out, std::string* error) {
        // The caller has already consumed the backslash, so pos_ stands on the unit after it.
        if (pos_ >= s_.size()) return Bad("a backslash at the end", error);
        const char16_t c = s_[pos_++];
        auto hex = [&](int digits) {
            // Checking the length up front keeps the loop inside the text. The digit count is
            // fixed: \x41 gives 4, then 4 * 16 + 1 = 65, which is 'A', and a further digit is an
            // ordinary character.
            if (pos_ + static_cast<size_t>(digits) > s_.size()) return Bad("a short \\x or \\u escape", error);
            uint32_t v = 0;
            for (int i = 0; i < digits; ++i) {
                const char16_t h = s_[pos_++];
                v <<= 4;
                if (h >= u'0' && h <= u'9') v |= h - u'0';
                else if (h >= u'a' && h <= u'f') v |= h - u'a' + 10;
                else if (h >= u'A' && h <= u'F') v |= h - u'A' + 10;
                else return Bad("a bad hexadecimal digit", error);
            }
            *out = static_cast<char16_t>(v);
            return true;
        };
        switch (c) {
            case u't': *out = u'\t'; return true;
            case u'n': *out = u'\n'; return true;
            case u'r': *out = u'\r'; return true;
            case u'f': *out = u'\f'; return true;
            case u'v': *out = u'\v'; return true;
            case u'x': return hex(2);
            case u'u': return hex(4);
            // Characters with a meaning inside [ ] or ' ' stand for themselves after a backslash.
            case u'\\': case u']': case u'[': case u'-': case u'\'': case u'^':
                *out = c;
                return true;
            default:
                return Bad("an unknown escape", error);
        }
    }

    // [a-z...]
    bool Bracket(CharSet* out, std::string* error) {
        if (!Take(u'[')) return Bad("a set must start with [", error);
        for (;;) {
            if (pos_ >= s_.size()) return Bad("a set without its ]", error);
            char16_t c = s_[pos_++];
            // Tested before the escape is read, so \] adds a bracket to the set instead of closing
            // it.
            if (c == u']') break;
            if (c == u'\\' && !Escape(&c, error)) return false;
            char16_t last = c;
            // A '-' makes a range only when something other than ] follows it. [a-c] gives a, b
            // and c, while [a-] gives a and '-'. Both ends of a range may be escapes.
            if (pos_ + 1 < s_.size() && s_[pos_] == u'-' && s_[pos_ + 1] != u']') {
                ++pos_;
                last = s_[pos_++];
                if (last == u'\\' && !Escape(&last, error)) return false;
                if (last < c) return Bad("a range that runs backwards", error);
            }
            // The counter is wider than char16_t, so a range up to 0xFFFF ends; a 16-bit counter
            // would wrap to 0 and never pass last.
            for (uint32_t u = c; u <= last; ++u)
                out->push_back(static_cast<char16_t>(u));
        }
        if (out->empty()) return Bad("an empty set", error);
        return true;
    }

    // 'text'
    bool Quoted(WString* out, std::string* error) {
        if (!Take(u'\'')) return Bad("a literal must start with '", error);
        for (;;) {
            if (pos_ >= s_.size()) return Bad("a literal without its closing '", error);
            char16_t c = s_[pos_++];
            // As in Bracket, the closing quote is tested before the escape, so \' becomes part of
            // the text.
            if (c == u'\'') break;
            if (c == u'\\' && !Escape(&c, error)) return false;
            out->push_back(c);
        }
        if (out->empty()) return Bad("an empty literal", error);
        return true;
    }

    // {Name}
    bool Name(std::string* out, std::string* error) {
        if (!Take(u'{')) return Bad("a set name must start with {", error);
        size_t end = s_.find(u'}', pos_);
        if (end == WString::npos) return Bad("a set name without its }", error);
        *out = ToUtf8(WStringView(s_).substr(pos_, end - pos_));
        pos_ = end + 1;
        return true;
    }

    // One term of a set: [..], {Set} or 'chars'.
    bool SetTerm(const std::map<std::string, CharSet>& sets, CharSet* out, std::string* error) {
        const char16_t c = Peek();
        if (c == u'[') return Bracket(out, error);
        if (c == u'\'') {
            WString text;
            if (!Quoted(&text, error)) return false;
            // Here a quoted text is a set and not a sequence: 'abc' means any one of the three
            // characters.
            out->assign(text.begin(), text.end());
            return true;
        }
        if (c == u'{') {
            std::string name;
            if (!Name(&name, error)) return false;
            auto it = sets.find(name);
            if (it == sets.end()) return Bad("unknown set {" + name + "}", error);
            *out = it->second;
            return true;
        }
        return Bad("a set, a {name} or a 'literal' expected", error);
    }

    // Stores the message and returns false, so a caller can fail in one return statement. The file
    // and line are added further up, where they are known.
    static bool Bad(const std::string& why, std::string* error) {
        *error = why;
        return false;
    }

private:
    WString s_;
    size_t pos_ = 0;
};

// Evaluates terms strictly from left to right, without precedence: [a-e] - [b-c] + 'b' goes from
// a, d, e to a, b, d, e. An empty result is refused, as an edge without characters could not be
// followed.
bool ReadSet(const std::string& text, const std::map<std::string, CharSet>& sets, CharSet* out, std::string* error) {
    Cursor c(text);
    if (!c.SetTerm(sets, out, error)) return false;
    // The set operations below need both sides sorted. Case is not folded yet; Atom does that when
    // an expression uses the set.
    Normalise(*out, false);
    while (!c.AtEnd()) {
        const bool add = c.Take(u'+');
        if (!add && !c.Take(u'-')) return Cursor::Bad("+ or - expected between the terms of a set", error);
        CharSet term;
        if (!c.SetTerm(sets, &term, error)) return false;
        Normalise(term, false);
        // The set operations may not write into a range they are reading, so the result goes into
        // a separate list.
        CharSet result;
        if (add)
            std::set_union(out->begin(), out->end(), term.begin(), term.end(), std::back_inserter(result));
        else
            std::set_difference(out->begin(), out->end(), term.begin(), term.end(), std::back_inserter(result));
        *out = std::move(result);
    }
    if (out->empty()) return Cursor::Bad("the set is empty", error);
    return true;
}

// ---- the automaton -------------------------------------------------------------------------------

struct Nfa {
    // One state of the nondeterministic automaton. accept is a position in the terminals given to
    // BuildScannerAutomaton, not a symbol index, and -1 means that no terminal ends here.
    struct State {
        std::vector<int32_t> epsilon;
        std::vector<std::pair<int32_t, int32_t>> edges;  // (set, target)
        int32_t accept = -1;                             // terminal index
    };
    std::vector<State> states;
    std::vector<CharSet> sets;

    // Gives an index, because the vector may move its elements when it grows and a reference to a
    // state would not survive the next call.
    int32_t New() {
        states.emplace_back();
        return static_cast<int32_t>(states.size() - 1);
    }
    void Epsilon(int32_t a, int32_t b) { states[static_cast<size_t>(a)].epsilon.push_back(b); }
    // Each edge gets its own entry in sets, even when an equal one exists. Equal sets do no harm,
    // since the character classes computed later treat them alike.
    void Edge(int32_t a, CharSet set, int32_t b) {
        sets.push_back(std::move(set));
        states[static_cast<size_t>(a)].edges.emplace_back(static_cast<int32_t>(sets.size() - 1), b);
    }
};

// A piece of the automaton with one entrance and one exit. Fragments are joined by epsilon edges
// from the exit of one to the entrance of the next.
struct Fragment {
    int32_t start = 0;
    int32_t end = 0;
};

// Parses an expression by recursive descent and adds its states to the shared automaton.
// Alternatives calls Sequence for the parts between '|', Sequence calls Postfix for its items, and
// Postfix calls Atom, which goes back to Alternatives for a group in parentheses. So repetition
// binds tighter than sequence, and sequence tighter than '|'.
class RegexBuilder {
public:
    RegexBuilder(Nfa& nfa, const ScannerSource& source, bool fold) : nfa_(nfa), source_(source), fold_(fold) {}

    // Builds a chain with one edge per unit, so "if" takes three states and two edges. An empty
    // text would give a fragment that matches nothing at all, so callers must refuse it
    // beforehand.
    bool Literal(const WString& text, Fragment* out) {
        out->start = out->end = nfa_.New();
        for (char16_t c : text) {
            CharSet s{c};
            Normalise(s, fold_);
            const int32_t next = nfa_.New();
            nfa_.Edge(out->end, s, next);
            out->end = next;
        }
        return true;
    }

    // cursor_ points to a local, so the parsing methods work only while this call runs. Resetting
    // depth_ matters because an expression that failed leaves it raised. The end test catches
    // leftovers such as a ')' without its '('.
    bool Expression(const std::string& text, Fragment* out, std::string* error) {
        Cursor c(text);
        cursor_ = &c;
        depth_ = 0;
        if (!Alternatives(out, error)) return false;
        if (!c.AtEnd()) return Cursor::Bad("unexpected text in the expression", error);
        return true;
    }

private:
    bool Alternatives(Fragment* out, std::string* error) {
        // Bounds the recursion, which goes one level deeper with each open parenthesis. The
        // expression itself is level 1, so 99 nested groups pass and the 100th is refused.
        if (++depth_ > 100) return Cursor::Bad("the expression nests too deeply", error);
        Fragment first;
        if (!Sequence(&first, error)) return false;
        // Without a '|' the single sequence is passed on as it is, which saves two states and
        // their epsilon edges.
        if (cursor_->Peek() != u'|') {
            *out = first;
            --depth_;
            return true;
        }
        out->start = nfa_.New();
        out->end = nfa_.New();
        nfa_.Epsilon(out->start, first.start);
        nfa_.Epsilon(first.end, out->end);
        while (cursor_->Take(u'|')) {
            Fragment next;
            if (!Sequence(&next, error)) return false;
            nfa_.Epsilon(out->start, next.start);
            nfa_.Epsilon(next.end, out->end);
        }
        --depth_;
        return true;
    }

    bool Sequence(Fragment* out, std::string* error) {
        bool any = false;
        for (;;) {
            const char16_t c = cursor_->Peek();
            // The end of the text, a '|' and a ')' end the sequence without being consumed, so the
            // caller decides whether they are allowed there.
            if (c == u'\0' || c == u'|' || c == u')') break;
            Fragment f;
            if (!Postfix(&f, error)) return false;
            if (!any) {
                *out = f;
            } else {
                nfa_.Epsilon(out->end, f.start);
                out->end = f.end;
            }
            any = true;
        }
        // Also refuses a missing alternative: in 'a'| the second call meets the end of the text at
        // once and finds no item. An optional part has to be written with ? instead.
        if (!any) return Cursor::Bad("an empty expression", error);
        return true;
    }

    bool Postfix(Fragment* out, std::string* error) {
        if (!Atom(out, error)) return false;
        // The loop allows several operators in a row, each wrapping the result so far. Every round
        // makes a new start and end, so the edges that skip or repeat stay inside and cannot
        // affect the neighbouring items.
        for (;;) {
            const char16_t c = cursor_->Peek();
            if (c != u'*' && c != u'+' && c != u'?') return true;
            cursor_->Take(c);
            Fragment f;
            f.start = nfa_.New();
            f.end = nfa_.New();
            nfa_.Epsilon(f.start, out->start);
            nfa_.Epsilon(out->end, f.end);
            // The two tests sort out the three operators: '*' gets both the skip and the way back,
            // '+' just the way back, and '?' just the skip.
            if (c != u'+') nfa_.Epsilon(f.start, f.end);    // * and ?: none at all
            if (c != u'?') nfa_.Epsilon(out->end, out->start);  // * and +: again
            *out = f;
        }
    }

    bool Atom(Fragment* out, std::string* error) {
        const char16_t c = cursor_->Peek();
        if (c == u'(') {
            cursor_->Take(u'(');
            if (!Alternatives(out, error)) return false;
            if (!cursor_->Take(u')')) return Cursor::Bad("a ( without its )", error);
            return true;
        }
        if (c == u'\'') {
            WString text;
            if (!cursor_->Quoted(&text, error)) return false;
            // In an expression a quoted text is a sequence of characters, so it is handled here
            // before SetTerm could read it as a set.
            return Literal(text, out);
        }
        CharSet set;
        if (!cursor_->SetTerm(source_.sets, &set, error)) return false;
        // Folding after the set is complete means every spelling of a letter in it ends up as the
        // same unit. Literal folds the same way, so both kinds of edge use one alphabet.
        Normalise(set, fold_);
        out->start = nfa_.New();
        out->end = nfa_.New();
        // The whole set is one edge, whatever its size, so a large set costs no more states than a
        // single character.
        nfa_.Edge(out->start, std::move(set), out->end);
        return true;
    }

    Nfa& nfa_;
    const ScannerSource& source_;
    bool fold_;
    Cursor* cursor_ = nullptr;
    int depth_ = 0;
};

// Adds all states reachable by epsilon edges alone. seen keeps a state from being added twice,
// which also ends the walk on the loops that '*' and '+' create. The result is sorted because it
// serves as a map key, and the same states must give the same key.
std::vector<int32_t> Closure(const Nfa& nfa, std::vector<int32_t> states) {
    std::vector<bool> seen(nfa.states.size(), false);
    std::vector<int32_t> work = states;
    for (int32_t s : states)
        seen[static_cast<size_t>(s)] = true;
    while (!work.empty()) {
        const int32_t s = work.back();
        work.pop_back();
        for (int32_t t : nfa.states[static_cast<size_t>(s)].epsilon)
            if (!seen[static_cast<size_t>(t)]) {
                seen[static_cast<size_t>(t)] = true;
                states.push_back(t);
                work.push_back(t);
            }
    }
    std::sort(states.begin(), states.end());
    return states;
}

// Used for the example texts in messages, where a raw line break or control character would spoil
// the output.
std::string Printable(const WString& text) {
    std::string out;
    for (char16_t c : text) {
        if (c >= 0x20 && c < 0x7F) out.push_back(static_cast<char>(c));
        else if (c == u'\n') out += "\\n";
        else if (c == u'\t') out += "\\t";
        else out += "\\u" + std::to_string(static_cast<int>(c));
    }
    return out;
}

}  // namespace

// Sorts each definition by the shape of its left side: "Name" in quotes is a parameter, {Name} a
// character set, and a bare name a terminal. Stops at the first problem, leaving in out what was
// read up to there.
bool ReadScannerSource(const std::string& file, const std::string& text, ScannerSource* out, std::string* error) {
    *out = ScannerSource();
    std::map<std::string, bool> seenTerminals;
    for (const Line& line : SplitLines(text)) {
        const std::string raw = Trim(line.raw);
        if (raw.empty() || raw.compare(0, 2, "//") == 0) continue;
        const std::string where = file + ":" + std::to_string(line.number) + ": ";
        // The first '=' divides the line, so the right side may contain more of them: Assign = '='
        // defines Assign as '='.
        const size_t eq = raw.find('=');
        if (eq == std::string::npos) {
            *error = where + "a definition needs '='";
            return false;
        }
        const std::string left = Trim(raw.substr(0, eq));
        const std::string right = Trim(raw.substr(eq + 1));
        std::string why;
        if (left.size() >= 2 && left.front() == '"' && left.back() == '"') {
            const std::string name = left.substr(1, left.size() - 2);
            static const char* const kKnown[] = {"Name", "Version", "Author", "About", "Case Sensitive"};
            if (std::find_if(std::begin(kKnown), std::end(kKnown), [&](const char* k) { return name == k; }) ==
                std::end(kKnown)) {
                *error = where + "unknown parameter \"" + name + "\"";
                return false;
            }
            if (name == "Case Sensitive") {
                if (CompareNarrowNoCase(right, "True") == 0) out->caseSensitive = true;
                else if (CompareNarrowNoCase(right, "False") == 0) out->caseSensitive = false;
                else {
                    *error = where + "\"Case Sensitive\" is True or False";
                    return false;
                }
            }
            // A parameter given again replaces the earlier value, unlike sets and terminals, where
            // a second definition is an error.
            out->parameters[name] = right;
        } else if (left.size() >= 2 && left.front() == '{' && left.back() == '}') {
            const std::string name = left.substr(1, left.size() - 2);
            if (name.empty() || out->sets.count(name)) {
                *error = where + "the set {" + name + "} is defined twice or has no name";
                return false;
            }
            CharSet set;
            // Evaluated at once against the sets read so far, so a set can use only those defined
            // above it and cannot refer to itself. Terminals keep their text until the whole
            // source is read and may use a set from anywhere in it.
            if (!ReadSet(right, out->sets, &set, &why)) {
                *error = where + why;
                return false;
            }
            out->sets[name] = std::move(set);
        } else {
            // Blanks are allowed inside a name, which "Comment Line" and the like depend on.
            const bool named = !left.empty() && std::all_of(left.begin(), left.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                       c == ' ';
            });
            if (!named) {
                *error = where + "\"" + left + "\" is not a terminal's name";
                return false;
            }
            if (seenTerminals[left]) {
                *error = where + left + " is defined twice";
                return false;
            }
            seenTerminals[left] = true;
            if (right.empty()) {
                *error = where + left + " has no expression";
                return false;
            }
            // The line number stays with the expression, because its syntax is not checked until
            // BuildScannerAutomaton parses it.
            out->terminals.push_back({left, right, line.number});
        }
    }
    return true;
}

// Builds one automaton that recognises all terminals at once, with state 0 as its start. Besides
// syntax errors it refuses a terminal that matches the empty text, and two terminals that match
// the same text when no rule picks one of them.
bool BuildScannerAutomaton(const std::string& file, const ScannerSource& source,
                           const std::vector<ScannerTerminal>& terminals, ScannerAutomaton* out, std::string* error) {
    *out = ScannerAutomaton();
    // With folding on, edges carry folded units only, so text must be folded in the same way
    // before it is matched against them.
    const bool fold = !source.caseSensitive;
    Nfa nfa;
    const int32_t start = nfa.New();
    RegexBuilder builder(nfa, source, fold);
    for (size_t i = 0; i < terminals.size(); ++i) {
        const ScannerTerminal& t = terminals[i];
        const std::string where = file + ":" + std::to_string(t.line) + ": ";
        Fragment f;
        std::string why;
        if (t.literal) {
            const WString text = FromUtf8(t.text);
            if (text.empty()) {
                *error = where + "the literal terminal \"" + t.name + "\" is empty";
                return false;
            }
            builder.Literal(text, &f);
        } else if (!builder.Expression(t.text, &f, &why)) {
            *error = where + t.name + ": " + why;
            return false;
        }
        // Every terminal hangs off the common start state, which makes them run side by side.
        // Fragments share no states, so each end state can record its own terminal.
        nfa.Epsilon(start, f.start);
        nfa.states[static_cast<size_t>(f.end)].accept = static_cast<int32_t>(i);
    }

    // Characters with the same membership in every set of the NFA behave alike: one class each.
    std::map<char16_t, std::vector<int32_t>> membership;
    // Sets are visited in rising order, so each list is sorted and equal memberships compare
    // equal. With set 0 = i, set 1 = f and set 2 = [a-z], i belongs to 0 and 2, f to 1 and 2, and
    // the other letters to 2 alone.
    for (size_t s = 0; s < nfa.sets.size(); ++s)
        for (char16_t c : nfa.sets[s])
            membership[c].push_back(static_cast<int32_t>(s));
    std::map<std::vector<int32_t>, int32_t> classOf;
    std::vector<CharSet> classChars;
    std::vector<std::vector<int32_t>> setClasses(nfa.sets.size());
    // The map runs through characters in rising order, so numbering is repeatable and each class
    // stays sorted. In the example above, a opens class 0, f class 1 and i class 2, and [a-z] is
    // made up of all three. The construction below then follows 3 classes instead of 26 letters.
    for (const auto& [c, sets] : membership) {
        auto it = classOf.find(sets);
        if (it == classOf.end()) {
            it = classOf.emplace(sets, static_cast<int32_t>(classChars.size())).first;
            classChars.emplace_back();
            for (int32_t s : sets)
                setClasses[static_cast<size_t>(s)].push_back(it->second);
        }
        classChars[static_cast<size_t>(it->second)].push_back(c);
    }

    // Subset construction, states numbered in the order found.
    std::map<std::vector<int32_t>, int32_t> dfaOf;
    std::vector<std::vector<int32_t>> dfaSets;
    std::vector<std::pair<int32_t, int32_t>> parent;  // (state, class) it was first reached by
    std::vector<std::vector<std::pair<int32_t, int32_t>>> classEdges;  // (class, target)
    // Returns the number of a known set of states or registers a new one. dfaSets, parent and
    // classEdges grow together, so one number indexes all three.
    auto add = [&](std::vector<int32_t> set, int32_t from, int32_t viaClass) {
        auto it = dfaOf.find(set);
        if (it != dfaOf.end()) return it->second;
        const int32_t id = static_cast<int32_t>(dfaSets.size());
        dfaOf.emplace(set, id);
        dfaSets.push_back(std::move(set));
        parent.emplace_back(from, viaClass);
        classEdges.emplace_back();
        return id;
    };
    // The start becomes state 0. Its parent of -1 is where example stops walking back.
    add(Closure(nfa, {start}), -1, -1);
    // add appends to dfaSets during the loop, so the size is read again each time and the loop
    // ends when no new set turns up. States are handled in the order found, so each is first
    // reached by a shortest text.
    for (size_t d = 0; d < dfaSets.size(); ++d) {
        // Collects, for each character class, the states reached from any member of this set. The
        // lists hold no duplicates, because each edge was built with a target state of its own.
        std::map<int32_t, std::vector<int32_t>> moves;
        for (int32_t s : dfaSets[d])
            for (const auto& [set, target] : nfa.states[static_cast<size_t>(s)].edges)
                for (int32_t k : setClasses[static_cast<size_t>(set)])
                    moves[k].push_back(target);
        for (auto& [k, targets] : moves) {
            // The target is worked out in its own statement because add may grow classEdges and
            // move its elements; classEdges[d] must be looked up afterwards.
            const int32_t to = add(Closure(nfa, targets), static_cast<int32_t>(d), k);
            classEdges[d].emplace_back(k, to);
        }
        // State numbers end up in 16-bit signed fields of the tables. Testing inside the loop
        // stops an expression whose states multiply before it uses much memory.
        if (dfaSets.size() > 0x7FFF) {
            *error = file + ": the scanner needs more than 32767 states";
            return false;
        }
    }
    // Builds a shortest text that leads to state d by following the parents back to the start and
    // putting the lowest character of each class in front. It lets a conflict message show a
    // concrete input.
    auto example = [&](size_t d) {
        WString text;
        for (int32_t s = static_cast<int32_t>(d); parent[static_cast<size_t>(s)].first >= 0;
             s = parent[static_cast<size_t>(s)].first)
            text.insert(text.begin(), classChars[static_cast<size_t>(parent[static_cast<size_t>(s)].second)].front());
        return "\"" + Printable(text) + "\"";
    };

    std::map<WString, int32_t> setIndex;
    out->states.resize(dfaSets.size());
    for (size_t d = 0; d < dfaSets.size(); ++d) {
        // What the state accepts.
        std::vector<int32_t> accepted;
        for (int32_t s : dfaSets[d])
            if (nfa.states[static_cast<size_t>(s)].accept >= 0) accepted.push_back(nfa.states[static_cast<size_t>(s)].accept);
        if (!accepted.empty()) {
            // The start state accepts when a terminal can match nothing, as 'a'* does. Such a
            // token would consume no input, so the scanner could not move on.
            if (d == 0) {
                const ScannerTerminal& t = terminals[static_cast<size_t>(accepted.front())];
                *error = file + ":" + std::to_string(t.line) + ": " + t.name + " matches the empty text";
                return false;
            }
            // A literal wins over named terminals, which is how keywords work: after "if" both the
            // literal "if" and a name such as [a-z]+ may end, and the literal is taken. After
            // "ifx" just the name is left. Two literals in one state are an error, for example
            // "If" and "if" with folding on.
            std::vector<int32_t> literals, named;
            for (int32_t a : accepted)
                (terminals[static_cast<size_t>(a)].literal ? literals : named).push_back(a);
            int32_t winner = -1;
            if (literals.size() == 1) {
                winner = literals.front();
            } else if (literals.size() > 1) {
                *error = file + ": the literals \"" + terminals[static_cast<size_t>(literals[0])].name + "\" and \"" +
                         terminals[static_cast<size_t>(literals[1])].name + "\" are the same text " + example(d);
                return false;
            } else if (named.size() == 1) {
                winner = named.front();
            } else {
                // Reached when no literal decides and at least two named terminals end here. The
                // order of the definitions gives no priority, so the source has to be made
                // unambiguous.
                const ScannerTerminal& a = terminals[static_cast<size_t>(named[0])];
                const ScannerTerminal& b = terminals[static_cast<size_t>(named[1])];
                *error = file + ":" + std::to_string(b.line) + ": " + a.name + " and " + b.name + " both match " +
                         example(d);
                return false;
            }
            out->states[d].acceptSymbol = terminals[static_cast<size_t>(winner)].symbol;
        }
        // The edges: the classes that go to one target make one character set.
        std::map<int32_t, CharSet> byTarget;
        // If all three classes of the example lead to the same state, they join again into the
        // single set [a-z].
        for (const auto& [k, to] : classEdges[d]) {
            CharSet& chars = byTarget[to];
            chars.insert(chars.end(), classChars[static_cast<size_t>(k)].begin(),
                         classChars[static_cast<size_t>(k)].end());
        }
        std::vector<std::pair<CharSet, int32_t>> edges;
        for (auto& [to, chars] : byTarget) {
            // Classes are appended whole, one after another, so their characters can interleave.
            // Sorting gives equal sets the same text, which the lookup in setIndex depends on.
            std::sort(chars.begin(), chars.end());
            edges.emplace_back(std::move(chars), to);
        }
        // A class leads to one target, so the sets of a state do not overlap and their first
        // characters differ. Sorting by them therefore gives one definite order.
        std::sort(edges.begin(), edges.end(), [](const auto& a, const auto& b) { return a.first.front() < b.first.front(); });
        for (auto& [chars, to] : edges) {
            WString text(chars.begin(), chars.end());
            // States often share character sets, so an equal set is stored once and referred to by
            // its index.
            auto it = setIndex.find(text);
            if (it == setIndex.end()) {
                it = setIndex.emplace(text, static_cast<int32_t>(out->charSets.size())).first;
                out->charSets.push_back(text);
            }
            out->states[d].edges.emplace_back(it->second, to);
        }
    }
    // Set indexes go into 16-bit signed fields as well, so the count has the same limit as the
    // states.
    if (out->charSets.size() > 0x7FFF) {
        *error = file + ": the scanner needs more than 32767 character sets";
        return false;
    }
    return true;
}

}  // namespace zr::tools
