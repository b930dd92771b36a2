// The expression language on a made-up machine: values, precedence, memory
// and video RAM, names, and texts refused with their reason.
#include <gtest/gtest.h>

#include <string>

#include "debug/expr.h"

namespace {

// Registers A=$12 X=$34 Y=$56 S=$FD P=$C3 (N V Z C) PC=$4010; memory byte
// at address n is n's low byte plus 1; video RAM byte n is n's low byte
// xor $FF; names "counter" ($80) and "_total" (1234).
int32_t fakeRegister(void*, ExprRegister reg)
{
    switch (reg) {
    case ExprRegA: return 0x12;
    case ExprRegX: return 0x34;
    case ExprRegY: return 0x56;
    case ExprRegS: return 0xFD;
    case ExprRegP: return 0xC3;
    case ExprRegPc: return 0x4010;
    case ExprFlagC: return 1;
    case ExprFlagZ: return 1;
    case ExprFlagI: return 0;
    case ExprFlagD: return 0;
    case ExprFlagV: return 1;
    case ExprFlagN: return 1;
    }
    // Reached only by a value with no case above. None of the cases gives -1, so a stray register
    // shows up as a wrong result.
    return -1;
}
// The cast keeps the low byte, so the sum wraps: $10 gives $11 and $FFFF gives $00.
uint8_t fakePeek(void*, uint16_t address) { return static_cast<uint8_t>(address + 1); }
uint8_t fakeVram(void*, uint16_t address) { return static_cast<uint8_t>(address ^ 0xFF); }
bool fakeName(void*, const std::string& name, int32_t& value)
{
    // value is written only for a known name. Any other name returns false, which is how "nosuch"
    // reaches the unknown-name failure.
    if (name == "counter") value = 0x80;
    else if (name == "_total") value = 1234;
    else return false;
    return true;
}

// The callbacks ignore their first argument and hold no state, so one call's machine is as good as
// another's.
ExprMachine fake()
{
    ExprMachine m;
    m.reg = fakeRegister;
    m.peek = fakePeek;
    m.vramPeek = fakeVram;
    m.name = fakeName;
    return m;
}

struct Good {
    const char* text;
    int32_t value;
};

class GoodExpressions : public ::testing::TestWithParam<Good> {};

TEST_P(GoodExpressions, EvaluateToTheirValue)
{
    Expr expr;
    std::string error;
    // Parsing must succeed before the program may be run, so a failure ends the case here and
    // prints the parser's message.
    ASSERT_TRUE(exprParse(GetParam().text, expr, error)) << GetParam().text << ": " << error;
    int32_t value = 0;
    ASSERT_TRUE(exprEvaluate(expr, fake(), value, error)) << error;
    EXPECT_EQ(value, GetParam().value) << GetParam().text;
}

// Worked values: [$10].w takes $11 as its low byte and $12 from $11 as its high byte, giving
// $1211. [$FFFF].w takes $00, then wraps to address 0 for $01, giving $0100. In 1 | 2 ^ 3 & 4 the
// & gives 0, the ^ 2 and the | 3. A shift by 40 pushes out every bit: 1 << 40 is 0, where a count
// cut to five bits would shift by 8 and give 256.
INSTANTIATE_TEST_SUITE_P(
    Cases, GoodExpressions,
    ::testing::Values(
        // Numbers in their three spellings.
        Good{"$1F", 31}, Good{"0x1F", 31}, Good{"0X1f", 31}, Good{"31", 31}, Good{"0", 0},
        Good{"$7FFFFFFF", 0x7FFFFFFF},
        // Registers and flags, any case.
        Good{"A", 0x12}, Good{"x", 0x34}, Good{"Y", 0x56}, Good{"S", 0xFD}, Good{"p", 0xC3}, Good{"PC", 0x4010},
        Good{"pc", 0x4010}, Good{"C + Z + V + N", 4}, Good{"I | D", 0},
        // Memory, words and video RAM.
        Good{"[$10]", 0x11}, Good{"[$10].w", 0x1211}, Good{"[$10].W", 0x1211}, Good{"[$FFFF].w", 0x0100},
        Good{"[X + 1]", 0x36}, Good{"[[2]]", 0x04}, Good{"vram[$100]", 0xFF}, Good{"VRAM[3]", 0xFC},
        Good{"vram[$4003]", 0xFC},
        // Names.
        Good{"counter", 0x80}, Good{"[counter]", 0x81}, Good{"_total - 1000", 234},
        // Operators and precedence as in C.
        Good{"1 + 2 * 3", 7}, Good{"(1 + 2) * 3", 9}, Good{"10 - 4 - 3", 3}, Good{"1 << 4 + 1", 32},
        Good{"$F0 >> 4", 15}, Good{"6 & 3 | 8", 10}, Good{"6 ^ 3", 5}, Good{"1 | 2 ^ 3 & 4", 3},
        Good{"3 < 4", 1}, Good{"4 <= 4", 1}, Good{"5 > 6", 0}, Good{"6 >= 7", 0}, Good{"A == $12", 1},
        Good{"A != $12", 0}, Good{"1 && 0", 0}, Good{"0 || 2", 1}, Good{"!0", 1}, Good{"!5", 0},
        Good{"-1", -1}, Good{"~0", -1}, Good{"- -3", 3}, Good{"!!A", 1}, Good{"7 / 2", 3}, Good{"7 % 4", 3},
        Good{"1 < 2 == 1", 1}, Good{"[counter] == $81 && X == $34", 1}, Good{"  ( ( 1 ) )  ", 1},
        // Wrap-around at 32 bits, not undefined behaviour.
        Good{"$7FFFFFFF + 1", INT32_MIN}, Good{"1 << 40", 0}, Good{"-1 >> 40", -1}));

struct Bad {
    const char* text;
    const char* reason;   // a part of the message
};

class BadExpressions : public ::testing::TestWithParam<Bad> {};

TEST_P(BadExpressions, AreRefusedWithTheReason)
{
    Expr expr;
    std::string error;
    EXPECT_FALSE(exprParse(GetParam().text, expr, error)) << GetParam().text;
    // The reason is looked for inside the message, so a row may leave out the column or the rest
    // of the wording.
    EXPECT_NE(error.find(GetParam().reason), std::string::npos) << GetParam().text << ": " << error;
    // A refused text must leave no half-built program behind for a caller to run.
    EXPECT_TRUE(expr.steps.empty());
}

// Columns count from 1. "1 +" has three characters, so its missing value is at column 4, and the
// stray 2 of "1 2" is at column 3.
INSTANTIATE_TEST_SUITE_P(Cases, BadExpressions,
                         ::testing::Values(Bad{"", "empty expression"}, Bad{"   ", "empty expression"},
                                           Bad{"1 +", "column 4: value expected"}, Bad{"(1 + 2", "')' expected"},
                                           Bad{"[1", "']' expected"}, Bad{"1 2", "column 3: unexpected '2'"},
                                           Bad{"$", "digits expected"}, Bad{"0x", "digits expected"},
                                           Bad{"$12G", "bad digit 'G'"}, Bad{"12ab", "bad digit"},
                                           Bad{"99999999999", "number too large"}, Bad{"1 = 2", "unexpected '='"},
                                           Bad{"#3", "value expected, not '#'"}, Bad{"vram[1", "']' expected"},
                                           Bad{")", "value expected, not ')'"}, Bad{"1 ** 2", "value expected"}));

TEST(Expressions, NestingAndLengthHaveALimit)
{
    Expr expr;
    std::string error;
    // One level beyond the limit, closed properly, so that depth is the one thing wrong with the
    // text.
    const std::string deep = std::string(kExprMaxDepth + 1, '(') + "1" + std::string(kExprMaxDepth + 1, ')');
    EXPECT_FALSE(exprParse(deep, expr, error));
    EXPECT_NE(error.find("nested too deeply"), std::string::npos) << error;
    // One level inside the limit, to show that the refusal above does not come from parentheses as
    // such.
    const std::string fine = std::string(kExprMaxDepth - 1, '(') + "1" + std::string(kExprMaxDepth - 1, ')');
    EXPECT_TRUE(exprParse(fine, expr, error)) << error;
    // These digits are also far too large a number, yet the message must be the one about length.
    EXPECT_FALSE(exprParse(std::string(kExprMaxText + 1, '1'), expr, error));
    EXPECT_NE(error.find("longer than"), std::string::npos) << error;
}

TEST(Expressions, EvaluationFailuresSayWhy)
{
    struct Case {
        const char* text;
        const char* reason;
    };
    // These texts are well formed and fail only when run: names are looked up at evaluation, and X
    // - $34 becomes 0 once X is read as $34.
    const Case table[] = {{"nosuch + 1", "unknown name 'nosuch'"},
                          {"1 / (X - $34)", "division by zero"},
                          {"5 % 0", "division by zero"}};
    for (const Case& c : table) {
        Expr expr;
        std::string error;
        ASSERT_TRUE(exprParse(c.text, expr, error)) << error;
        int32_t value = 0;
        EXPECT_FALSE(exprEvaluate(expr, fake(), value, error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(Expressions, AProgramIsCompactAndNamesAreListedOnce)
{
    Expr expr;
    std::string error;
    ASSERT_TRUE(exprParse("counter + [counter] + _total", expr, error)) << error;
    // Three uses give two entries, in the order of first use.
    EXPECT_EQ(expr.names, (std::vector<std::string>{"counter", "_total"}));
    // push counter, push counter, read, add, push _total, add
    ASSERT_EQ(expr.steps.size(), 6u);
    // Index 2 is the read belonging to [counter] and index 5 the final add. The size is asserted
    // first, so neither index can run past the end.
    EXPECT_EQ(expr.steps[2].op, ExprReadByte);
    EXPECT_EQ(expr.steps[5].op, ExprAdd);
}

}  // namespace
