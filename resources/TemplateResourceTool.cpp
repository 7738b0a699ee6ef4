// Build step for the phrase-template resource: checks every template line of
// resources/language/*.txt and writes the lines, scrambled, as a C++ byte array
// that the program links, with the templates they make as constant tables
// (PrebuiltTemplates.h), which the program loads instead of parsing the lines. A line that does not form a usable template fails the
// build with its file and line number, instead of being skipped at run time.
//
//   template-resource-tool OUTPUT.cpp INPUT.txt...

#include "Corvix/Language/PrebuiltTemplates.h"
#include "Corvix/Language/SentenceTemplate.h"
#include "Corvix/Language/TemplateResourceText.h"
#include "Corvix/Language/TemplateVocabulary.h"
#include "Corvix/Language/UnicodeText.h"
#include "Corvix/core/Munge.h"
#include "platform/foundation/ExtendedAttributes.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace corvix;

std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return std::nullopt;
    std::ostringstream contents;
    contents << stream.rdbuf();
    return contents.str();
}

// What is wrong with one template line, or nothing.
std::vector<std::string> problemsOf(std::string_view line) {
    std::vector<std::string> problems;
    const std::optional<SentenceTemplate> parsed = SentenceTemplate::fromLine(line);
    if (!parsed) {
        problems.push_back("does not form a template: it needs phrase words followed by a command name");
        return problems;
    }
    if (parsed->numberOfKeywords() == 0) {
        problems.push_back("has a command name '" + parsed->command() + "' but no phrase words, so it can never match");
    }
    if (!isKnownCommandName(parsed->command())) {
        problems.push_back("names the command '" + parsed->command() + "', which no factory builds");
    }
    for (const auto& word : parsed->components()) {
        if (word.wildcard != SentenceComponent::Wildcard::none) {
            problems.push_back("has a star at the word '" + word.textOriginalCase +
                               "', which the tokeniser takes off; write the word without it");
        }
        if (word.isAfterAColon) {
            problems.push_back("holds a colon, which the tokeniser drops; template words cannot contain one");
        }
        if (!word.isVariable()) continue;
        const std::string parserKey = variableKey(word.textOriginalCase);
        const std::string completor = completorKey(word.textOriginalCase);
        if (!isKnownVariableParserKey(parserKey)) {
            problems.push_back("uses the variable '" + word.textOriginalCase + "', but '" + parserKey +
                               "' is no variable parser key (a key holding a blank is written in double quotes)");
        } else if (completor != parserKey && !isKnownVariableCompletorKey(completor)) {
            problems.push_back("uses the variable '" + word.textOriginalCase + "', but '" + completor +
                               "' is no completor key");
        }
    }
    return problems;
}

// A C++ string literal of any bytes, cut into lines of adjacent literals.
std::string stringLiteral(std::string_view bytes) {
    std::string literal = "\"";
    std::size_t lineLength = 0;
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (value == '"' || value == '\\') {
            literal += '\\';
            literal += byte;
            lineLength += 2;
        } else if (value >= 0x20 && value < 0x7F && value != '?') {  // '?' would make trigraphs
            literal += byte;
            ++lineLength;
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\%03o", value);  // three octal digits end the escape
            literal += escape;
            lineLength += 4;
        }
        if (lineLength >= 100) {
            literal += "\"\n\"";
            lineLength = 0;
        }
    }
    return literal + "\"";
}

std::string pieceSource(const PrebuiltText& piece) {
    return "{" + std::to_string(piece.offset) + "," + std::to_string(piece.size) + "}";
}

