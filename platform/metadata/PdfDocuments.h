#pragma once
// Opening PDF documents with poppler, for every reader of PDFs in a process.

#include <poppler-document.h>

#include <memory>
#include <string>

namespace platform {

// The document at `path`; none when poppler cannot open it. Poppler's messages
// about damaged files are silenced (a walk meets many), and its process-wide
// tables are made once for the process: poppler otherwise builds them for each
// document opened while no other is open, which costs as much as reading the
// text of a one-page document. Any thread, as poppler allows (a caller that
// loads documents on several threads serialises the loads itself).
//
// `use` says what the document is opened for. Its text reads all of it: a
// document of at most a few megabytes is then read whole first, in one read,
// where poppler reads a file a few hundred bytes at a time, a call each. For
// its attributes poppler reads only the parts it needs.
enum class PdfUse { attributes, text };
std::unique_ptr<poppler::document> loadPdfDocument(const std::string& path, PdfUse use);

}  // namespace platform
