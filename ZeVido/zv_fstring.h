#pragma once
// The widget library's text: UTF-16 code units, as every caption, hint and edited text is kept.

#include <string>

using TZvFString = std::u16string;
