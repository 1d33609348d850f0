/*
 * Compiles script sources into classes of machine instructions and puts the linked result into a
 * scheduler. ScriptManager loads the grammar, then takes each source through scanner and parser to
 * a tree, from which ScriptCodeGenerator makes one ScriptClass per class declaration it finds. In
 * ClassGenerator, Fields has to run before Method, because names are looked up among the shared
 * fields it collects. Expressions return the operand that holds their value, and statements append
 * instructions to the current code buffer. An error marks the class as failed and compiling goes
 * on. Locals and temporaries share one stack of frame slots, given back by mark.
 */
#include "script/script_compiler.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "core/base/file_system.h"
#include "core/base/format.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "core/objects/identifiers.h"
#include "script/grammar_parser.h"
#include "script/grammar_tables.h"
#include "script/script_link.h"
#include "script/script_scheduler.h"
#include "script/script_vm.h"

namespace zr {

// The name is folded before it is hashed, so spellings that fold to the same text get the same
// number. Method stores it for the declaration and Call puts it into the instruction, so both have
// to use this function.
uint32_t ScriptNameHash(WStringView name) {
    return HashWideString(FoldedCopy(name));
}

namespace {

// Fills the operand places an instruction does not use, and is what the expression methods return
// when a name or construct cannot be compiled.
constexpr ScriptOperand kNoOperand{0, kOperandNone};
constexpr ScriptOperand kMachine{0, kOperandMachine};
constexpr ScriptOperand kProgramCounter{0, kOperandProgramCounter};

// The cast is unchecked: s must not be a token, so callers test IsToken() first.
const ParseReduction& AsReduction(const ParseSymbol& s) {
    return static_cast<const ParseReduction&>(s);
}

bool IsTokenText(const ParseSymbol& s, WStringView text) {
    return s.IsToken() && static_cast<const ParseToken&>(s).text == text;
}

// The text of the first Identifier token directly under s (or of s itself).
WString IdentifierOf(const ParseSymbol& s) {
    // Only direct children are searched. Without an Identifier among them the result is an empty
    // name, not an error.
    if (s.IsToken()) return static_cast<const ParseToken&>(s).text;
    for (const auto& c : AsReduction(s).children)
        if (c->IsToken() && c->Is(u"Identifier")) return static_cast<const ParseToken&>(*c).text;
    return WString();
}

// The first token of s (s itself when it is one): where the construct starts in the source.
const ParseSymbol& FirstToken(const ParseSymbol& s) {
    const ParseSymbol* p = &s;
    // Follows the leftmost children. An empty reduction on that path ends the walk, so the result
    // need not be a token; callers use only its line and column.
    while (!p->IsToken() && !AsReduction(*p).children.empty())
        p = AsReduction(*p).children.front().get();
    return *p;
}

// Gives the first direct child of that name, token or reduction, or null. Callers that need a
// reduction have to test for one.
const ParseSymbol* ChildNamed(const ParseReduction& r, WStringView name) {
    for (const auto& c : r.children)
        if (c->Is(name)) return c.get();
    return nullptr;
}

// Every node named `name` under r, not looking inside nodes named in `stops` (nor inside those
// found).
void Collect(const ParseReduction& r, WStringView name, std::initializer_list<const char16_t*> stops,
             std::vector<const ParseReduction*>& out) {
    // The stops keep the members of a nested class out of the outer class's lists.
    ForEachFlattenedChild(r, [&](const ParseSymbol& c) {
        if (c.IsToken()) return;
        if (c.Is(name)) {
            out.push_back(&AsReduction(c));
            return;
        }
        for (const char16_t* s : stops)
            if (c.Is(s)) return;
        Collect(AsReduction(c), name, stops, out);
    });
}

bool IsBinary(const ParseSymbol& s) {
    for (const char16_t* n : {u"AdditiveExpression", u"MultiplicativeExpression", u"RelationalExpression",
                              u"EqualityExpression", u"ConditionalAndExpression", u"ConditionalOrExpression"})
        if (s.Is(n)) return true;
    return false;
}

// Binaries whose result is 0 or 1 already.
bool IsTruthValued(const ParseSymbol& s) {
    // The kinds of IsBinary without the additive and multiplicative ones. Condition uses this to
    // leave out a comparison with 0.
    for (const char16_t* n : {u"RelationalExpression", u"EqualityExpression", u"ConditionalAndExpression",
                              u"ConditionalOrExpression"})
        if (s.Is(n)) return true;
    return false;
}

int32_t BinaryOpcode(WStringView op) {
    static const struct {
        const char16_t* text;
        int32_t opcode;
    } kOps[] = {{u"+", OC_ADD},   {u"-", OC_SUB},  {u"*", OC_MUL},          {u"/", OC_DIV},
                {u">", OC_GREATER}, {u">=", OC_GREATEREQUAL}, {u"==", OC_EQUAL}, {u"<=", OC_LESSEQUAL},
                {u"<", OC_LESS},  {u"!=", OC_NOTEQUAL}, {u"||", OC_OR},    {u"&&", OC_AND}};
    for (const auto& o : kOps)
        if (op == o.text) return o.opcode;
    // Any text missing from the table gives OC_MOD, which is how % is handled. A new operator
    // needs its own line in the table, or it compiles as OC_MOD too.
    return OC_MOD;
}

// These nodes are compiled by Assignment, as statements. Value has no case for them, so one inside
// an expression is reported as an error.
bool IsAssignmentFamily(const ParseSymbol& s) {
    for (const char16_t* n : {u"Assignment", u"PreIncrementExpression", u"PreDecrementExpression",
                              u"PostIncrementExpression", u"PostDecrementExpression"})
        if (s.Is(n)) return true;
    return false;
}

// Generates the code of one class into the ScriptClass it is given, which has to outlive it.
// Constants and shared fields last for the whole class, while function_, code_, scope_ and frame_
// belong to the method being compiled.
class ClassGenerator {
public:
    ClassGenerator(WStringView path, ScriptClass& cls) : path_(path), class_(cls) {}

