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
std::unique_ptr<poppler::document> loadPdfDocument(const std::string& path);

}  // namespace platform
