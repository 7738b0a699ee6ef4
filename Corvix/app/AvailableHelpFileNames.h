#pragma once
// The help pages that query commands point to. A page is an RTF file of the
// application's "HelpFiles" resource folder; the raw value is its file name.

#include <string_view>

namespace corvix {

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

// The page's file name, with its ".rtf".
constexpr std::string_view rawValue(AvailableHelpFileNames topic) {
    switch (topic) {
        case AvailableHelpFileNames::ImageRecognition: return "Image Recognition.rtf";
        case AvailableHelpFileNames::CaseSensitivity: return "Case Sensitivity.rtf";
        case AvailableHelpFileNames::WholeWords: return "Whole Words.rtf";
        case AvailableHelpFileNames::DateSearches: return "Date Searches.rtf";
        case AvailableHelpFileNames::Extensions: return "File Extensions.rtf";
        case AvailableHelpFileNames::ExcludingFolder: return "Excluding Folders.rtf";
        case AvailableHelpFileNames::ExactNames: return "Exact Names.rtf";
        case AvailableHelpFileNames::Inside: return "Inside.rtf";
        case AvailableHelpFileNames::FileTags: return "File Tags.rtf";
        case AvailableHelpFileNames::Locked: return "Locked.rtf";
        case AvailableHelpFileNames::MailSearches: return "Mail Search.rtf";
        case AvailableHelpFileNames::NOT: return "NOT.rtf";
        case AvailableHelpFileNames::Regex: return "Regex.rtf";
        case AvailableHelpFileNames::MaxFolderDepth: return "Maximum Folder Depth.rtf";
        case AvailableHelpFileNames::NamePathLength: return "Name & Path Length.rtf";
        case AvailableHelpFileNames::ShowApps: return "Show App.rtf";
        case AvailableHelpFileNames::ShowInvisibleItems: return "Show Invisible Items.rtf";
        case AvailableHelpFileNames::FileSize: return "File Size Approximately.rtf";
        case AvailableHelpFileNames::Spotlight: return "Spotlight.rtf";
        case AvailableHelpFileNames::Kind: return "Kind.rtf";
        case AvailableHelpFileNames::TextContent: return "Text Content.rtf";
        case AvailableHelpFileNames::Scripts: return "Scripts.rtf";
        case AvailableHelpFileNames::Wildcards: return "Wildcards.rtf";
    }
    return {};
}

}  // namespace corvix