    // Numbers shared fields in source order and counts instance fields apart from them. For Shared
    // a, b, Shared c the shared slots are 0 for a and 1 for c, and b only raises the instance
    // count.
    void Fields(const ParseReduction& body) {
        std::vector<const ParseReduction*> fields;
        Collect(body, u"FieldDeclaration", {u"MethodDeclaration", u"ClassDeclaration"}, fields);
        for (const ParseReduction* f : fields) {
            ScriptVariable v;
            // The modifier may be a bare token or a reduction around one. Without any the text
            // stays empty and the field counts as an instance field.
            if (const ParseSymbol* m = ChildNamed(*f, u"Modifier"))
                v.modifier = m->IsToken() ? static_cast<const ParseToken*>(m)->text : FirstTokenText(AsReduction(*m));
            if (const ParseSymbol* t = ChildNamed(*f, u"SimpleName")) v.type = IdentifierOf(*t);
            if (const ParseSymbol* n = ChildNamed(*f, u"VariableDeclaratorId")) v.name = IdentifierOf(*n);
            if (WideEqualsNoCase(v.modifier, u"Shared")) {
                v.kind = kOperandShared;
                v.slot = static_cast<int32_t>(shared_.size());
                shared_.push_back(v);
                class_.sharedSlots.emplace(v.name, v.slot);
            } else {
                v.kind = kOperandInstanceField;
                v.slot = class_.instanceFieldCount++;
            }
        }
        class_.sharedCount = static_cast<int32_t>(shared_.size());
    }

    // Takes name, return type and parameters from the header, compiles the body into the local f
    // and moves f into the class at the end. Without a usable header the function is still added,
    // with an empty name.
    void Method(const ParseReduction& decl) {
        ScriptFunction f;
        const ParseReduction* header = nullptr;
        if (const ParseSymbol* h = ChildNamed(decl, u"MethodHeader"); h && !h->IsToken()) header = &AsReduction(*h);
        if (header) {
            if (const ParseSymbol* t = ChildNamed(*header, u"SimpleName")) f.returnType = IdentifierOf(*t);
            if (const ParseSymbol* d = ChildNamed(*header, u"MethodDeclarator"); d && !d->IsToken()) {
                f.name = IdentifierOf(*d);
                std::vector<const ParseReduction*> params;
                Collect(AsReduction(*d), u"FormalParameter", {}, params);
                for (const ParseReduction* p : params) {
                    ScriptVariable v;
                    if (const ParseSymbol* t = ChildNamed(*p, u"SimpleName")) v.type = IdentifierOf(*t);
                    if (const ParseSymbol* n = ChildNamed(*p, u"VariableDeclaratorId")) v.name = IdentifierOf(*n);
                    v.kind = kOperandLocal;
                    // Parameters take slots 0, 1, 2 and so on. scope_ starts as a copy of them, so
                    // in a method with two parameters the first local gets slot 2.
                    v.slot = static_cast<int32_t>(f.parameters.size());
                    f.parameters.push_back(v);
                }
            }
        }
        f.nameHash = ScriptNameHash(f.name);
        f.argumentSizes.assign(f.parameters.size(), 1);
        // Both pointers lead into the local f and are cleared before it is moved away. Error,
        // Declare and Lookup read function_ in their messages and Emit writes through code_, so
        // they may run only in between.
        function_ = &f;
        code_ = &f.code;
        scope_ = f.parameters;
        frame_ = static_cast<int32_t>(scope_.size());
        if (const ParseSymbol* body = ChildNamed(decl, u"Block")) Statement(*body);
        if (f.code.empty() || f.code.back().opcode != OC_RET) Emit(OC_RET, kMachine, kNoOperand, kNoOperand);
        // The frame size is the largest number of slots in use at one time, not the sum of all
        // declarations.
        f.frameSize = frame_;
        class_.largestFrame = std::max(class_.largestFrame, f.frameSize);
        function_ = nullptr;
        code_ = nullptr;
        class_.functions.push_back(std::move(f));
    }

private:
    static WString FirstTokenText(const ParseReduction& r) {
        for (const auto& c : r.children)
            if (c->IsToken()) return static_cast<const ParseToken&>(*c).text;
        return WString();
    }

    // Only marks the class, so one run can report several errors.
    void Fail() { class_.failed = true; }

    // Each message starts with where the construct is written: at, else the statement or call
    // being compiled.
    void Error(const char* what, WStringView detail, const ParseSymbol* at = nullptr) {
        LogMessage("%s: Script: %s ^1%s^7 in %s::%s while compiling %s", Place(at ? at : at_), what, detail,
                   class_.name, function_->name, path_);
        Fail();
    }

    // The statement or call being compiled, for the records it makes and the messages.
    class Compiling {
    public:
        // Saves the enclosing construct and puts it back in the destructor. After a call inside a
        // statement, the next instructions carry the statement's place again.
        Compiling(ClassGenerator& g, const ParseSymbol& at) : g_(g), before_(g.at_) { g.at_ = &at; }
        ~Compiling() { g_.at_ = before_; }
        Compiling(const Compiling&) = delete;
        Compiling& operator=(const Compiling&) = delete;

