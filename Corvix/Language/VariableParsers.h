#pragma once
// The template-variable parsers that belong to no one command. Each reads the
// first offered token (varArg takes them all) and answers none for an empty
// list or a token of the wrong kind. They keep no state; any thread.
//
// Whole numbers travel to the factories as std::int64_t.

#include "Corvix/Language/SentenceTemplate.h"

namespace corvix {

// An optional "+" or "-" followed by ASCII digits only; none for anything else
// and for a number outside the 64-bit range.
std::optional<std::int64_t> decimalInteger(std::string_view text);

// "~string": the first token itself, whatever it is.
std::optional<VariableParserResult> stringVariable(TokenSpan words);

// "~integer": an Int from decimal digits with an optional sign, or spelled out in
// the user's locale ("twelve"). A spelled-out number with a fraction ("one
// point five") or outside the 64-bit range gives none, as digits would.
std::optional<VariableParserResult> integerVariable(TokenSpan words);

// "~varArg": every offered token (a SentenceComponents value).
std::optional<VariableParserResult> varArg(TokenSpan words);

// "~month": the month number 1 to 12 (Int) of a full or short month name of the user's locale.
std::optional<VariableParserResult> monthVariable(TokenSpan words);

// "~regexVariable": the pattern as typed, read to the end of its word (the
// query's tokens are cut at stars and parentheses), when it compiles as a
// case-insensitive regular expression of at most kMaxRegexPatternLength
// characters: the first token itself when the word is that token, else one
// token with the whole word's text and place. None for a piece cut from inside
// a typed word (a token with a parent). The compiled expression is not kept.
constexpr std::size_t kMaxRegexPatternLength = 1000;
std::optional<VariableParserResult> regexVariable(TokenSpan words);

}  // namespace corvix
