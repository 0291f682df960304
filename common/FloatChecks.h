#pragma once
// Floating-point results that would be an infinity or not-a-number raise the program's
// errors instead of travelling on silently.

// Dividend / Divisor in extended precision; raises EZeroDivide for x/0, EInvalidOp for
// 0/0 or a not-a-number, EOverflow when the quotient leaves the range.
long double CheckedDivide(long double Dividend, long double Divisor);
// Value stored as a double; raises EOverflow when it does not fit.
double CheckedToDouble(long double Value);