// The templates of the text, parsed as the loader parses them, as constant tables.
std::string prebuiltSource(std::string_view text) {
    PrebuiltTemplateTables tables;
    forEachTemplateLine(text, [&](int, std::string_view line) {
        if (const auto parsed = SentenceTemplate::make(line)) parsed->appendTo(tables);
    });
    std::string source = "namespace {\n\nconstexpr char kPrebuiltText[] =\n" + stringLiteral(tables.text) + ";\n\n";
    source += "constexpr std::array<PrebuiltTemplate, " + std::to_string(tables.templates.size()) +
              "> kPrebuiltTemplateList{{\n";
    for (const auto& entry : tables.templates) {
        source += "{" + pieceSource(entry.line) + "," + pieceSource(entry.command) + "," +
                  std::to_string(entry.firstWord) + "," + std::to_string(entry.wordCount) + "," +
                  std::to_string(entry.firstFlag) + "," + std::to_string(entry.flagCount) + "},\n";
    }
    source += "}};\n\nconstexpr std::array<PrebuiltTemplateWord, " + std::to_string(tables.words.size()) +
              "> kPrebuiltWords{{\n";
    for (const auto& word : tables.words) {
        source += "{" + pieceSource(word.textLowered) + "," + pieceSource(word.textOriginalCase) + "," +
                  std::to_string(word.positionLower) + "," + std::to_string(word.positionUpper) + "," +
                  std::to_string(word.isAfterAColon) + "," + std::to_string(word.wasInQuotes) + "," +
                  std::to_string(word.wildcard) + "," + std::to_string(word.wordCharacterCount) + "," +
                  pieceSource(word.keywordCharacters) + "," + pieceSource(word.parserKey) + "," +
                  pieceSource(word.completorKey) + "},\n";
    }
    source += "}};\n\nconstexpr std::array<PrebuiltTemplateFlag, " + std::to_string(tables.flags.size()) +
              "> kPrebuiltFlags{{\n";
    for (const auto& flag : tables.flags) source += "{" + pieceSource(flag.key) + "," + pieceSource(flag.value) + "},\n";
    source += "}};\n\n}  // namespace\n\n";
    source += "const PrebuiltTemplates& prebuiltTemplates() {\n"
              "    static constexpr PrebuiltTemplates tables{std::string_view(kPrebuiltText, " +
              std::to_string(tables.text.size()) +
              "), kPrebuiltTemplateList, kPrebuiltWords, kPrebuiltFlags};\n"
              "    return tables;\n}\n\n";
    return source;
}

std::string resourceSource(const platform::Data& bytes, std::string_view text) {
    std::string source =
        "// Generated by resources/TemplateResourceTool.cpp from resources/language/*.txt. Do not edit.\n"
        "#include \"Corvix/Language/PrebuiltTemplates.h\"\n"
        "#include \"Corvix/Language/ScriptResource.h\"\n\n"
        "#include <array>\n\n"
        "namespace corvix {\n\n" + prebuiltSource(text) +
        "namespace {\n\nalignas(8) const std::uint8_t kScriptData[] = {\n";
    char buffer[8];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, "%u,", static_cast<unsigned>(bytes[i]));
        source += buffer;
        if (i % 24 == 23) source += '\n';
    }
    if (bytes.empty()) source += "0";
    source += "\n};\n\n}  // namespace\n\n";
    source += "std::span<const std::uint8_t> scriptResourceBytes() { return {kScriptData, " +
              std::to_string(bytes.size()) + "}; }\n\n}  // namespace corvix\n";
    return source;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: " << argv[0] << " OUTPUT.cpp INPUT.txt...\n";
        return 2;
    }
    std::string text;
    int errors = 0;
    std::map<std::string, std::string> firstPlaceOfLine;
    for (int index = 2; index < argc; ++index) {
        const std::filesystem::path input = argv[index];
        const std::optional<std::string> contents = readFile(input);
        if (!contents) {
            std::cerr << input.string() << ": error: cannot read the file\n";
            ++errors;
            continue;
        }
        if (!platform::isValidUTF8(*contents)) {
            std::cerr << input.string() << ": error: the file is not valid UTF-8\n";
            ++errors;
            continue;
        }
        forEachTemplateLine(*contents, [&](int lineNumber, std::string_view line) {
            const std::string place = input.string() + ":" + std::to_string(lineNumber);
            for (const auto& problem : problemsOf(line)) {
                std::cerr << place << ": error: the template line \"" << line << "\" " << problem << "\n";
                ++errors;
            }
            const auto [first, inserted] = firstPlaceOfLine.emplace(std::string(line), place);
            if (!inserted) {
                std::cerr << place << ": error: the template line \"" << line << "\" repeats " << first->second << "\n";
                ++errors;
            }
        });
        text += *contents;
        if (!text.empty() && text.back() != '\n') text += '\n';
    }
    if (errors > 0) {
        std::cerr << errors << " error(s) in the phrase templates\n";
        return 1;
    }

    const platform::Data scrambled =
        Munge::munge(platform::dataFromString(text), std::nullopt, kTemplateResourceMultiplier);
    const std::string source = resourceSource(scrambled, text);
    const std::filesystem::path output = argv[1];
    // Rewrite only on change, so that an unchanged list rebuilds nothing.
    if (readFile(output) == source) return 0;
    const std::filesystem::path temporary = output.string() + ".tmp";
    {
        std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
        stream << source;
        if (!stream.flush()) {
            std::cerr << temporary.string() << ": error: cannot write the file\n";
            return 1;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, output, error);
    if (error) {
        std::cerr << output.string() << ": error: cannot write the file: " << error.message() << "\n";
        return 1;
    }
    return 0;
}