    private:
        ClassGenerator& g_;
        const ParseSymbol* before_;
    };

    // Appends to whatever code_ points to, the method's code or a buffer of Aside. While at_ is
    // null, line and column keep their defaults.
    void Emit(int32_t opcode, ScriptOperand a, ScriptOperand b, ScriptOperand c) {
        ScriptInstruction in;
        in.opcode = opcode;
        in.op[0] = a;
        in.op[1] = b;
        in.op[2] = c;
        if (at_) {
            const ParseSymbol& t = FirstToken(*at_);
            in.line = t.line;
            in.column = t.column;
        }
        code_->push_back(in);
    }

    // Returns the index of the value in the class's constants, not the value, and adds each value
    // once: asking for 5, 7 and 5 in a new class gives 0, 1 and 0. All methods of the class share
    // the entries.
    ScriptOperand Constant(int32_t value) {
        auto at = constantIndex_.find(value);
        if (at == constantIndex_.end()) {
            at = constantIndex_.emplace(value, static_cast<int32_t>(class_.constants.size())).first;
            class_.constants.push_back(value);
        }
        return {at->second, kOperandConstant};
    }

    ScriptOperand Declare(WStringView type, WStringView name) {
        // Past what a frame can hold the class cannot run: it is refused once, and the compiler
        // goes on without more slots.
        if (static_cast<int32_t>(scope_.size()) >= ScriptVM::kFrameWords - 3) {
            if (!frameFull_)
                LogMessage("%s: Script: %s::%s needs more than %d words of frame while compiling %s", Place(at_),
                           class_.name, function_->name, ScriptVM::kFrameWords, path_);
            frameFull_ = true;
            Fail();
            // Slot 0 only lets the callers go on; the class is already marked as failed.
            return {0, kOperandLocal};
        }
        ScriptVariable v;
        v.type = WString(type);
        v.name = WString(name);
        v.kind = kOperandLocal;
        // The slot is the position in scope_, so cutting the vector gives slots back. frame_ keeps
        // the peak for the method's frame size.
        v.slot = static_cast<int32_t>(scope_.size());
        scope_.push_back(v);
        frame_ = std::max(frame_, static_cast<int32_t>(scope_.size()));
        return {v.slot, kOperandLocal};
    }
    // A temporary is an ordinary scope entry, so Release frees it together with the locals above
    // the same mark.
    ScriptOperand Temporary() { return Declare(u"int", u"__Unnamed__"); }
    // Variables declared after the mark leave the scope; their slots serve again.
    size_t Mark() const { return scope_.size(); }
    // With 3 entries at the mark, two temporaries take slots 3 and 4; after Release(3) the next
    // variable gets slot 3 again, while frame_ stays at 5. Operands made after the mark must not
    // be used any more.
    void Release(size_t mark) {
        if (scope_.size() > mark) scope_.resize(mark);
    }

    // "Scripting\X.zr:12:5" of the construct's first token; the file alone without one.
    WString Place(const ParseSymbol* at) const {
        if (!at) return path_;
        const ParseSymbol& t = FirstToken(*at);
        return ScriptSourcePlace(path_, t.line, t.column);
    }

    // Parameters and locals are searched before the shared fields, so a local hides a shared field
    // of the same name, whatever the case of its letters. An unknown name marks the class and
    // returns an operand, so compiling can go on.
    ScriptOperand Lookup(WStringView name, const ParseSymbol& at) {
        for (const ScriptVariable& v : scope_)
            if (WideEqualsNoCase(v.name, name)) return {v.slot, v.kind};
        for (const ScriptVariable& v : shared_)
            if (WideEqualsNoCase(v.name, name)) return {v.slot, v.kind};
        LogMessage("%s: Undefined identifier %s referenced in %s::%s while compiling %s", Place(&at), name,
                   class_.name, function_->name, path_);
        Fail();
        return kNoOperand;
    }

    ScriptOperand Literal(const ParseToken& token) {
        const WString& text = token.text;
        const std::string digits = ToNarrowString(text);
        int32_t value = 0;
        const char* end = digits.data() + digits.size();
        // A number above 2147483647 comes back as out of range, and reading stops at the first
        // character that does not belong to a number. Only a text read to its end counts as a
        // literal.
        const auto result = std::from_chars(digits.data(), end, value);
        if (digits.empty() || result.ec != std::errc() || result.ptr != end) {
            Error("the literal is not an int:", text, &token);
            return Constant(0);
        }
        return Constant(value);
    }

    // Single-child reductions (kept when trimming is off) stand for their child.
    static const ParseSymbol& Unwrap(const ParseSymbol& s) {
        // The three excepted names stay wrapped even around a single child, because Value and
        // Target choose their case by them.
        const ParseSymbol* p = &s;
        while (!p->IsToken() && AsReduction(*p).children.size() == 1 && !p->Is(u"SimpleName") &&
               !p->Is(u"DecimalIntegerLiteral") && !p->Is(u"MethodInvocation"))
            p = AsReduction(*p).children[0].get();
        return *p;
    }

    // ---- expressions ----------------------------------------------------------------------------

