#pragma once
// number * numerator / denominator with the platform's semantics, used wherever the widget
// library scales by a ratio: the product is taken in 64 bits (no overflow in between), the
// quotient is rounded to the nearest integer with halves away from zero (MulDiv(5, 1, 2) = 3,
// MulDiv(-5, 1, 2) = -3), and the result is -1 when the denominator is 0 or the quotient does
// not fit in 32 bits. Callers that can meet a zero divisor must guard it: -1 is also a value.

namespace gui {

int MulDiv(int number, int numerator, int denominator);

}  // namespace gui
