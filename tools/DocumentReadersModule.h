#pragma once
// The interface between quorvel-find and its document-readers module
// ("libquorvel-document-readers.so", built beside it): the PDF and audio
// readers of the metadata engine with the libraries they need (poppler,
// TagLib), loaded only when a search first reads such a file.

#include "platform/metadata/DocumentReaders.h"

namespace quorvel::tools {

struct DocumentReaderFunctions {
    decltype(&platform::readPdfAttributes) readPdfAttributes;
    decltype(&platform::readPdfText) readPdfText;
    decltype(&platform::readAudioAttributes) readAudioAttributes;
};

}  // namespace quorvel::tools

// The module's one exported name: answers its readers (never null).
inline constexpr const char* kDocumentReadersEntryName = "quorvelDocumentReaders";
extern "C" const quorvel::tools::DocumentReaderFunctions* quorvelDocumentReaders();