    ScriptOperand Value(const ParseSymbol& node) {
        // Names and literals return their own slot or constant and emit nothing. Operators and
        // ordinary calls emit code and return a temporary, which lasts until the caller releases
        // its mark.
        const ParseSymbol& s = Unwrap(node);
        if (s.IsToken()) {
            const auto& t = static_cast<const ParseToken&>(s);
            if (t.Is(u"Identifier")) return Lookup(t.text, t);
            if (t.Is(u"StartWithNoZeroDecimalIntegerLiteral")) return Literal(t);
            Error("cannot compute", t.text, &t);
            return kNoOperand;
        }
        const ParseReduction& r = AsReduction(s);
        if (r.Is(u"SimpleName")) return Lookup(IdentifierOf(r), r);
        if (r.Is(u"DecimalIntegerLiteral")) {
            for (const auto& c : r.children)
                if (c->IsToken()) return Literal(static_cast<const ParseToken&>(*c));
            return Constant(0);
        }
        if (r.Is(u"PrimaryNoNewArray")) {
            for (const auto& c : r.children)
                if (!IsTokenText(*c, u"(") && !IsTokenText(*c, u")")) return Value(*c);
            Error("cannot compute", r.name, &r);
            return kNoOperand;
        }
        if (r.Is(u"MethodInvocation")) return Call(r, true);
        if (IsBinary(r) && r.children.size() == 3 && r.children[1]->IsToken()) return Binary(r);
        Error("cannot compute", r.name, &r);
        return kNoOperand;
    }

    // A chain of one operator kind (a + b - c ...) is computed from the left, without recursion.
    ScriptOperand Binary(const ParseReduction& r) {
        // For a - b - c the tree is (a - b) - c, so the chain holds the outer node, then the inner
        // one. Going through it backwards emits t0 = a - b, then t1 = t0 - c.
        std::vector<const ParseReduction*> chain{&r};
        for (;;) {
            const ParseSymbol& first = *chain.back()->children[0];
            // Only nodes of the same grammar symbol join the chain. A product or a parenthesis on
            // the left of a sum ends it and is computed by Value.
            if (first.IsToken() || first.symbol != r.symbol) break;
            const ParseReduction& inner = AsReduction(first);
            if (inner.children.size() != 3 || !inner.children[1]->IsToken()) break;
            chain.push_back(&inner);
        }
        ScriptOperand left = Value(*chain.back()->children[0]);
        for (size_t k = chain.size(); k-- > 0;) {
            const ParseReduction& node = *chain[k];
            // Both sides are computed before the operator's instruction, for && and || as well, so
            // a call on the right runs whatever the left side gives.
            const ScriptOperand right = Value(*node.children[2]);
            const int32_t opcode = BinaryOpcode(static_cast<const ParseToken&>(*node.children[1]).text);
            const ScriptOperand result = Temporary();
            Emit(opcode, result, left, right);
            left = result;
        }
        return left;
    }

    // A condition as 0 or 1.
    ScriptOperand Condition(const ParseSymbol& node) {
        // Comparisons and logical operators give 0 or 1 already and are used as they are. Any
        // other value is compared with 0, so a variable holding 5 gives 1.
        const ParseSymbol& s = Unwrap(node);
        if (!s.IsToken() && IsTruthValued(s) && AsReduction(s).children.size() == 3) return Binary(AsReduction(s));
        const ScriptOperand v = Value(s);
        const ScriptOperand c = Temporary();
        Emit(OC_NOTEQUAL, c, v, Constant(0));
        return c;
    }

    // Computes the arguments and emits the call. wantValue matters only for Sleep and Debug, which
    // produce no result: inside an expression they count as 0.
    ScriptOperand Call(const ParseReduction& r, bool wantValue) {
        const Compiling call(*this, r);
        WString name;
        size_t first = 0;
        for (; first < r.children.size(); ++first) {
            const ParseSymbol& c = *r.children[first];
            if (c.Is(u"SimpleName") || c.Is(u"Identifier")) {
                name = IdentifierOf(c);
                ++first;
                break;
            }
        }
        std::vector<const ParseSymbol*> argumentNodes;
        auto addArgument = [&](const ParseSymbol& c) {
            if (IsTokenText(c, u"(") || IsTokenText(c, u")") || IsTokenText(c, u",")) return;
            argumentNodes.push_back(&c);
        };
        for (size_t i = first; i < r.children.size(); ++i) {
            const ParseSymbol& c = *r.children[i];
            if (!c.IsToken() && c.Is(u"ArgumentList"))
                ForEachFlattenedChild(AsReduction(c), addArgument);
            else
                addArgument(c);
        }
        // All arguments are computed before the first OC_ARG of this call. For f(g(1), 2) the code
        // is ARG 1, CALL g, ARG2 with g's result and 2, CALL f, so the arguments of the two calls
        // do not mix.
        std::vector<ScriptOperand> args;
        for (const ParseSymbol* a : argumentNodes)
            args.push_back(Value(*a));
        // Sleep and Debug compile to instructions of their own, so a script method with one of
        // these names is not reached by a call. Sleep takes its last argument, or 0 without any.
        if (WideEqualsNoCase(name, u"Sleep")) {
            Emit(OC_SLP, kMachine, args.empty() ? Constant(0) : args.back(), kNoOperand);
            return wantValue ? Constant(0) : kNoOperand;
        }
        if (WideEqualsNoCase(name, u"Debug")) {
            // The instruction has three operands: missing ones are filled up, and further
            // arguments are computed but not passed.
            args.resize(std::max<size_t>(args.size(), 3), kNoOperand);
            Emit(OC_DBG, args[0], args[1], args[2]);
            return wantValue ? Constant(0) : kNoOperand;
        }
        // Arguments go out in pairs, an odd one last: three arguments give one OC_ARG2 and one
        // OC_ARG.
        size_t i = 0;
        for (; i + 1 < args.size(); i += 2)
            Emit(OC_ARG2, kMachine, args[i], args[i + 1]);
        if (i < args.size()) Emit(OC_ARG, kMachine, args[i], kNoOperand);
        const uint32_t hash = ScriptNameHash(name);
        // The instruction carries only the hash, so the spelling is kept here beside it.
        function_->calledNames.emplace(hash, name);
        const ScriptOperand result = Temporary();
        Emit(OC_CALL, result, kMachine, {static_cast<int32_t>(hash), kOperandFunction});
        return result;
    }

