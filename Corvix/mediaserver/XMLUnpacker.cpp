/*
 * Walks a document once, token by token, and fills two flat tables keyed by qualified element
 * name. Nesting is not recorded, so equal names at different depths share one entry and the later
 * end tag wins. unpackXMLBody() feeds it the body of a message.
 */
#include "Corvix/mediaserver/XMLUnpacker.h"

#include "Corvix/mediaserver/HTTPMessage.h"

#include <QByteArray>
#include <QXmlStreamReader>

namespace corvix::mediaserver {

std::optional<XMLUnpacker> XMLUnpacker::decode(std::string_view data) {
    XMLUnpacker unpacker;
    QXmlStreamReader reader(QByteArray(data.data(), static_cast<qsizetype>(data.size())));
    // Names are kept with their prefixes; an undeclared prefix is no error.
    reader.setNamespaceProcessing(false);
    QString text;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
            case QXmlStreamReader::DTD:
                return std::nullopt;
            case QXmlStreamReader::StartElement: {
                // Text before a child is dropped, and text after it counts for the parent: when a
                // holds x, then b holding y, then z, the table gets b = y and a = z.
                text.clear();
                const auto attributes = reader.attributes();
                if (!attributes.isEmpty()) {
                    auto& table = unpacker.elementAttributes[reader.qualifiedName().toString().toStdString()];
                    // Attributes of an earlier occurrence must not mix with those of this one.
                    table.clear();
                    for (const auto& attribute : attributes) {
                        table[attribute.qualifiedName().toString().toStdString()] = attribute.value().toString().toStdString();
                    }
                }
                break;
            }
            case QXmlStreamReader::Characters:
                // The reader may hand one text over in several pieces (around
                // references, for one); they make one value.
                text += reader.text();
                break;
            case QXmlStreamReader::EndElement:
                unpacker.elements[reader.qualifiedName().toString().toStdString()] = text.trimmed().toStdString();
                text.clear();
                break;
            default:
                break;
        }
    }
    // An error also ends the loop above. What was read before it is given up, so a cut-off
    // document yields no partial tables.
    if (reader.hasError()) return std::nullopt;
    return unpacker;
}

std::optional<XMLUnpacker> unpackXMLBody(const QVHTTPMessage& message) {
    const auto& body = message.bodyData();
    if (!body) return std::nullopt;
    return XMLUnpacker::decode(*body);
}

}  // namespace corvix::mediaserver
