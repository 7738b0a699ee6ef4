// The entry point of the document-readers module (see DocumentReadersModule.h).

#include "tools/DocumentReadersModule.h"

extern "C" __attribute__((visibility("default"))) const quorvel::tools::DocumentReaderFunctions*
quorvelDocumentReaders() {
    static const quorvel::tools::DocumentReaderFunctions functions{
        &platform::readPdfAttributes, &platform::readPdfText, &platform::readAudioAttributes};
    return &functions;
}