    // ---- statements -----------------------------------------------------------------------------

    ScriptOperand Target(const ParseSymbol& node) {
        // Only a plain name can be assigned to. Anything else marks the class, and the caller
        // still emits its instruction with the empty operand.
        const ParseSymbol& s = Unwrap(node);
        if (s.Is(u"SimpleName") || s.Is(u"Identifier")) return Lookup(IdentifierOf(s), s);
        Error("cannot assign to", s.IsToken() ? static_cast<const ParseToken&>(s).text : s.name, &s);
        return kNoOperand;
    }

    void Assignment(const ParseReduction& r) {
        if (r.Is(u"Assignment")) {
            std::vector<const ParseSymbol*> parts;
            WString op = u"=";
            // Sorts the children into the operator and the two sides. A token that is not an
            // Identifier is taken for the operator.
            for (const auto& c : r.children) {
                if (c->Is(u"AssignmentOperator")) {
                    op = c->IsToken() ? static_cast<const ParseToken&>(*c).text : FirstTokenText(AsReduction(*c));
                } else if (c->IsToken() && !c->Is(u"Identifier")) {
                    op = static_cast<const ParseToken&>(*c).text;
                } else {
                    parts.push_back(c.get());
                }
            }
            if (parts.size() != 2) {
                Error("cannot compile", r.name);
                return;
            }
            const ScriptOperand target = Target(*parts[0]);
            const ScriptOperand source = Value(*parts[1]);
            if (op == u"=") {
                Emit(OC_MOV, target, source, kNoOperand);
                return;
            }
            // The compound forms work on the target in place: x += 2 gives OC_ADD x, x, 2. An
            // operator not listed below is treated as %=.
            int32_t opcode = OC_MOD;
            if (op == u"+=") opcode = OC_ADD;
            if (op == u"-=") opcode = OC_SUB;
            if (op == u"*=") opcode = OC_MUL;
            if (op == u"/=") opcode = OC_DIV;
            Emit(opcode, target, target, source);
            return;
        }
        // The forms before and after the variable give the same code, because nothing uses the
        // value of the expression.
        const bool increment = r.Is(u"PreIncrementExpression") || r.Is(u"PostIncrementExpression");
        for (const auto& c : r.children)
            if (!c->IsToken() || c->Is(u"Identifier")) {
                Emit(increment ? OC_INC : OC_DEC, Target(*c), kNoOperand, kNoOperand);
                return;
            }
        Error("cannot compile", r.name);
    }

    // Accepts the name directly or inside a VariableDeclarator with its initial value. The
    // variable stays in scope when this returns; the enclosing block or for loop releases it.
    void LocalDeclaration(const ParseReduction& r) {
        WString type, name;
        const ParseSymbol* init = nullptr;
        for (const auto& c : r.children) {
            if (c->Is(u"SimpleName")) {
                type = IdentifierOf(*c);
            } else if (c->Is(u"VariableDeclaratorId")) {
                name = IdentifierOf(*c);
            } else if (c->Is(u"VariableDeclarator") && !c->IsToken()) {
                bool afterEquals = false;
                for (const auto& d : AsReduction(*c).children) {
                    if (d->Is(u"VariableDeclaratorId"))
                        name = IdentifierOf(*d);
                    else if (IsTokenText(*d, u"="))
                        afterEquals = true;
                    else if (afterEquals && !init)
                        init = d.get();
                }
            }
        }
        // The variable is declared first, so it lies below the mark and the temporaries above it.
        // For int x = a + b with x in slot 4, the sum is made in slot 5, which is then released.
        const ScriptOperand local = Declare(type, name);
        if (!init) {
            // The slot may still hold the value of an earlier variable, so the 0 has to be
            // written.
            Emit(OC_MOV, local, Constant(0), kNoOperand);  // a local starts at 0
            return;
        }
        const size_t mark = Mark();
        Emit(OC_MOV, local, Value(*init), kNoOperand);
        Release(mark);
    }

    // An expression used as a statement: an assignment or a call.
    void StatementExpression(const ParseSymbol& node) {
        // Tokens and empty reductions are passed over without a message. The declaration case
        // serves the first part of a for loop.
        const ParseSymbol& s = Unwrap(node);
        if (s.IsToken()) return;
        const ParseReduction& r = AsReduction(s);
        if (IsAssignmentFamily(r)) {
            Assignment(r);
        } else if (r.Is(u"MethodInvocation")) {
            Call(r, false);
        } else if (r.Is(u"LocalVariableDeclaration")) {
            LocalDeclaration(r);
        } else if (!r.children.empty()) {
            Error("cannot compile", r.name);
        }
    }

    // Turns a NOP emitted earlier into the real jump and keeps the line and column Emit gave it.
    // Positions are indices, because the code vector can move its storage as it grows.
    void Patch(size_t at, int32_t opcode, ScriptOperand a, ScriptOperand b, ScriptOperand c) {
        ScriptInstruction& in = (*code_)[at];
        in.opcode = opcode;
        in.op[0] = a;
        in.op[1] = b;
        in.op[2] = c;
    }
    int32_t Size() const { return static_cast<int32_t>(code_->size()); }

