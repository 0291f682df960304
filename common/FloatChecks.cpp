/*
 * Tests operands and results explicitly and throws the matching error instead of returning an
 * infinity or not-a-number.
 */
#include "common/FloatChecks.h"

#include "common/Errors.h"

#include <cfloat>
#include <cmath>

long double CheckedDivide(long double Dividend, long double Divisor) {
    if (std::isnan(Dividend) || std::isnan(Divisor))
        throw EInvalidOp();
    if (Divisor == 0) {
        // Infinity over zero counts as invalid, like 0/0; only a finite, non-zero dividend raises
        // EZeroDivide.
        if (Dividend == 0 || std::isinf(Dividend))
            throw EInvalidOp();
        throw EZeroDivide();
    }
    if (std::isinf(Dividend) && std::isinf(Divisor))
        throw EInvalidOp();
    const long double q = Dividend / Divisor;
    // An infinite dividend over a finite divisor also ends here, as an overflow.
    if (std::isinf(q))
        throw EOverflow();
    return q;
}

double CheckedToDouble(long double Value) {
    if (std::isnan(Value))
        throw EInvalidOp();
    if (std::fabs(Value) > static_cast<long double>(DBL_MAX))
        throw EOverflow();
    return static_cast<double>(Value);
}
