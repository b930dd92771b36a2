// Debugger expressions of arbitrary bytes, parsed and evaluated.
//
// What must hold whatever the text holds:
//   - the parser returns (no crash, no read outside the text, no runaway
//     recursion): either a program, or no program and a reason;
//   - a program evaluates on any machine without a fault: every name it
//     uses is in its name list, and its stack never runs dry or over;
//   - parsing is a function of the text: the same text, the same program.
#include <cstdint>
#include <string>

#include "debug/expr.h"
#include "fuzz_support.h"

namespace {

int32_t anyRegister(void*, ExprRegister reg) { return 0x1234 * (static_cast<int32_t>(reg) + 1); }
uint8_t anyPeek(void*, uint16_t address) { return static_cast<uint8_t>(address * 7); }
uint8_t anyVram(void*, uint16_t address) { return static_cast<uint8_t>(address >> 3); }
// Names of an even length are known.
bool anyName(void*, const std::string& name, int32_t& value)
{
    value = static_cast<int32_t>(name.size());
    return name.size() % 2 == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Expr expr;
    std::string error;
    const bool parsed = exprParse(text, expr, error);
    if (!parsed) {
        FUZZ_CHECK(!error.empty(), "refused without a reason");
        FUZZ_CHECK(expr.steps.empty() && expr.names.empty(), "refused text left a program");
        return 0;
    }
    FUZZ_CHECK(!expr.steps.empty(), "a program with no steps");
    for (const ExprStep& step : expr.steps) {
        if (step.op == ExprPushName)
            FUZZ_CHECK(step.operand >= 0 && static_cast<size_t>(step.operand) < expr.names.size(), "name %d unknown",
                       step.operand);
        if (step.op == ExprPushRegister) FUZZ_CHECK(step.operand >= ExprRegA && step.operand <= ExprFlagN, "register");
    }
    Expr again;
    std::string againError;
    FUZZ_CHECK(exprParse(text, again, againError), "a second parse refused");
    FUZZ_CHECK(again.steps.size() == expr.steps.size() && again.names == expr.names, "a second parse differs");

    ExprMachine machine;
    machine.reg = anyRegister;
    machine.peek = anyPeek;
    machine.vramPeek = anyVram;
    machine.name = anyName;
    int32_t value = 0;
    if (!exprEvaluate(expr, machine, value, error)) FUZZ_CHECK(!error.empty(), "failed without a reason");
    // A machine that knows nothing: still no fault.
    exprEvaluate(expr, ExprMachine{}, value, error);
    return 0;
}