    // Generates into a buffer of its own and hands the code back.
    template <class F>
    std::vector<ScriptInstruction> Aside(F&& generate) {
        // Only the code is redirected. Slots and constants are shared with the method, so slots
        // taken in here stay taken until the caller releases them.
        std::vector<ScriptInstruction> aside;
        std::vector<ScriptInstruction>* main = code_;
        code_ = &aside;
        generate();
        code_ = main;
        return aside;
    }

    void Append(const std::vector<ScriptInstruction>& code) { code_->insert(code_->end(), code.begin(), code.end()); }

    // The parts of if, while and for: the condition after "(" and the bodies after ")" and "else".
    struct Parts {
        // The pointers lead into the tree and are null for missing parts. The condition may be a
        // bare token such as a name, while a body has to be a reduction.
        const ParseSymbol* condition = nullptr;
        const ParseSymbol* body = nullptr;
        const ParseSymbol* elseBody = nullptr;
    };
    static Parts Split(const ParseReduction& r) {
        Parts p;
        int32_t stage = 0;  // 0 before "(", 1 the condition, 2 after ")", 3 after "else"
        for (const auto& c : r.children) {
            if (stage == 0 && IsTokenText(*c, u"(")) {
                stage = 1;
            } else if (stage == 1 && IsTokenText(*c, u")")) {
                stage = 2;
            } else if (stage == 1 && !p.condition) {
                p.condition = c.get();
            } else if (stage >= 2 && c->IsToken() && c->Is(u"else")) {
                stage = 3;
            } else if (stage == 2 && !c->IsToken() && !p.body) {
                p.body = c.get();
            } else if (stage == 3 && !c->IsToken() && !p.elseBody) {
                p.elseBody = c.get();
            }
        }
        return p;
    }

    void If(const ParseReduction& r) {
        const Parts parts = Split(r);
        if (!parts.condition) {
            Error("cannot compile", r.name);
            return;
        }
        const size_t mark = Mark();
        const ScriptOperand c = Condition(*parts.condition);
        // The length of the body is not known yet, so a NOP keeps the place of the jump. Distances
        // count from the instruction after the jump: with p = 1 and a body at 2 and 3, Size() is
        // 4, and 4 - 1 - 1 = 2 leads to 4.
        const int32_t p = Size();
        Emit(OC_NOP, kNoOperand, kNoOperand, kNoOperand);
        if (parts.body) Statement(*parts.body);
        if (parts.elseBody) {
            // This jump takes the end of the body past the else part. It has to be emitted before
            // p is patched, so that a false condition lands behind it, on the first instruction of
            // the else part.
            const int32_t q = Size();
            Emit(OC_NOP, kNoOperand, kNoOperand, kNoOperand);
            Patch(static_cast<size_t>(p), OC_JMP_0, kProgramCounter, c, Constant(Size() - p - 1));
            Statement(*parts.elseBody);
            Patch(static_cast<size_t>(q), OC_JMP, kProgramCounter, Constant(Size() - q - 1), kNoOperand);
        } else {
            Patch(static_cast<size_t>(p), OC_JMP_0, kProgramCounter, c, Constant(Size() - p - 1));
        }
        Release(mark);
    }

    // Laid out as: a jump to the condition, the body, the update, the condition, a jump back to
    // the body while the condition holds.
    void Loop(const ParseSymbol* condition, const ParseSymbol* update, const ParseSymbol* body) {
        ScriptOperand c = kNoOperand;
        // Condition and update are compiled before the body but placed after it. Their slots are
        // therefore taken first, the body's lie above them, and names in them are looked up
        // without the body's variables.
        const std::vector<ScriptInstruction> test = Aside([&] {
            if (condition) c = Condition(*condition);
        });
        const std::vector<ScriptInstruction> step = Aside([&] {
            if (update) StatementExpression(*update);
        });
        const int32_t p = Size();
        Emit(OC_NOP, kNoOperand, kNoOperand, kNoOperand);
        // With p = 4, a body of 3 instructions and an update of 1, the test starts at 9 and the
        // entry jump is 9 - 4 - 1 = 4. If the test is one instruction, the jump back stands at 10
        // with the distance 5 - 10 - 1 = -6.
        const int32_t b = p + 1;
        if (body) Statement(*body);
        Append(step);
        Patch(static_cast<size_t>(p), OC_JMP, kProgramCounter, Constant(Size() - p - 1), kNoOperand);
        Append(test);
        // Size() is the position of the jump itself here, since its operands are computed before
        // it is appended.
        if (condition)
            Emit(OC_JMP_1, kProgramCounter, c, Constant(b - Size() - 1));
        else
            Emit(OC_JMP, kProgramCounter, Constant(b - Size() - 1), kNoOperand);
    }

    void While(const ParseReduction& r) {
        const Parts parts = Split(r);
        if (!parts.condition) {
            Error("cannot compile", r.name);
            return;
        }
        // The mark encloses the whole loop, because the condition's slot is needed again on every
        // pass.
        const size_t mark = Mark();
        Loop(parts.condition, nullptr, parts.body);
        Release(mark);
    }

