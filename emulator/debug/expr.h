// The debugger's expression language, for conditions, logpoint slots and
// evaluation.
//
//   numbers     $1F  0x1F  31
//   registers   A X Y S P PC        flags  C Z I D V N (0 or 1)
//   memory      [expr] a byte, [expr].w a little-endian word (processor
//               space, read without side effects), vram[expr] a video RAM byte
//   names       anything else that looks like an identifier (letters,
//               digits, '_', '.', '@', not starting with a digit): resolved
//               through the caller's resolver when evaluated (a label gives
//               its address, a C global its value)
//   operators   unary ! - ~ ; * / % ; + - ; << >> ; < <= > >= ; == != ; & ; ^ ;
//               | ; && ; ||  (C's precedence, left to right), and parentheses
//
// Register, flag and vram names are not case sensitive; other names are.
// Arithmetic is on 32-bit signed integers; comparisons and logic give 0 or
// 1; division or remainder by zero makes the evaluation fail.
//
// An expression is parsed once, when it is set, into a compact postfix
// program; a text that does not parse is refused with the reason and the
// column where it went wrong.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kExprMaxText = 1024;    // longest expression text accepted
constexpr int kExprMaxDepth = 64;        // deepest nesting of parentheses and brackets

enum ExprOp : uint8_t {
    ExprPushConst,     // operand: value
    ExprPushRegister,  // operand: ExprRegister
    ExprPushName,      // operand: index into names
    ExprReadByte,      // [x]
    ExprReadWord,      // [x].w
    ExprReadVram,      // vram[x]
    ExprNegate, ExprNot, ExprComplement,
    ExprMul, ExprDiv, ExprMod, ExprAdd, ExprSub, ExprShl, ExprShr,
    ExprLess, ExprLessEqual, ExprGreater, ExprGreaterEqual, ExprEqual, ExprNotEqual,
    ExprAnd, ExprXor, ExprOr, ExprLogicalAnd, ExprLogicalOr,
};

enum ExprRegister : uint8_t {
    ExprRegA, ExprRegX, ExprRegY, ExprRegS, ExprRegP, ExprRegPc,
    ExprFlagC, ExprFlagZ, ExprFlagI, ExprFlagD, ExprFlagV, ExprFlagN,
};

struct ExprStep {
    ExprOp op;
    int32_t operand;
};

struct Expr {
    std::vector<ExprStep> steps;     // postfix
    std::vector<std::string> names;  // names used, in order of first use
    std::string text;                // as given
};

// What an evaluation reads from. Null functions read as zero.
struct ExprMachine {
    int32_t (*reg)(void* context, ExprRegister reg) = nullptr;
    uint8_t (*peek)(void* context, uint16_t address) = nullptr;
    uint8_t (*vramPeek)(void* context, uint16_t address) = nullptr;
    bool (*name)(void* context, const std::string& name, int32_t& value) = nullptr;
    void* context = nullptr;
};

// Parses `text` into `out`. False with the reason in `error` ("column 5:
// ')' expected", "empty expression", ...) when it does not parse.
bool exprParse(const std::string& text, Expr& out, std::string& error);

// Evaluates a parsed expression. False with the reason in `error` when a
// name is unknown or a division by zero happens.
bool exprEvaluate(const Expr& expr, const ExprMachine& machine, int32_t& value, std::string& error);

// The machine the debugger sees now (registers of the processor record,
// debugPeek, debugVramPeek and the debugger's name resolver).
ExprMachine exprLiveMachine();
