#pragma once
// Reads the body of a SOAP request into flat tables: for each element name (its
// prefix included, as it stands in the document) the trimmed text of its last
// occurrence, and the attributes of its last occurrence that had any.
//
// The body comes from any host on the local network. It is read with
// QXmlStreamReader, which fetches nothing from outside; a document that
// declares a DTD is refused outright, so no entity of the sender's is ever
// expanded.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvix::mediaserver {

class QVHTTPMessage;

class XMLUnpacker {
public:
    std::map<std::string, std::string> elements;
    std::map<std::string, std::map<std::string, std::string>> elementAttributes;

    // None when the bytes are not one well-formed XML document, or declare a DTD.
    static std::optional<XMLUnpacker> decode(std::string_view data);
};

// None when the message has no body or the body does not decode.
std::optional<XMLUnpacker> unpackXMLBody(const QVHTTPMessage& message);

}  // namespace corvix::mediaserver
