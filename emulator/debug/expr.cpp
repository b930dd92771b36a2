// The expression language: a recursive-descent parser that writes a
// postfix program, and the stack machine that runs it.
#include "debug/expr.h"

#include <cctype>
#include <cstring>

namespace {

// exprEvaluate's array has this size and its pushes are not bounds-checked, so exprParse refuses a
// program that needs more.
constexpr int kMaxStack = 256;          // deepest evaluation stack a program may need
constexpr int32_t kMaxNumber = 0x7FFFFFFF; // largest literal

// Names are stored in upper case because sameNoCase folds only the typed text.
struct NamedRegister {
    const char* name;
    ExprRegister reg;
};
// Longest names first is not needed: a name is matched whole.
constexpr NamedRegister kRegisters[] = {
    {"A", ExprRegA},  {"X", ExprRegX},  {"Y", ExprRegY},  {"S", ExprRegS},  {"P", ExprRegP},  {"PC", ExprRegPc},
    {"C", ExprFlagC}, {"Z", ExprFlagZ}, {"I", ExprFlagI}, {"D", ExprFlagD}, {"V", ExprFlagV}, {"N", ExprFlagN},
};

// One level of binary operators, from the loosest binding to the tightest.
struct BinaryOperator {
    const char* text;
    ExprOp op;
};
// Unused slots of `operators` hold a null text, so `count` must match the entries filled in;
// accept would otherwise call strlen on null.
struct Level {
    BinaryOperator operators[4];
    int count;
};
// The index in this table is the level handed to Parser::binary, so the row order alone sets the
// precedence.
constexpr Level kLevels[] = {
    {{{"||", ExprLogicalOr}}, 1},
    {{{"&&", ExprLogicalAnd}}, 1},
    {{{"|", ExprOr}}, 1},
    {{{"^", ExprXor}}, 1},
    {{{"&", ExprAnd}}, 1},
    {{{"==", ExprEqual}, {"!=", ExprNotEqual}}, 2},
    {{{"<=", ExprLessEqual}, {">=", ExprGreaterEqual}, {"<", ExprLess}, {">", ExprGreater}}, 4},
    {{{"<<", ExprShl}, {">>", ExprShr}}, 2},
    {{{"+", ExprAdd}, {"-", ExprSub}}, 2},
    {{{"*", ExprMul}, {"/", ExprDiv}, {"%", ExprMod}}, 3},
};
constexpr int kLevelCount = static_cast<int>(sizeof kLevels / sizeof kLevels[0]);

// The cast is needed because the ctype functions are undefined for negative char values, which
// bytes above 127 can be.
bool nameStart(char ch) { return std::isalpha(static_cast<unsigned char>(ch)) || ch == '_' || ch == '@'; }
// A '.' continues a name but cannot start one, so "foo.w" is a single name while the ".w" after a
// ']' is left for primary.
bool nameChar(char ch) { return nameStart(ch) || std::isdigit(static_cast<unsigned char>(ch)) || ch == '.'; }

// `b` must already be upper case: "pc" matches "PC", but nothing would match "pc" as the second
// argument.
bool sameNoCase(const std::string& a, const char* b)
{
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
    }
    return true;
}

// Walks `text` once from left to right, with `at` as the next unread character. binary climbs down
// the precedence levels to unary and primary, and brackets start again at level 0. Steps are
// emitted after their operands, which gives postfix order without building a tree. After a false
// return the parse is abandoned, so neither `at` nor `depth` is restored.
struct Parser {
    const std::string& text;
    Expr& out;
    std::string& error;
    size_t at = 0;
    int depth = 0;

    void skipBlanks() {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    }
    bool fail(const std::string& why) {
        // The first reason is kept, with its column counted from 1; this relies on exprParse
        // clearing `error` beforehand.
        if (error.empty()) error = "column " + std::to_string(at + 1) + ": " + why;
        return false;
    }
    // The operator `op` comes next, and is not the start of a longer one
    // ("<" is not "<<" or "<=", "&" is not "&&", "|" is not "||").
    bool accept(const char* op) {
        skipBlanks();
        const size_t length = std::strlen(op);
        if (text.compare(at, length, op) != 0) return false;
        // Tighter levels look first: in "X && Y" the "&" level meets "&&" before its own level
        // does, and without this test would take half of it and then fail on the second '&'.
        if (length == 1 && at + 1 < text.size()) {
            const char next = text[at + 1];
            const char ch = op[0];
            if ((ch == '<' || ch == '>') && (next == ch || next == '=')) return false;
            if ((ch == '&' || ch == '|') && next == ch) return false;
            if ((ch == '=' || ch == '!') && next == '=') return false;
        }
        at += length;
        return true;
    }
    void emit(ExprOp op, int32_t operand = 0) { out.steps.push_back({op, operand}); }