    void For(const ParseReduction& r) {
        // The mark comes before the first part, so a variable declared there is known to
        // condition, update and body and leaves the scope with the loop.
        const size_t mark = Mark();
        int32_t semicolons = 0;
        bool open = false, closed = false;
        const ParseSymbol* condition = nullptr;
        const ParseSymbol* update = nullptr;
        const ParseSymbol* body = nullptr;
        for (const auto& c : r.children) {
            if (!open) {
                open = IsTokenText(*c, u"(");
                continue;
            }
            if (closed) {
                if (!c->IsToken()) body = c.get();
                continue;
            }
            if (IsTokenText(*c, u";")) {
                ++semicolons;
                continue;
            }
            if (IsTokenText(*c, u")")) {
                closed = true;
                continue;
            }
            if (c->IsToken() && !c->Is(u"Identifier")) continue;
            // The first part is compiled at once, ahead of the loop. Condition and update are only
            // noted, since Loop decides where their code goes.
            if (semicolons == 0)
                StatementExpression(*c);  // the initialiser, in place
            else if (semicolons == 1)
                condition = c.get();
            else
                update = c.get();
        }
        // Empty parts are childless reductions: no condition means a loop without end.
        if (condition && !condition->IsToken() && AsReduction(*condition).children.empty()) condition = nullptr;
        Loop(condition, update, body);
        Release(mark);
    }

    void Return(const ParseReduction& r) {
        const size_t mark = Mark();
        // A plain return keeps this empty operand. Otherwise the first child that is neither the
        // keyword nor a semicolon gives the value.
        ScriptOperand value = kNoOperand;
        for (const auto& c : r.children) {
            if (c->IsToken() && (c->Is(u"return") || IsTokenText(*c, u";"))) continue;
            value = Value(*c);
            break;
        }
        Emit(OC_RET, kMachine, value, kNoOperand);
        Release(mark);
    }

    void Statement(const ParseSymbol& node) {
        // The branches for expressions and control statements give back the slots they take. A
        // declaration keeps its variable, which has to last until the enclosing block is released.
        if (node.IsToken()) return;
        const ParseReduction& r = AsReduction(node);
        // A block is no place of its own: its statements are.
        std::optional<Compiling> statement;
        // The object lasts until the function returns, so it covers every branch below; optional
        // lets blocks and empty reductions go without one.
        if (!r.Is(u"Block") && !r.children.empty()) statement.emplace(*this, r);
        if (r.Is(u"Block")) {
            const size_t mark = Mark();
            ForEachFlattenedChild(r, [&](const ParseSymbol& c) { Statement(c); });
            Release(mark);
        } else if (r.Is(u"LocalVariableDeclarationStatement")) {
            for (const auto& c : r.children)
                if (c->Is(u"LocalVariableDeclaration") && !c->IsToken()) LocalDeclaration(AsReduction(*c));
        } else if (r.Is(u"LocalVariableDeclaration")) {
            LocalDeclaration(r);
        } else if (r.Is(u"ExpressionStatement")) {
            const size_t mark = Mark();
            for (const auto& c : r.children)
                StatementExpression(*c);
            Release(mark);
        } else if (r.Is(u"IfThenStatement") || r.Is(u"IfThenElseStatement")) {
            If(r);
        } else if (r.Is(u"WhileStatement")) {
            While(r);
        } else if (r.Is(u"ForStatement")) {
            For(r);
        } else if (r.Is(u"ReturnStatement")) {
            Return(r);
        } else if (IsAssignmentFamily(r) || r.Is(u"MethodInvocation")) {
            const size_t mark = Mark();
            StatementExpression(r);
            Release(mark);
        } else {
            // A reduction without a case of its own has its children compiled in order, which
            // leads through grouping nodes to the statements inside.
            ForEachFlattenedChild(r, [&](const ParseSymbol& c) { Statement(c); });
        }
    }

