/*
 * Maps each help topic to the name of its HTML page. pageName turns a topic into the bare page
 * name, rawValue adds the extension to it, and kAllHelpFileNames lets a caller walk over the
 * topics. A topic thus stands in three places, the enum, the switch and the array, and these have
 * to be changed together.
 */
#pragma once
// The help pages that query commands point to. A page is an HTML file of the
// program's "HelpFiles" folder (share/quorvel/HelpFiles); the raw value is its
// file name.

#include <string>
#include <string_view>

namespace corvix {

// The extension of every help page, the one place it is named.
inline constexpr std::string_view kHelpPageExtension = ".html";

// The numeric values carry no meaning in this header; the link to a page is made by pageName. The
// compiler does not check that kAllHelpFileNames is complete, so a new topic has to be added there
// by hand.
enum class AvailableHelpFileNames {
    ImageRecognition,
    CaseSensitivity,
    WholeWords,
    DateSearches,
    Extensions,
    ExcludingFolder,
    ExactNames,
    Inside,
    FileTags,
    Locked,
    MailSearches,
    NOT,
    Regex,
    MaxFolderDepth,
    NamePathLength,
    ShowApps,
    ShowInvisibleItems,
    FileSize,
    Spotlight,
    Kind,
    TextContent,
    Scripts,
    Wildcards,
};

// The page's file name without its extension.
constexpr std::string_view pageName(AvailableHelpFileNames topic) {
    // There is no default case, so a compiler that warns about unhandled enum values can point out
    // a topic without a page. The strings are file names, so spaces, capitals and the ampersand
    // have to match the page on disk. Several differ from the enumerator: Spotlight gives
    // "Metadata Search".
    switch (topic) {
        case AvailableHelpFileNames::ImageRecognition: return "Image Recognition";
        case AvailableHelpFileNames::CaseSensitivity: return "Case Sensitivity";
        case AvailableHelpFileNames::WholeWords: return "Whole Words";
        case AvailableHelpFileNames::DateSearches: return "Date Searches";
        case AvailableHelpFileNames::Extensions: return "File Extensions";
        case AvailableHelpFileNames::ExcludingFolder: return "Excluding Folders";
        case AvailableHelpFileNames::ExactNames: return "Exact Names";
        case AvailableHelpFileNames::Inside: return "Inside";
        case AvailableHelpFileNames::FileTags: return "File Tags";
        case AvailableHelpFileNames::Locked: return "Locked";
        case AvailableHelpFileNames::MailSearches: return "Mail Search";
        case AvailableHelpFileNames::NOT: return "NOT";
        case AvailableHelpFileNames::Regex: return "Regex";
        case AvailableHelpFileNames::MaxFolderDepth: return "Maximum Folder Depth";
        case AvailableHelpFileNames::NamePathLength: return "Name & Path Length";
        case AvailableHelpFileNames::ShowApps: return "Show App";
        case AvailableHelpFileNames::ShowInvisibleItems: return "Show Invisible Items";
        case AvailableHelpFileNames::FileSize: return "File Size Approximately";
        case AvailableHelpFileNames::Spotlight: return "Metadata Search";
        case AvailableHelpFileNames::Kind: return "Kind";
        case AvailableHelpFileNames::TextContent: return "Text Content";
        case AvailableHelpFileNames::Scripts: return "Scripts";
        case AvailableHelpFileNames::Wildcards: return "Wildcards";
    }
    // Reached just for a value outside the enum, such as one cast from an integer; rawValue then
    // gives ".html" alone.
    return {};
}

// The page's file name, with its extension.
inline std::string rawValue(AvailableHelpFileNames topic) {
    // Both parts become strings first, as two string views cannot be joined with a plus sign.
    // Regex gives "Regex.html".
    return std::string(pageName(topic)) + std::string(kHelpPageExtension);
}

// Every case, in declaration order.
inline constexpr AvailableHelpFileNames kAllHelpFileNames[] = {
    AvailableHelpFileNames::ImageRecognition, AvailableHelpFileNames::CaseSensitivity,
    AvailableHelpFileNames::WholeWords,       AvailableHelpFileNames::DateSearches,
    AvailableHelpFileNames::Extensions,       AvailableHelpFileNames::ExcludingFolder,
    AvailableHelpFileNames::ExactNames,       AvailableHelpFileNames::Inside,
    AvailableHelpFileNames::FileTags,         AvailableHelpFileNames::Locked,
    AvailableHelpFileNames::MailSearches,     AvailableHelpFileNames::NOT,
    AvailableHelpFileNames::Regex,            AvailableHelpFileNames::MaxFolderDepth,
    AvailableHelpFileNames::NamePathLength,   AvailableHelpFileNames::ShowApps,
    AvailableHelpFileNames::ShowInvisibleItems, AvailableHelpFileNames::FileSize,
    AvailableHelpFileNames::Spotlight,        AvailableHelpFileNames::Kind,
    AvailableHelpFileNames::TextContent,      AvailableHelpFileNames::Scripts,
    AvailableHelpFileNames::Wildcards,
};

}  // namespace corvix