    // Parses operands one level tighter and joins them in a loop, which makes operators group to
    // the left: "10-4-3" becomes 10 4 Sub 3 Sub, giving 3. Tighter operators are emitted first, so
    // "2+3*4" becomes 2 3 4 Mul Add, giving 14.
    bool binary(int level) {
        if (level == kLevelCount) return unary();
        if (!binary(level + 1)) return false;
        for (;;) {
            const Level& l = kLevels[level];
            int found = -1;
            for (int i = 0; i < l.count && found < 0; ++i) {
                if (accept(l.operators[i].text)) found = i;
            }
            if (found < 0) return true;
            if (!binary(level + 1)) return false;
            emit(l.operators[found].op);
        }
    }

    // Prefix operators recurse into unary, not binary, so they bind tighter than any binary
    // operator: "-2*3" negates the 2 first. They can be stacked, as in "--5", which gives 5.
    bool unary() {
        skipBlanks();
        if (accept("!")) return nested([this] { return unary(); }, ExprNot);
        if (accept("-")) return nested([this] { return unary(); }, ExprNegate);
        if (accept("~")) return nested([this] { return unary(); }, ExprComplement);
        return primary();
    }

    template <class Inner>
    bool nested(Inner inner, ExprOp op) {
        // Bounds the parser's own recursion. Prefix operators share the counter with brackets, so
        // a run of 64 '-' signs is accepted and the 65th is refused.
        if (++depth > kExprMaxDepth) return fail("nested too deeply");
        if (!inner()) return false;
        --depth;
        emit(op);
        return true;
    }

    // The inside of ( ) or [ ], up to and including the closing character.
    bool bracketed(char close) {
        if (++depth > kExprMaxDepth) return fail("nested too deeply");
        // Level 0 accepts a whole expression, whatever operators surround the bracket. The caller
        // has already consumed the opening character.
        if (!binary(0)) return false;
        --depth;
        skipBlanks();
        if (at >= text.size() || text[at] != close) return fail(std::string("'") + close + "' expected");
        ++at;
        return true;
    }

    // Expects `at` on a digit or '$'. The sign is not part of the literal; "-5" is the constant 5
    // followed by a Negate step.
    bool number() {
        int base = 10;
        if (text[at] == '$') {
            base = 16;
            ++at;
        } else if (text[at] == '0' && at + 1 < text.size() && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
            base = 16;
            at += 2;
        }
        const size_t start = at;
        int64_t value = 0;
        while (at < text.size()) {
            const char ch = text[at];
            int digit;
            if (std::isdigit(static_cast<unsigned char>(ch))) digit = ch - '0';
            else if (base == 16 && std::isxdigit(static_cast<unsigned char>(ch))) digit = std::toupper(ch) - 'A' + 10;
            else break;
            value = value * base + digit;
            // Checked after each digit, so the 64-bit `value` cannot overflow however long the
            // digits run. `at` still points at the digit that went too far: "2147483648" is
            // refused at column 10.
            if (value > kMaxNumber) return fail("number too large");
            ++at;
        }
        // Catches a bare "$" or "0x", where the prefix was consumed but no digit followed.
        if (at == start) return fail("digits expected");
        // Refuses "12ab" or "0x1G" as a whole instead of ending the number early and reporting a
        // stray name.
        if (at < text.size() && nameChar(text[at])) return fail("bad digit '" + std::string(1, text[at]) + "'");
        emit(ExprPushConst, static_cast<int32_t>(value));
        return true;
    }

