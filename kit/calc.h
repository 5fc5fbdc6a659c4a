#pragma once
// Unit Calc: the calculator's number format and its expression evaluator.
// The evaluator rewrites the text: innermost parentheses first, each group's
// value written back in the number format; then products and quotients from
// the left, each written back; then the remaining chain of signed numbers is
// summed from its end. Every value that passes through the text is thereby
// rounded to eight decimals.
#include <functional>
#include <string>

// Set by the first error of an evaluation; the evaluator never clears it.
extern bool ErrorFlag;
// Where the evaluator shows its error texts (the calculator's error label).
extern std::function<void(const std::string& Text)> CalcErrorDisplay;

// Fixed point with eight decimals (halves away from zero, at most 18
// significant digits), trailing zeros and a bare separator removed, the
// user's DecimalSeparator. Negative values, zero included, keep their '-'.
std::string FormatNumber(double Value);
// Shows Text in the error display and sets ErrorFlag.
void CalcError(const std::string& Text);
// The value of an expression; 0 after an error (or when ErrorFlag is
// already set on entry). Raises nothing.
double CalcEvaluate(const std::string& Text);