    WString path_;
    ScriptClass& class_;
    std::vector<ScriptVariable> shared_;
    ScriptFunction* function_ = nullptr;
    std::vector<ScriptInstruction>* code_ = nullptr;
    // The parameters, locals and temporaries now in scope; the position in the vector is the slot
    // number.
    std::vector<ScriptVariable> scope_;
    // The largest size scope_ has reached in this method; Release does not lower it.
    int32_t frame_ = 0;
    std::map<int32_t, int32_t> constantIndex_;  // value to its index in the class's constants
    // Kept for the whole class, so the message about a full frame appears at most once per class.
    bool frameFull_ = false;
    const ParseSymbol* at_ = nullptr;  // see Compiling
};

void FindClasses(const ParseReduction& node, std::vector<const ParseReduction*>& out) {
    // Collect looks only below its root, so a tree whose root is the class itself needs this test.
    // A class inside another is not found, as neither path enters a class.
    if (node.Is(u"ClassDeclaration")) {
        out.push_back(&node);
        return;
    }
    Collect(node, u"ClassDeclaration", {}, out);
}

void LogClass(const ScriptClass& c) {
    // The ScriptListing setting adds the opcode names of each function to the log, without their
    // operands.
    const bool listing = ConfigStore().Find(u"ScriptListing").GetInt(0) != 0;
    LogMessage("Compiling class %s", c.name);
    for (const ScriptFunction& f : c.functions) {
        WString parameters;
        for (size_t i = 0; i < f.parameters.size(); ++i) {
            if (i > 0) parameters += u", ";
            parameters += f.parameters[i].type + u" " + f.parameters[i].name;
        }
        LogMessage("Compiling function %s %s::%s(%s) <%d>", f.returnType, c.name, f.name, parameters, f.frameSize);
        if (!listing) continue;
        for (const ScriptInstruction& in : f.code)
            GlobalLog().Write(0, ScriptOpcodeName(in.opcode));
    }
}

}  // namespace

void ScriptCodeGenerator::Generate(WStringView path, const ParseReduction& tree,
                                   std::vector<std::unique_ptr<ScriptClass>>& classes) {
    std::vector<const ParseReduction*> declarations;
    FindClasses(tree, declarations);
    for (const ParseReduction* d : declarations) {
        auto c = std::make_unique<ScriptClass>();
        c->sourcePath = WString(path);
        // The name is set before any member is compiled, because the error messages use it.
        for (const auto& child : d->children)
            if (child->IsToken() && child->Is(u"Identifier")) {
                c->name = static_cast<const ParseToken&>(*child).text;
                break;
            }
        ClassGenerator g(path, *c);
        const ParseSymbol* body = ChildNamed(*d, u"ClassBody");
        if (body && !body->IsToken()) {
            const ParseReduction& b = AsReduction(*body);
            // The fields of the whole body are collected first, so a method may use a shared field
            // that is declared below it.
            g.Fields(b);
            std::vector<const ParseReduction*> methods;
            Collect(b, u"MethodDeclaration", {u"ClassDeclaration"}, methods);
            for (const ParseReduction* m : methods)
                g.Method(*m);
        }
        LogClass(*c);
        // Classes with errors are added too; their failed flag tells them apart.
        classes.push_back(std::move(c));
    }
}

// ---- the manager ---------------------------------------------------------------------------------

ScriptManager::ScriptManager() = default;
ScriptManager::~ScriptManager() = default;

bool ScriptManager::LoadGrammar(WStringView path) {
    DiskFileStream stream(path);
    return ReadGrammar(stream);
}

bool ScriptManager::ReadGrammar(Stream& stream) {
    // The old grammar is given up even if the new one cannot be read. CompileText then does
    // nothing, since IsLoaded is false.
    grammar_ = std::make_unique<GrammarTables>();
    if (stream.IsOpen() && grammar_->ReadRecords(stream)) {
        LogMessage("Grammar loaded succesfully");
        return true;
    }
    LogMessage("Error loading grammar %s: %s", stream.GetName(),
               stream.IsOpen() ? grammar_->GetError() : std::string("the file cannot be read"));
    return false;
}

void ScriptManager::CompileFile(WStringView path) {
    std::unique_ptr<Stream> stream = Files().OpenUnique(path);
    if (!stream || !stream->IsOpen()) {
        LogMessage("Error loading %s", path);
        return;
    }
    // The file is read in one piece. An empty file skips the read and goes on as an empty text;
    // after a short read nothing is compiled.
    std::string text(static_cast<size_t>(stream->GetSize()), '\0');
    if (!text.empty() && !stream->ReadExact(text.data(), static_cast<int32_t>(text.size()))) {
        LogMessage("Error loading %s", path);
        return;
    }
    CompileText(path, text);
}

void ScriptManager::CompileText(WStringView path, std::string_view text) {
    if (!grammar_ || !grammar_->IsLoaded()) return;
    // The grammar owns scanner and parser and replaces them for each source. The tokens come from
    // the scanner, so no new one may be created before the parse is done.
    GrammarScanner* scanner = grammar_->CreateScanner();
    if (!scanner->Scan(text)) {
        if (!scanner->GetErrors().empty())
            LogMessage("%s:%s", path, DescribeGrammarError(scanner->GetErrors().front()));
        return;
    }
    GrammarParser* parser = grammar_->CreateParser();
    std::unique_ptr<ParseReduction> tree = parser->Parse(scanner->GetTokens(), true);
    if (!tree) {
        if (!parser->GetErrors().empty()) LogMessage("%s:%s", path, DescribeGrammarError(parser->GetErrors().front()));
        return;
    }
    ScriptCodeGenerator::Generate(path, *tree, classes_);
}

std::unique_ptr<zrVMScheduler> ScriptManager::MakeScheduler(int64_t runLimit, int64_t frameLimit) {
    auto machine = std::make_unique<ScriptVM>();
    machine->SetRunLimit(runLimit);
    machine->SetFrameLimit(frameLimit);
    std::vector<ScriptClass*> list;
    for (const auto& c : classes_)
        list.push_back(c.get());
    // Linking needs the machine before it is handed over. Moving the unique_ptr does not move the
    // machine itself, so its address stays the same in the scheduler.
    std::unique_ptr<ScriptProgram> program = LinkScripts(list, *machine);
    return std::make_unique<zrVMScheduler>(std::move(machine), std::move(program));
}

std::unique_ptr<zrVMScheduler> ScriptManager::Create() {
    // The manager and its classes live only for this call, while the scheduler takes machine and
    // program with it. Without a grammar no source is compiled, but a scheduler is still made from
    // an empty list.
    ScriptManager manager;
    const WString grammarPath = u"Misc\\zr.cgt";
    if (DiskFileExists(grammarPath) && manager.LoadGrammar(grammarPath)) {
        std::vector<WString> sources;
        Files().Find(sources, u"Scripting\\*.zr", true, true);
        // Sorting gives a fixed compile order and puts names that differ only in case side by
        // side; unique drops only neighbours, so it depends on this.
        std::sort(sources.begin(), sources.end(), LessNoCase());
        sources.erase(std::unique(sources.begin(), sources.end(),
                                  [](const WString& a, const WString& b) { return WideEqualsNoCase(a, b); }),
                      sources.end());
        for (const WString& s : sources)
            manager.CompileFile(s);
    }
    // Zero or a negative number selects the default, so this setting cannot switch the limit off.
    // The frame limit follows the same rule.
    int64_t limit = ConfigStore().Find(u"ScriptRunLimit").GetInt(0);
    if (limit <= 0) limit = ScriptVM::kDefaultRunLimit;
    int64_t frameLimit = ConfigStore().Find(u"ScriptFrameLimit").GetInt(0);
    if (frameLimit <= 0) frameLimit = ScriptVM::kDefaultFrameLimit;
    return manager.MakeScheduler(limit, frameLimit);
}

}  // namespace zr