    bool primary() {
        skipBlanks();
        if (at >= text.size()) return fail("value expected");
        const char ch = text[at];
        if (ch == '(') {
            ++at;
            return bracketed(')');
        }
        if (ch == '[') {
            ++at;
            if (!bracketed(']')) return false;
            // The suffix must touch the ']' and end there. In "[$10].wide" the byte read is
            // emitted and ".wide" is left over, which then fails as unexpected text.
            if (at + 1 < text.size() && text[at] == '.' && (text[at + 1] == 'w' || text[at + 1] == 'W') &&
                !(at + 2 < text.size() && nameChar(text[at + 2]))) {
                at += 2;
                emit(ExprReadWord);
            } else {
                emit(ExprReadByte);
            }
            return true;
        }
        if (ch == '$' || std::isdigit(static_cast<unsigned char>(ch))) return number();
        if (!nameStart(ch)) return fail("value expected, not '" + std::string(1, ch) + "'");
        const size_t start = at;
        while (at < text.size() && nameChar(text[at])) ++at;
        const std::string name = text.substr(start, at - start);
        // Only a following '[' makes this a video RAM read; otherwise "vram" goes on to be looked
        // up like any other name.
        if (sameNoCase(name, "VRAM")) {
            skipBlanks();
            if (at < text.size() && text[at] == '[') {
                ++at;
                if (!bracketed(']')) return false;
                emit(ExprReadVram);
                return true;
            }
        }
        // Registers and flags are tried before names, so a label called "a" or "X" cannot be
        // reached from an expression.
        for (const NamedRegister& r : kRegisters) {
            if (sameNoCase(name, r.name)) {
                emit(ExprPushRegister, r.reg);
                return true;
            }
        }
        // A repeated name reuses its entry: "foo + foo" stores one name and two steps with operand
        // 0. The comparison here is exact, so "Foo" would get its own entry.
        int32_t index = 0;
        while (index < static_cast<int32_t>(out.names.size()) && out.names[index] != name) ++index;
        if (index == static_cast<int32_t>(out.names.size())) out.names.push_back(name);
        emit(ExprPushName, index);
        return true;
    }
};

// The deepest stack the program reaches; a well-formed program needs one
// value at its end.
int stackNeed(const Expr& expr, bool& wellFormed)
{
    // Simulates only the stack height. For 2 3 4 Mul Add it goes 1, 2, 3, 2, 1, so the need is 3.
    int depth = 0, deepest = 0;
    wellFormed = true;
    for (const ExprStep& step : expr.steps) {
        switch (step.op) {
        case ExprPushConst: case ExprPushRegister: case ExprPushName: ++depth; break;
        case ExprReadByte: case ExprReadWord: case ExprReadVram:
        case ExprNegate: case ExprNot: case ExprComplement:
            if (depth < 1) wellFormed = false;
            break;
        // A binary operator takes two values and leaves one. A new step that pushes or works on
        // one value must be listed above, or it would be counted as binary here.
        default:
            if (depth < 2) wellFormed = false;
            --depth;
            break;
        }
        if (depth > deepest) deepest = depth;
    }
    if (depth != 1) wellFormed = false;
    return deepest;
}

int32_t registerValue(const ExprMachine& m, ExprRegister reg)
{
    return m.reg ? m.reg(m.context, reg) : 0;
}

}  // namespace

bool exprParse(const std::string& text, Expr& out, std::string& error)
{
    out = Expr{};
    error.clear();
    if (text.size() > kExprMaxText) {
        error = "expression longer than " + std::to_string(kExprMaxText) + " characters";
        return false;
    }
    Parser parser{text, out, error};
    parser.skipBlanks();
    // Reported without a column, since blank text has no character to point at.
    if (parser.at == text.size()) {
        error = "empty expression";
        return false;
    }
    // `out` is emptied on each failure, so a caller never holds half a program.
    if (!parser.binary(0)) {
        out = Expr{};
        return false;
    }
    parser.skipBlanks();
    // Catches text after a complete expression: "1 2" stops at column 3 with the '2' unread.
    if (parser.at != text.size()) {
        parser.fail("unexpected '" + std::string(1, text[parser.at]) + "'");
        out = Expr{};
        return false;
    }
    bool wellFormed = false;
    // The nesting limit alone does not bound the stack. Each of the ten binary levels can keep a
    // left operand waiting at every depth of nesting, so 64 depths could need over 600 values.
    if (stackNeed(out, wellFormed) > kMaxStack || !wellFormed) {
        error = "expression too complex";
        out = Expr{};
        return false;
    }
    out.text = text;
    return true;
}

