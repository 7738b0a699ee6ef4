#pragma once
// Some template variables are read by parsers that come with their commands
// (the content-search options). Until such a parser is in the
// program's table, the phrase-list tests and the parse benchmark use a plain
// reading of what it accepts, so that the phrase list is exercised now; the
// program's own parser replaces each one as it lands, and this file goes when
// the last has.

#include "Corvix/Language/SentenceTemplate.h"

namespace corvix::testing {

// The program's variable parsers, with plain readings in the places still empty.
const VariableParsers& rowParsers();

}  // namespace corvix::testing