// Runs the steps in order on a local stack. It trusts the program's shape, so `expr` must come
// from a successful exprParse. `value` is written only on success.
bool exprEvaluate(const Expr& expr, const ExprMachine& m, int32_t& value, std::string& error)
{
    int32_t stack[kMaxStack];
    int top = 0;   // values on the stack
    if (expr.steps.empty()) {
        error = "empty expression";
        return false;
    }
    for (const ExprStep& step : expr.steps) {
        // Unsigned arithmetic: wraps at 32 bits instead of overflowing.
        auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
        auto s = [](uint32_t v) { return static_cast<int32_t>(v); };
        switch (step.op) {
        case ExprPushConst:
            stack[top++] = step.operand;
            continue;
        case ExprPushRegister:
            stack[top++] = registerValue(m, static_cast<ExprRegister>(step.operand));
            continue;
        case ExprPushName: {
            const std::string& name = expr.names[static_cast<size_t>(step.operand)];
            int32_t v = 0;
            if (!m.name || !m.name(m.context, name, v)) {
                error = "unknown name '" + name + "'";
                return false;
            }
            stack[top++] = v;
            continue;
        }
        // The address keeps its low 16 bits, so [-1] reads $FFFF.
        case ExprReadByte: {
            const auto address = static_cast<uint16_t>(stack[top - 1]);
            stack[top - 1] = m.peek ? m.peek(m.context, address) : 0;
            continue;
        }
        case ExprReadWord: {
            const auto address = static_cast<uint16_t>(stack[top - 1]);
            const int32_t low = m.peek ? m.peek(m.context, address) : 0;
            // The cast wraps the second address, so a word at $FFFF takes its high byte from
            // $0000. Bytes $34 then $12 give $1234.
            const int32_t high = m.peek ? m.peek(m.context, static_cast<uint16_t>(address + 1)) : 0;
            stack[top - 1] = low | (high << 8);
            continue;
        }
        case ExprReadVram: {
            // Video RAM addresses wrap at 14 bits: vram[$4000] reads address 0.
            const auto address = static_cast<uint16_t>(stack[top - 1] & 0x3FFF);
            stack[top - 1] = m.vramPeek ? m.vramPeek(m.context, address) : 0;
            continue;
        }
        case ExprNegate: stack[top - 1] = s(0u - u(stack[top - 1])); continue;
        case ExprNot: stack[top - 1] = stack[top - 1] == 0; continue;
        case ExprComplement: stack[top - 1] = ~stack[top - 1]; continue;
        default:
            break;
        }
        // Only binary operators get here, as the cases above continue with the next step. The
        // right operand was pushed last: for "7-2", b is 2 and a is 7. The result then replaces a
        // in its slot.
        const int32_t b = stack[--top];
        const int32_t a = stack[top - 1];
        int32_t r = 0;
        switch (step.op) {
        case ExprMul: r = s(u(a) * u(b)); break;
        case ExprDiv:
        case ExprMod:
            if (b == 0) {
                error = "division by zero";
                return false;
            }
            // This quotient does not fit in 32 bits and the division would be undefined, so it
            // wraps to INT32_MIN with remainder 0. Other quotients truncate toward zero: -7/2 is
            // -3 and -7%2 is -1.
            if (a == INT32_MIN && b == -1) r = step.op == ExprDiv ? a : 0;
            else r = step.op == ExprDiv ? a / b : a % b;
            break;
        case ExprAdd: r = s(u(a) + u(b)); break;
        case ExprSub: r = s(u(a) - u(b)); break;
        // C++ leaves shift counts outside 0 to 31 undefined, so they are settled here: a left
        // shift gives 0, a right shift only copies of the sign, so -8 >> 40 is -1.
        case ExprShl: r = (b < 0 || b > 31) ? 0 : s(u(a) << b); break;
        case ExprShr: r = (b < 0 || b > 31) ? (a < 0 ? -1 : 0) : (a >> b); break;
        case ExprLess: r = a < b; break;
        case ExprLessEqual: r = a <= b; break;
        case ExprGreater: r = a > b; break;
        case ExprGreaterEqual: r = a >= b; break;
        case ExprEqual: r = a == b; break;
        case ExprNotEqual: r = a != b; break;
        case ExprAnd: r = a & b; break;
        case ExprXor: r = a ^ b; break;
        case ExprOr: r = a | b; break;
        // Both sides have already been evaluated, so a division by zero or unknown name on the
        // right fails the evaluation even when the left side is 0.
        case ExprLogicalAnd: r = a != 0 && b != 0; break;
        case ExprLogicalOr: r = a != 0 || b != 0; break;
        default: break;
        }
        stack[top - 1] = r;
    }
    // exprParse accepted only programs that end with exactly one value, which is this one.
    value = stack[0];
    return true;
}
